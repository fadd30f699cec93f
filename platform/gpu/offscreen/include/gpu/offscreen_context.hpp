#pragma once
// A hidden window with an OpenGL 4.5 core context, made current, and a device
// on it. For tests and benchmarks that render without a display.

#include <memory>
#include <optional>
#include <string>

#include "gpu/device.hpp"

namespace gpu {

class OffscreenContext {
public:
    // Empty (with the reason in `why_not`) when no such context can be made.
    static std::unique_ptr<OffscreenContext> create(std::string* why_not = nullptr);
    ~OffscreenContext();
    OffscreenContext(const OffscreenContext&) = delete;
    OffscreenContext& operator=(const OffscreenContext&) = delete;

    Device& device() { return *device_; }
    // Makes this context current again (after another one was).
    void make_current();

private:
    OffscreenContext() = default;
    void* window_ = nullptr;
    void* context_ = nullptr;
    std::optional<Device> device_;
};

}  // namespace gpu
