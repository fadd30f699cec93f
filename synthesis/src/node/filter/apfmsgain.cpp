#include "synthesis/node/filter/apfmsgain.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>
#include <variant>

#include "node/bit_select.hpp"
#include "node/delay/read_offset.hpp"
#include "node/delay/ring_prefetch.hpp"
#include "node/widest_loop.hpp"
#include "synthesis/convert.hpp"
#include "synthesis/invariant.hpp"

namespace synthesis {
namespace {

ring::RingBuffer one_sample_ring() {
    std::optional<ring::RingBuffer> made = ring::RingBuffer::create(1);
    if (!made) invariant_failure("out of memory for a one-sample ring");
    return std::move(*made);
}

// One stretch of the one-input loop, where neither ring wraps: the rings are
// plain arrays there. Element-wise arithmetic, the same bits in every width.
[[gnu::always_inline]] inline void all_pass_stretch_loop(float* __restrict a, float* __restrict b,
                                                         const float* __restrict in,
                                                         float* __restrict y, std::size_t n,
                                                         float g) {
    for (std::size_t k = 0; k < n; ++k) {
        const float m = a[k];
        a[k] = in[k];
        const float v = b[k] * g + (m - g * in[k]);
        b[k] = v;
        y[k] = v;
    }
}

// The one-input block. Both rings step together, so the loop runs in
// stretches that end where either ring wraps; inside one the rings are plain
// arrays.
[[gnu::always_inline]] inline void all_pass_block(ring::RingBuffer& ring_a,
                                                  ring::RingBuffer& ring_b, float g,
                                                  const SampleBlock& x, SampleBlock& out) {
    std::size_t i = 0;
    while (i < kBlockFrames) {
        std::size_t n = kBlockFrames - i;
        if (ring_a.run() < n) n = ring_a.run();
        if (ring_b.run() < n) n = ring_b.run();
        all_pass_stretch_loop(ring_a.data() + ring_a.position(), ring_b.data() + ring_b.position(),
                              x.data() + i, out.data() + i, n, g);
        ring_a.advance_by(n);
        ring_b.advance_by(n);
        i += n;
    }
}

}  // namespace

apfmsgain apfmsgain::create() {
    return apfmsgain(one_sample_ring(), one_sample_ring(), 44100, 0.5f);
}

apfmsgain apfmsgain::with_delay_ms(apfmsgain node, float ms) {
    const float rate = static_cast<float>(node.sample_rate);
    std::uint64_t length =
        ms == 0.0f ? saturating_u64(rate * 3.0f) : saturating_u64((ms / 1000.0f) * rate);
    if (length == 0) length = 1;  // a ring holds at least one sample
    std::optional<ring::RingBuffer> a = ring::RingBuffer::create(length);
    std::optional<ring::RingBuffer> b = ring::RingBuffer::create(length);
    if (a && b) {
        node.ring_a = std::move(*a);
        node.ring_b = std::move(*b);
    }
    return node;
}

void apfmsgain::process_block(const NodeInputs& inputs, std::span<SampleBlock> outputs) {
    if (outputs.empty() || (inputs.size() != 1 && inputs.size() != 2)) return;
    const NodeInput* signal = input_at(inputs, input_list, 0);
    if (signal == nullptr || signal->blocks.empty()) return;
    const SampleBlock& x = signal->blocks[0];
    SampleBlock& out = outputs[0];
    const float g = gain;

    if (inputs.size() == 1) {
        run_widest([&]() ZEN_INLINE_LOOP { all_pass_block(ring_a, ring_b, g, x, out); });
        prefetch_steps(ring_a, kBlockFrames);
        prefetch_steps(ring_b, kBlockFrames);
        return;
    }

    const NodeInput* delay = input_at(inputs, input_list, 1);
    if (delay == nullptr || delay->blocks.empty()) return;
    const SampleBlock& ms = delay->blocks[0];
    const float rate = static_cast<float>(sample_rate);
    const std::uint64_t length = ring_a.length();
    if (ring_b.length() == length && ring_b.position() == ring_a.position()) {
        swept_block(x, ms, out);
        return;
    }
    for (std::size_t i = 0; i < kBlockFrames; ++i) {
        const float n = wrap_read_offset((ms[i] / -1000.0f) * rate, length);
        const std::uint64_t q = saturating_u64(std::floor(n)) % length;
        const float fr = n - std::trunc(n);
        const float r = 1.0f - fr;
        const float a = fr * ring_a.tap(q) + r * ring_a.tap(q + 1);
        const float b = fr * ring_b.tap(q) + r * ring_b.tap(q + 1);
        const float y = b * g + (a - g * x[i]);
        ring_a.write(x[i]);
        ring_a.advance();
        ring_b.write(y);
        ring_b.advance();
        out[i] = y;
    }
}

namespace {

// The read offsets of one sidechain block, worked out ahead of the ring loop:
// for each frame the whole tap q and the weights fr (on tap q) and r (on tap
// q + 1). Done only when every frame's delay lies within one ring length, so
// that wrap_read_offset adds the length at most once and the offset lands in
// [0, length); then the loop has no branch and the compiler vectorises it.
struct SweptOffsets {
    std::array<std::int32_t, kBlockFrames> q;
    std::array<float, kBlockFrames> fr;
    std::array<float, kBlockFrames> r;

