#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <optional>

namespace ring {

// A fixed-length ring of f32 samples with one position: the position marks the
// oldest sample, the next one to be overwritten. The length never changes; a
// new delay time means a new ring.
//
// Storage is taken zeroed with calloc, so a long ring (a 51-second delay is
// about 9 MB) costs a mapping, not a pass over every page: the pages are first
// touched when the ring steps through them.
class RingBuffer {
public:
    // A zeroed ring of `length` samples at position 0. Refused (nullopt) for a
    // length of 0 and for a length whose storage cannot be had.
    static std::optional<RingBuffer> create(std::size_t length);

    std::size_t length() const { return length_; }
    std::size_t position() const { return position_; }

    // Moves the position; values past the end wrap around the length.
    void set_position(std::size_t position) { position_ = position % length_; }

    // The sample at the position (the oldest one).
    float read() const { return samples_.get()[position_]; }
    // Overwrites the sample at the position.
    void write(float sample) { samples_.get()[position_] = sample; }
    // Steps the position by one, back to 0 after the last sample.
    void advance() {
        if (++position_ == length_) position_ = 0;
    }

    // One delay step: returns the oldest sample (written `length` steps ago),
    // puts `sample` in its place and moves on.
    float step(float sample) {
        float* slot = samples_.get() + position_;
        const float oldest = *slot;
        *slot = sample;
        advance();
        return oldest;
    }

    // The sample `offset` places after the position, wrapping; offset 0 is the
    // oldest sample, offset length - 1 the newest.
    float tap(std::size_t offset) const {
        return samples_.get()[(offset % length_ + position_) % length_];
    }

    // The sample stored at index `index` of the storage, independent of the position.
    float operator[](std::size_t index) const { return samples_.get()[index]; }

private:
    struct FreeSamples {
        void operator()(float* samples) const { std::free(samples); }
    };

    RingBuffer(float* samples, std::size_t length) : samples_(samples), length_(length) {}

    std::unique_ptr<float[], FreeSamples> samples_;
    std::size_t length_ = 0;
    std::size_t position_ = 0;
};

}  // namespace ring
