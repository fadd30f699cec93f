#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "gpu/types.hpp"

namespace gpu {

namespace detail {
struct ShaderModuleState;
}

enum class ShaderKind { Vertex, Fragment };

// One GLSL 4.50 shader of one stage; its entry point is `main`. A source that
// does not compile is reported with the module's label and the compiler log.
struct ShaderModuleDescriptor {
    std::string label;
    ShaderKind kind = ShaderKind::Vertex;
    std::string_view source;
};

class ShaderModule {
public:
    ShaderModule() = default;
    explicit ShaderModule(std::shared_ptr<detail::ShaderModuleState> state) : state_(std::move(state)) {}
    const std::string& label() const;
    ShaderKind kind() const;
    bool valid() const;
    explicit operator bool() const { return state_ != nullptr; }
    const std::shared_ptr<detail::ShaderModuleState>& state() const { return state_; }

private:
    std::shared_ptr<detail::ShaderModuleState> state_;
};

}  // namespace gpu
