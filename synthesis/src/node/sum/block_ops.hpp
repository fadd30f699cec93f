#pragma once

#include <array>
#include <cstddef>

#include "synthesis/sample_block.hpp"

namespace synthesis {

// out[i] += in[i]; a plain loop the compiler turns into vector adds.
inline void add_into(SampleBlock& out, const SampleBlock& in) {
    for (std::size_t i = 0; i < kBlockFrames; ++i) out[i] += in[i];
}

// Adds blocks into `out` one after the other, in the order given, as a row of
// add_into calls would: every sample gets the same additions in the same
// order, so the same bits. Up to four blocks share a pass over `out`, which
// then stays in registers between their additions.
class BlockAccumulator {
public:
    explicit BlockAccumulator(SampleBlock& out) : out_(out) {}
    BlockAccumulator(const BlockAccumulator&) = delete;
    BlockAccumulator& operator=(const BlockAccumulator&) = delete;
    ~BlockAccumulator() { flush(); }

    void add(const SampleBlock& in) {
        pending_[count_++] = &in;
        if (count_ == pending_.size()) flush();
    }

    void flush() {
        switch (count_) {
            case 4:
                add_four(*pending_[0], *pending_[1], *pending_[2], *pending_[3]);
                break;
            case 3:
                add_three(*pending_[0], *pending_[1], *pending_[2]);
                break;
            case 2:
                add_two(*pending_[0], *pending_[1]);
                break;
            case 1:
                add_into(out_, *pending_[0]);
                break;
            default:
                break;
        }
        count_ = 0;
    }

private:
    void add_two(const SampleBlock& a, const SampleBlock& b) {
        for (std::size_t i = 0; i < kBlockFrames; ++i) out_[i] = (out_[i] + a[i]) + b[i];
    }
    void add_three(const SampleBlock& a, const SampleBlock& b, const SampleBlock& c) {
        for (std::size_t i = 0; i < kBlockFrames; ++i) out_[i] = ((out_[i] + a[i]) + b[i]) + c[i];
    }
    void add_four(const SampleBlock& a, const SampleBlock& b, const SampleBlock& c,
                  const SampleBlock& d) {
        for (std::size_t i = 0; i < kBlockFrames; ++i) {
            out_[i] = (((out_[i] + a[i]) + b[i]) + c[i]) + d[i];
        }
    }

    SampleBlock& out_;
    std::array<const SampleBlock*, 4> pending_{};
    std::size_t count_ = 0;
};

}  // namespace synthesis