    // False (and nothing filled) when some frame needs the general reading.
    [[gnu::always_inline]] bool fill(const SampleBlock& ms, float rate, std::size_t length) {
        if (length >= (std::size_t{1} << 23)) return false;
        const float span = static_cast<float>(length);
        std::array<float, kBlockFrames> n;
        std::uint32_t outside = 0;
        for (std::size_t i = 0; i < kBlockFrames; ++i) {
            const float t = (ms[i] / -1000.0f) * rate;
            // t may be -0, which stays -0 (adding 0 instead would make it +0).
            n[i] = select_float(t < 0.0f, t + span, t);
            // Also set for NaN and both infinities.
            outside |= static_cast<std::uint32_t>(!(t >= -span)) |
                       static_cast<std::uint32_t>(!(n[i] < span));
        }
        if (outside != 0) return false;
        for (std::size_t i = 0; i < kBlockFrames; ++i) {
            // In [0, length) trunc and floor agree and the int conversion is exact.
            q[i] = static_cast<std::int32_t>(n[i]);
            fr[i] = n[i] - static_cast<float>(q[i]);
            r[i] = 1.0f - fr[i];
        }
        return true;
    }
};

// The sidechain block once its offsets are filled, when no frame reads a tap
// that an earlier frame of the block writes: frame i reads offsets i + q and
// i + q + 1 past the block's first position and writes offset i, so with every
// i + q + 1 below the length the reads land ahead of the block's writes, on
// samples written before the block. Then the block runs in passes: the tap
// indices, the taps, the arithmetic of each frame (in the frame's own order),
// then the writes; each pass is a loop without a store between its loads or a
// branch, so the compiler vectorises the index and arithmetic passes. False,
// with nothing done, for a block whose reads reach its writes.
[[gnu::always_inline]] inline bool swept_reads_ahead_loop(ring::RingBuffer& ring_a,
                                                          ring::RingBuffer& ring_b, float g,
                                                          const SampleBlock& x,
                                                          const SweptOffsets& offsets,
                                                          SampleBlock& out) {
    // Below 2^23 (fill() refuses longer rings): every sum here fits an int32.
    const auto length = static_cast<std::int32_t>(ring_a.length());
    const auto position = static_cast<std::int32_t>(ring_a.position());
    std::array<std::int32_t, kBlockFrames> lo, hi;
    std::int32_t reaching = 0;
    for (std::size_t i = 0; i < kBlockFrames; ++i) {
        const std::int32_t ahead = static_cast<std::int32_t>(i) + offsets.q[i];
        reaching |= static_cast<std::int32_t>(ahead + 1 >= length);
        // position + ahead + 1 < position + length: at most one wrap, and the
        // upper tap never wraps to the ring's start on its own.
        const std::int32_t at = position + ahead;
        lo[i] = at >= length ? at - length : at;
        hi[i] = lo[i] + 1 >= length ? lo[i] + 1 - length : lo[i] + 1;
    }
    if (reaching != 0) return false;
    const float* const a_data = ring_a.data();
    const float* const b_data = ring_b.data();
    // In most blocks the delay's whole part stays the same (a sweep moves it
    // by less than a sample a block) and no tap wraps: frame i's taps are then
    // frame 0's plus i, one stretch of each ring, read where they lie.
    std::int32_t scattered =
        static_cast<std::int32_t>(lo[0] + static_cast<std::int32_t>(kBlockFrames) >= length);
    for (std::size_t i = 0; i < kBlockFrames; ++i) {
        scattered |= (lo[i] - static_cast<std::int32_t>(i)) ^ lo[0];
    }
    if (scattered == 0) {
        const float* const a_taps = a_data + lo[0];
        const float* const b_taps = b_data + lo[0];
        for (std::size_t i = 0; i < kBlockFrames; ++i) {
            const float fr = offsets.fr[i];
            const float r = offsets.r[i];
            const float a = fr * a_taps[i] + r * a_taps[i + 1];
            const float b = fr * b_taps[i] + r * b_taps[i + 1];
            out[i] = b * g + (a - g * x[i]);
        }
    } else {
        std::array<float, kBlockFrames> a_lo, a_hi, b_lo, b_hi;
        for (std::size_t i = 0; i < kBlockFrames; ++i) {
            a_lo[i] = a_data[lo[i]];
            a_hi[i] = a_data[hi[i]];
            b_lo[i] = b_data[lo[i]];
            b_hi[i] = b_data[hi[i]];
        }
        for (std::size_t i = 0; i < kBlockFrames; ++i) {
            const float fr = offsets.fr[i];
            const float r = offsets.r[i];
            const float a = fr * a_lo[i] + r * a_hi[i];
            const float b = fr * b_lo[i] + r * b_hi[i];
            out[i] = b * g + (a - g * x[i]);
        }
    }
    // Both rings hold one length at one position: they wrap together.
    for (std::size_t i = 0; i < kBlockFrames;) {
        const std::size_t n = std::min(kBlockFrames - i, ring_a.run());
        std::copy_n(x.data() + i, n, ring_a.data() + ring_a.position());
        std::copy_n(out.data() + i, n, ring_b.data() + ring_b.position());
        ring_a.advance_by(n);
        ring_b.advance_by(n);
        i += n;
    }
    return true;
}

// The offsets of the block and, where they allow it, the block in passes.
struct SweptPasses {
    SweptOffsets offsets;
    bool within_ring = false;

