/*
 * Builds the binding objects: bind group layouts, bind groups and pipeline layouts. Each create
 * function fills a shared state and still returns a handle when it finds a fault, which it reports
 * through the device under the descriptor's label. A layout's entries are sorted by binding. A
 * bind group looks up each layout entry among its own entries and checks the resource with
 * `resource_fault`; it is marked valid only when every entry passes. A pipeline layout checks that
 * no two entries of its groups claim the same GL binding point.
 */
#include "gpu/binding.hpp"

#include <algorithm>
#include <set>

#include "gpu/device.hpp"
#include "state.hpp"

namespace gpu {

namespace {

// A static empty string, so that `label()` can return a reference even from an empty handle.
const std::string& no_label() {
    static const std::string none;
    return none;
}

std::string binding_name(std::uint32_t binding) { return "binding " + std::to_string(binding); }

// Why `resource` cannot fill the layout entry, or empty when it can.
std::string resource_fault(const detail::DeviceState& device, const BindGroupLayoutEntry& entry,
                           const BindingResource& resource) {
    // A prefix such as "binding 3: " for every message below.
    const std::string where = binding_name(entry.binding) + ": ";
    if (const auto* layout = std::get_if<BufferBindingLayout>(&entry.type)) {
        const auto* bound = std::get_if<BufferBinding>(&resource);
        if (!bound) return where + "the layout expects a buffer";
        if (!bound->buffer.valid()) return where + "the buffer is not usable";
        const bool uniform = layout->type == BufferBindingType::Uniform;
        const BufferUsageFlags needed = uniform ? BufferUsage::Uniform : BufferUsage::Storage;
        if ((bound->buffer.usage() & needed) == 0) {
            return where + "buffer \"" + bound->buffer.label() + "\" lacks the " +
                   (uniform ? "uniform" : "storage") + " usage";
        }
        const std::uint64_t size = bound->buffer.size();
        // Checked first so that `size - offset` below cannot wrap around.
        if (bound->offset > size) return where + "offset lies past the end of the buffer";
        // No size means the rest of the buffer. For example, a 256-byte buffer at offset 64 gives
        // 192 bytes; an explicit size of 200 fails, since 200 > 192.
        const std::uint64_t range = bound->size.value_or(size - bound->offset);
        // An offset equal to the buffer size yields a zero range, which is refused here.
        if (range == 0 || range > size - bound->offset) {
            return where + "range of " + std::to_string(range) + " bytes at " +
                   std::to_string(bound->offset) + " does not fit the buffer of " +
                   std::to_string(size);
        }
        // The device's alignment for the binding kind. A zero alignment skips the check. With 256,
        // offset 64 fails and offset 512 passes.
        const auto alignment = static_cast<std::uint64_t>(
            uniform ? device.uniform_offset_alignment : device.storage_offset_alignment);
        if (alignment > 0 && bound->offset % alignment != 0) {
            return where + "offset " + std::to_string(bound->offset) + " is not a multiple of " +
                   std::to_string(alignment);
        }
        if (range < layout->min_binding_size) {
            return where + "range is smaller than the layout's minimum binding size";
        }
        return {};
    }
    if (const auto* layout = std::get_if<TextureBindingLayout>(&entry.type)) {
        const auto* sampled = std::get_if<SampledTexture>(&resource);
        // The window framebuffer has no texture behind it, so it cannot be sampled.
        if (!sampled || !sampled->view || sampled->view.is_window_framebuffer()) {
            return where + "the layout expects a texture view";
        }
        const Texture texture = sampled->view.texture();
        if (!texture.valid()) return where + "the texture is not usable";
        if ((texture.descriptor().usage & TextureUsage::TextureBinding) == 0) {
            return where + "texture \"" + texture.descriptor().label +
                   "\" lacks the texture-binding usage";
        }
        // Must agree both ways: a multisampled texture needs a multisampled entry, and a
        // single-sampled texture a plain one.
        if ((texture.sample_count() > 1) != layout->multisampled) {
            return where + "the texture's sample count does not match the layout";
        }
        return {};
    }
    // Reached when the entry holds neither a buffer nor a texture layout.
    return where + "unknown binding type";
}

}  // namespace

BindGroupLayout Device::create_bind_group_layout(const BindGroupLayoutDescriptor& descriptor) const {
    auto state = std::make_shared<detail::BindGroupLayoutState>();
    state->device = state_;
    state->label = descriptor.label;
    state->entries = descriptor.entries;
    // Sorting puts equal bindings next to each other, so one pass over neighbours finds every
    // duplicate. Duplicates are reported, but the layout keeps them.
    std::sort(state->entries.begin(), state->entries.end(),
              [](const auto& a, const auto& b) { return a.binding < b.binding; });
    for (std::size_t i = 1; i < state->entries.size(); ++i) {
        if (state->entries[i].binding == state->entries[i - 1].binding) {
            state_->report(descriptor.label,
                           binding_name(state->entries[i].binding) + " appears twice in the layout");
        }
    }
    return BindGroupLayout(std::move(state));
}

BindGroup Device::create_bind_group(const BindGroupDescriptor& descriptor) const {
    auto state = std::make_shared<detail::BindGroupState>();
    state->device = state_;
    state->label = descriptor.label;
    state->layout = descriptor.layout.state();
    // Returns the partly filled state with `valid` still false, so callers get a handle that
    // reports itself unusable.
    auto fail = [&](const std::string& why) {
        state_->report(descriptor.label, "cannot create bind group: " + why);
        return BindGroup(state);
    };
    if (!state->layout) return fail("it has no layout");
    const auto& layout_entries = state->layout->entries;
    if (descriptor.entries.size() != layout_entries.size()) {
        return fail("layout \"" + state->layout->label + "\" has " +
                    std::to_string(layout_entries.size()) + " entries, the group " +
                    std::to_string(descriptor.entries.size()));
    }
    // The group keeps its entries in the layout's order.
    for (const auto& layout_entry : layout_entries) {
        // Takes the first descriptor entry with that binding; any later ones with the same binding
        // are not looked at.
        auto found = std::find_if(descriptor.entries.begin(), descriptor.entries.end(),
                                  [&](const auto& e) { return e.binding == layout_entry.binding; });
        if (found == descriptor.entries.end()) {
            return fail(binding_name(layout_entry.binding) + " of the layout has no resource");
        }
        if (std::string fault = resource_fault(*state_, layout_entry, found->resource); !fault.empty()) {
            return fail(fault);
        }
        state->entries.push_back(*found);
    }
    // Set only after every layout entry found a resource that passed `resource_fault`.
    state->valid = true;
    return BindGroup(std::move(state));
}

PipelineLayout Device::create_pipeline_layout(const PipelineLayoutDescriptor& descriptor) const {
    auto state = std::make_shared<detail::PipelineLayoutState>();
    state->device = state_;
    state->label = descriptor.label;
    for (const auto& layout : descriptor.bind_group_layouts) state->layouts.push_back(layout.state());
    // GL binding points are global, so two groups may not claim one point.
    std::set<std::pair<int, std::uint32_t>> claimed;
    for (const auto& layout : state->layouts) {
        // A group slot given an empty layout claims nothing.
        if (!layout) continue;
        for (const auto& entry : layout->entries) {
            // Uniform buffers, storage buffers and texture units are separate GL binding spaces,
            // numbered 0, 1 and 2 here. So uniform binding 0 and texture binding 0 do not clash,
            // but two uniform entries at binding 0 do.
            int space = 2;  // texture units
            if (const auto* buffer = std::get_if<BufferBindingLayout>(&entry.type)) {
                space = buffer->type == BufferBindingType::Uniform ? 0 : 1;
            }
            // A clash is reported, but the pipeline layout is still returned with every group.
            if (!claimed.insert({space, entry.binding}).second) {
                state_->report(descriptor.label, binding_name(entry.binding) +
                                                     " is used by two bind group layouts");
            }
        }
    }
    return PipelineLayout(std::move(state));
}

const std::string& BindGroupLayout::label() const { return state_ ? state_->label : no_label(); }
const std::string& BindGroup::label() const { return state_ ? state_->label : no_label(); }
// True only for groups built without a fault; an empty handle is not valid.
bool BindGroup::valid() const { return state_ && state_->valid; }
const std::string& PipelineLayout::label() const { return state_ ? state_->label : no_label(); }

}  // namespace gpu
