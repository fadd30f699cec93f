#include "synthesis/block_loop_target.hpp"

#include <atomic>
#include <cstdint>

namespace synthesis {
namespace {

// 0 until a test sets a target, then the target plus one. Constant-initialised,
// so it holds before any constructor of the program runs, whatever the order.
std::atomic<std::uint8_t> chosen_by_test{0};

}  // namespace

LaneTarget block_loop_target() {
    const std::uint8_t set = chosen_by_test.load(std::memory_order_relaxed);
    return set == 0 ? chosen_lane_target() : static_cast<LaneTarget>(set - 1);
}

void set_block_loop_target(LaneTarget target) {
    chosen_by_test.store(static_cast<std::uint8_t>(static_cast<std::uint8_t>(target) + 1),
                         std::memory_order_relaxed);
}

}  // namespace synthesis
