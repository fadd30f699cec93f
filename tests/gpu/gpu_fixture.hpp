#pragma once
// A test fixture with its own hidden GL context and a device whose errors
// are collected instead of printed.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gpu/gpu.hpp"
#include "gpu/offscreen_context.hpp"

class GpuTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        context_ = gpu::OffscreenContext::create(&why);
        ASSERT_TRUE(context_) << why;
        context_->device().set_error_handler([this](const gpu::Error& e) { errors.push_back(e); });
    }
    void TearDown() override { context_.reset(); }

    gpu::Device& device() { return context_->device(); }

    gpu::Texture texture(std::string label, std::uint32_t w, std::uint32_t h, gpu::TextureFormat format,
                         std::uint32_t samples = 1,
                         gpu::TextureUsageFlags usage = gpu::TextureUsage::RenderAttachment) {
        return device().create_texture({std::move(label), {w, h, 1}, 1, samples, format, usage});
    }

    // Labels of the objects that errors were reported against, in order.
    std::vector<std::string> error_labels() const {
        std::vector<std::string> labels;
        for (const auto& e : errors) labels.push_back(e.label);
        return labels;
    }

    std::vector<gpu::Error> errors;

private:
    std::unique_ptr<gpu::OffscreenContext> context_;
};
