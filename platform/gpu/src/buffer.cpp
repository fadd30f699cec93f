/*
 * Creates GL buffer objects for a device and reads them back. make_buffer fills a shared
 * BufferState with label, size and usage before any GL call, so a refused buffer still answers
 * size and label queries while valid() stays false because its name is 0. Both create_buffer entry
 * points go through make_buffer, one with zero bytes and one with the caller's contents. A
 * BufferState records the draw that last used it, and before_buffer_change compares that with the
 * device's draw counter to decide when a memory barrier must come before a write.
 */
#include "gpu/buffer.hpp"

#include <algorithm>
#include <vector>

#include "gpu/device.hpp"
#include "state.hpp"

namespace gpu {

namespace detail {
// Deletes the GL name only while the device still reports a live context; after
// Device::context_lost the name is left alone, and a refused buffer with name 0 has nothing to
// delete.
BufferState::~BufferState() {
    if (device->context_alive && name != 0) glDeleteBuffers(1, &name);
}

void before_buffer_change(DeviceState& device, BufferState& buffer) {
    // A draw that binds the buffer sets last_draw to draws + 1 and then advances draws. Example:
    // draws was 5, so last_draw and draws both become 6; with draws_before_barrier at 3 the next
    // change issues a barrier and records 6, and a later change with no new draw finds 6 > 6 false
    // and skips it.
    if (buffer.last_draw > device.draws_before_barrier) {
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
        device.draws_before_barrier = device.draws;
    }
}
}  // namespace detail

namespace {

std::shared_ptr<detail::BufferState> make_buffer(const std::shared_ptr<detail::DeviceState>& device,
                                                 const std::string& label, std::uint64_t size,
                                                 BufferUsageFlags usage, const void* contents) {
    auto state = std::make_shared<detail::BufferState>();
    state->device = device;
    state->label = label;
    state->size = size;
    state->usage = usage;
    // A buffer with no usage is reported and returned without a GL name, so valid() is false for
    // it.
    if (usage == 0) {
        device->report(label, "cannot create buffer: a buffer needs at least one usage");
        return state;
    }
    glCreateBuffers(1, &state->name);
    // GL refuses empty storage; an empty buffer still gets a few bytes so
    // that it can be bound, while its size stays 0 for every check.
    const auto storage = static_cast<GLsizeiptr>(std::max<std::uint64_t>(size, 4));
    // A buffer made without contents starts zeroed, not with whatever the
    // driver's memory held.
    std::vector<std::byte> zeros;
    if (contents == nullptr) {
        zeros.resize(static_cast<std::size_t>(storage));
        contents = zeros.data();
    }
    // GL_DYNAMIC_STORAGE_BIT is what lets Queue::write_buffer update the storage later with
    // glNamedBufferSubData; the storage size itself is fixed from here on.
    glNamedBufferStorage(state->name, storage, contents, GL_DYNAMIC_STORAGE_BIT);
    detail::set_object_label(GL_BUFFER, state->name, label);
    device->check_gl(label, "creating a buffer");
    return state;
}

}  // namespace

Buffer Device::create_buffer(const BufferDescriptor& descriptor) const {
    return Buffer(make_buffer(state_, descriptor.label, descriptor.size, descriptor.usage, nullptr));
}

Buffer Device::create_buffer_init(const BufferInitDescriptor& descriptor) const {
    return Buffer(make_buffer(state_, descriptor.label, descriptor.contents.size(),
                              descriptor.usage, descriptor.contents.data()));
}

// Accessors on an empty handle return 0, or a shared empty label, instead of dereferencing.
std::uint64_t Buffer::size() const { return state_ ? state_->size : 0; }
BufferUsageFlags Buffer::usage() const { return state_ ? state_->usage : 0; }
const std::string& Buffer::label() const {
    static const std::string none;
    return state_ ? state_->label : none;
}
bool Buffer::valid() const { return state_ && state_->name != 0; }
unsigned Buffer::gl_name() const { return state_ ? state_->name : 0; }

std::vector<std::byte> Buffer::read(std::uint64_t offset, std::uint64_t size) const {
    if (!valid()) return {};
    // Written as two comparisons so offset + size cannot overflow: in a 16-byte buffer, 8 bytes at
    // offset 12 fail because 8 > 16 - 12.
    if (offset > state_->size || size > state_->size - offset) {
        state_->device->report(state_->label, "read of " + std::to_string(size) + " bytes at " +
                                                  std::to_string(offset) + " is outside the buffer of " +
                                                  std::to_string(state_->size));
        return {};
    }
    std::vector<std::byte> bytes(size);
    // A zero-byte read inside the range returns an empty vector without a GL call.
    if (size > 0) {
        glGetNamedBufferSubData(state_->name, static_cast<GLintptr>(offset),
                                static_cast<GLsizeiptr>(size), bytes.data());
    }
    return bytes;
}

}  // namespace gpu