    [[gnu::always_inline]] bool run_loop(ring::RingBuffer& ring_a, ring::RingBuffer& ring_b,
                                         float g, float rate, const SampleBlock& x,
                                         const SampleBlock& ms, SampleBlock& out) {
        within_ring = offsets.fill(ms, rate, ring_a.length());
        return within_ring && swept_reads_ahead_loop(ring_a, ring_b, g, x, offsets, out);
    }
};

}  // namespace

// The sidechain loop for rings of one length at one position (as every node
// has them): the same arithmetic as the general loop, with the tap indices
// wrapped by a compare in place of two divisions each.
void apfmsgain::swept_block(const SampleBlock& x, const SampleBlock& ms, SampleBlock& out) {
    const float g = gain;
    const float rate = static_cast<float>(sample_rate);
    const std::size_t length = ring_a.length();
    float* const a_data = ring_a.data();
    float* const b_data = ring_b.data();
    std::size_t position = ring_a.position();
    // Frame i, read between taps q and q + 1 with weights fr and r.
    const auto frame = [&](std::size_t i, std::size_t q, float fr, float r) {
        // tap(q) and tap(q + 1): q + position and the next index, both wrapped.
        std::size_t lo = q + position;
        if (lo >= length) lo -= length;
        std::size_t hi = q + 1 == length ? position : lo + 1;
        if (hi >= length) hi -= length;
        const float a = fr * a_data[lo] + r * a_data[hi];
        const float b = fr * b_data[lo] + r * b_data[hi];
        const float y = b * g + (a - g * x[i]);
        a_data[position] = x[i];
        b_data[position] = y;
        if (++position == length) position = 0;
        out[i] = y;
    };
    SweptPasses passes;
    bool done = false;
    run_widest(
        [&]() ZEN_INLINE_LOOP { done = passes.run_loop(ring_a, ring_b, g, rate, x, ms, out); });
    const SweptOffsets& offsets = passes.offsets;
    if (passes.within_ring) {
        // The next block's taps lie about as far past its start as this
        // block's last frame's did.
        const auto q = static_cast<std::size_t>(offsets.q[kBlockFrames - 1]);
        prefetch_steps(ring_a, kBlockFrames + 1, q);
        prefetch_steps(ring_b, kBlockFrames + 1, q);
    }
    if (done) return;
    if (passes.within_ring) {
        for (std::size_t i = 0; i < kBlockFrames; ++i) {
            frame(i, static_cast<std::size_t>(offsets.q[i]), offsets.fr[i], offsets.r[i]);
        }
    } else {
        for (std::size_t i = 0; i < kBlockFrames; ++i) {
            const float n = wrap_read_offset((ms[i] / -1000.0f) * rate, length);
            // In [0, 2^23) floor and trunc agree and an int conversion gives both
            // exactly; anything else (huge, NaN) goes the library way.
            float whole;
            std::uint64_t q;
            if (n >= 0.0f && n < 8388608.0f) {
                const std::int32_t truncated = static_cast<std::int32_t>(n);
                whole = static_cast<float>(truncated);
                q = static_cast<std::uint64_t>(truncated);
            } else {
                whole = std::trunc(n);
                q = saturating_u64(std::floor(n));
            }
            if (q >= length) q %= length;
            const float fr = n - whole;
            frame(i, q, fr, 1.0f - fr);
        }
    }
    ring_a.set_position(position);
    ring_b.set_position(position);
}

void apfmsgain::receive_message(NodeMessage message) {
    if (const auto* number = std::get_if<NodeMessage::ParamNumber>(&message)) {
        if (number->position == 0) {
            // The read and write point jumps; the ring lengths (the delay) stay.
            const std::uint64_t d =
                saturating_u64((number->value / 1000.0f) * static_cast<float>(sample_rate));
            ring_a.set_position(d);
            ring_b.set_position(d);
        } else if (number->position == 1) {
            gain = number->value;
        }
        return;
    }
    apply_input_message(input_list, message);
}

}  // namespace synthesis
