/*
 * Describes how a texture is sampled: an address mode per axis and the magnification and
 * minification filters, defaulting to clamp-to-edge and nearest. The handle shares one state among
 * its copies; an empty handle tests false.
 */
#pragma once

#include <memory>
#include <string>

#include "gpu/types.hpp"

namespace gpu {

namespace detail {
struct SamplerState;
}

struct SamplerDescriptor {
    std::string label;
    AddressMode address_mode_u = AddressMode::ClampToEdge;
    AddressMode address_mode_v = AddressMode::ClampToEdge;
    FilterMode mag_filter = FilterMode::Nearest;
    FilterMode min_filter = FilterMode::Nearest;
};

class Sampler {
public:
    Sampler() = default;
    explicit Sampler(std::shared_ptr<detail::SamplerState> state) : state_(std::move(state)) {}
    const std::string& label() const;
    unsigned gl_name() const;
    explicit operator bool() const { return state_ != nullptr; }
    const std::shared_ptr<detail::SamplerState>& state() const { return state_; }

private:
    std::shared_ptr<detail::SamplerState> state_;
};

}  // namespace gpu
