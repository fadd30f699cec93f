// After an underrun the device starts again only once its whole buffer is
// full, and the worker refills it one block at a time with a sleep after
// each: a refill in one stretch could run a real-time worker past its
// budget. Counted in the worker's sleeps, on a device that never makes the
// worker wait for room.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "alsa_config.hpp"
#include "audio/output_stream.hpp"
#include "realtime_test_support.hpp"

namespace {

using namespace realtime_test;

// 40 blocks of 512 frames, then one underrun.
constexpr int kBlocksBeforeUnderrun = 40;

TEST(OutputStream, ARefillAfterAnUnderrunSleepsAfterEveryBlock) {
    AlsaConfig config(std::string("pcm_type.zen_underrun { lib \"") + ZEN_UNDERRUN_DEVICE +
                      "\" }\npcm.!default { type zen_underrun }\n");
    ::setenv("ZEN_UNDERRUN_AFTER_FRAMES", std::to_string(kBlocksBeforeUnderrun * 512).c_str(), 1);
    std::mutex mutex;
    std::vector<std::uint64_t> sleeps;  // the worker's, as each block began
    {
        auto opened = audio::OutputStream::open("default", {}, [&](audio::OutputBuffer) {
            const auto now = sleeps_of(gettid());
            const std::scoped_lock lock(mutex);
            sleeps.push_back(now.value_or(0));
        });
        ::unsetenv("ZEN_UNDERRUN_AFTER_FRAMES");
        ASSERT_TRUE(opened.ok()) << opened.error().description;
        auto& stream = opened.value();
        ASSERT_EQ(stream.buffer_frames(), 512u);
        ASSERT_TRUE(stream.play().ok());
        ASSERT_TRUE(eventually([&] {
            const std::scoped_lock lock(mutex);
            return sleeps.size() >= kBlocksBeforeUnderrun + 30;
        }));
    }
    ASSERT_FALSE(sleeps.empty());
    // The underrun comes within a block or two of the 40th; the refill's
    // 20 blocks follow it.
    for (int block = kBlocksBeforeUnderrun + 4; block < kBlocksBeforeUnderrun + 20; ++block) {
        EXPECT_GT(sleeps[block], sleeps[block - 1]) << "no sleep before block " << block;
    }
}

}  // namespace
