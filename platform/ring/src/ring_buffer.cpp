#include "ring/ring_buffer.hpp"

#include <sys/mman.h>

#include <cstdlib>
#include <limits>
#include <utility>

#include "ring/resident_memory.hpp"

namespace ring {
namespace {

// Rings of at least this many bytes are mapped; below it calloc is as good.
constexpr std::size_t kMapBytes = std::size_t{256} * 1024;

// What a ring of `bytes` takes from a storage source: whole pages (0 for
// a size that whole pages cannot hold).
std::size_t source_bytes(std::size_t bytes) {
    const std::size_t page = page_bytes();
    if (bytes > std::numeric_limits<std::size_t>::max() - page) return 0;
    return (bytes + page - 1) / page * page;
}

}  // namespace

std::optional<RingBuffer> RingBuffer::create(std::size_t length) {
    if (length == 0 || length > std::numeric_limits<std::size_t>::max() / sizeof(float)) {
        return std::nullopt;
    }
    const std::size_t bytes = length * sizeof(float);
    StorageSource* const source = bytes >= kSourceBytes ? current_storage_source() : nullptr;
    if (source != nullptr) {
        float* taken = source_bytes(bytes) != 0 ? source->take(source_bytes(bytes)) : nullptr;
        if (taken != nullptr) return RingBuffer(taken, length, false, source);
        // No room (the pool is full): a mapping of its own, so that the delay
        // still sounds as the score says, at the cost of one system call and
        // none per page (a heap block would be cleared here, page by page).
    }
    if (source != nullptr || bytes >= kMapBytes) {
        void* mapped =
            mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) return std::nullopt;
        return RingBuffer(static_cast<float*>(mapped), length, true, nullptr);
    }
    auto* samples = static_cast<float*>(std::calloc(length, sizeof(float)));
    if (samples == nullptr) return std::nullopt;
    return RingBuffer(samples, length, false, nullptr);
}

RingBuffer::RingBuffer(RingBuffer&& other) noexcept
    : samples_(std::exchange(other.samples_, nullptr)),
      length_(std::exchange(other.length_, 0)),
      position_(std::exchange(other.position_, 0)),
      mapped_(std::exchange(other.mapped_, false)),
      wrapped_(std::exchange(other.wrapped_, false)),
      source_(std::exchange(other.source_, nullptr)) {}

RingBuffer& RingBuffer::operator=(RingBuffer&& other) noexcept {
    if (this != &other) {
        release();
        samples_ = std::exchange(other.samples_, nullptr);
        length_ = std::exchange(other.length_, 0);
        position_ = std::exchange(other.position_, 0);
        mapped_ = std::exchange(other.mapped_, false);
        wrapped_ = std::exchange(other.wrapped_, false);
        source_ = std::exchange(other.source_, nullptr);
    }
    return *this;
}

RingBuffer::~RingBuffer() { release(); }

void RingBuffer::release() {
    if (samples_ == nullptr) return;
    if (source_ != nullptr) {
        const std::size_t written = wrapped_ ? length_ : position_ + 1;
        source_->give_back(samples_, source_bytes(length_ * sizeof(float)),
                           written * sizeof(float));
    } else if (mapped_) {
        if (StorageSource* installed = current_storage_source(); installed != nullptr) {
            // Dropped inside an update: unmapped off this thread.
            installed->unmap_later(samples_, length_ * sizeof(float));
        } else {
            munmap(samples_, length_ * sizeof(float));
        }
    } else {
        std::free(samples_);
    }
    samples_ = nullptr;
}

}  // namespace ring
