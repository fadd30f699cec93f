#pragma once

#include <cstddef>
#include <cstring>
#include <optional>

#include "ring/storage_source.hpp"

namespace ring {

// A fixed-length ring of f32 samples with one position: the position marks the
// oldest sample, the next one to be overwritten. The length never changes; a
// new delay time means a new ring.
//
// Storage comes zeroed without being written: short rings from calloc, long
// ones straight from anonymous memory mappings, whose pages the kernel hands
// out zeroed on first touch. So building a long ring costs a mapping, not a
// pass over every page. Through malloc, a large freed block would be handed
// out again and cleared by hand, page by page.
//
// When the thread that makes a ring of kSourceBytes or more has a
// StorageSource installed, the ring takes its storage from there (zeroed
// memory set aside ahead, off that thread) and gives it back to the source
// when it is dropped, whichever thread drops it. When the source has none
// (it is full), the ring maps its own, which costs one system call and no
// pass over its pages; dropped where the source is installed, it hands the
// mapping to the source to unmap. Either way the delay sounds as written.
// Rings below that size stay small heap blocks. The source must outlive the
// ring.
class RingBuffer {
public:
    // Rings of at least this many bytes (4096 samples, 93 ms at 44.1 kHz)
    // take their storage from an installed source.
    static constexpr std::size_t kSourceBytes = std::size_t{16} * 1024;

    // A zeroed ring of `length` samples at position 0. Refused (nullopt) for a
    // length of 0 and for a length whose storage cannot be had at all.
    static std::optional<RingBuffer> create(std::size_t length);

    RingBuffer(RingBuffer&& other) noexcept;
    RingBuffer& operator=(RingBuffer&& other) noexcept;
    RingBuffer(const RingBuffer&) = delete;
    RingBuffer& operator=(const RingBuffer&) = delete;
    ~RingBuffer();

    std::size_t length() const { return length_; }
    std::size_t position() const { return position_; }

    // Moves the position; values past the end wrap around the length.
    void set_position(std::size_t position) {
        position_ = position % length_;
        wrapped_ = true;  // written anywhere, as far as release() knows
    }

    // The sample at the position (the oldest one).
    float read() const { return samples_[position_]; }
    // Overwrites the sample at the position.
    void write(float sample) { samples_[position_] = sample; }
    // Steps the position by one, back to 0 after the last sample.
    void advance() {
        if (++position_ == length_) {
            position_ = 0;
            wrapped_ = true;
        }
    }

    // One delay step: returns the oldest sample (written `length` steps ago),
    // puts `sample` in its place and moves on.
    float step(float sample) {
        float* slot = samples_ + position_;
        const float oldest = *slot;
        *slot = sample;
        advance();
        return oldest;
    }

    // Block access for loops that run over many steps at once: the storage,
    // and how many steps can be taken from the position before it wraps (the
    // samples from the position to the end of the storage, at least 1).
    float* data() {
        wrapped_ = true;  // written anywhere, as far as release() knows
        return samples_;
    }
    const float* data() const { return samples_; }
    std::size_t run() const { return length_ - position_; }
    // Steps the position by `count`, which must not exceed run().
    void advance_by(std::size_t count) {
        position_ += count;
        if (position_ == length_) {
            position_ = 0;
            wrapped_ = true;
        }
    }

    // `count` delay steps at once: out[i] = step(in[i]) for each i, taken in
    // contiguous runs up to the wrap point, each run two plain copies (the
    // oldest samples out, the new ones in). `in` and `out` must not overlap
    // each other or the ring's storage.
    void step_block(const float* in, float* out, std::size_t count) {
        while (count > 0) {
            const std::size_t n = count < run() ? count : run();
            float* slot = samples_ + position_;
            std::memcpy(out, slot, n * sizeof(float));
            std::memcpy(slot, in, n * sizeof(float));
            advance_by(n);
            in += n;
            out += n;
            count -= n;
        }
    }

    // The sample `offset` places after the position, wrapping; offset 0 is the
    // oldest sample, offset length - 1 the newest.
    float tap(std::size_t offset) const {
        return samples_[(offset % length_ + position_) % length_];
    }

    // The sample stored at index `index` of the storage, independent of the position.
    float operator[](std::size_t index) const { return samples_[index]; }

private:
    RingBuffer(float* samples, std::size_t length, bool mapped, StorageSource* source)
        : samples_(samples), length_(length), mapped_(mapped), source_(source) {}
    void release();

    float* samples_ = nullptr;
    std::size_t length_ = 0;
    std::size_t position_ = 0;
    bool mapped_ = false;  // storage from mmap rather than calloc
    // Whether the position has come round (or moved any other way): until
    // then, only the samples up to the position have been written, and a
    // source has only those to clear.
    bool wrapped_ = false;
    StorageSource* source_ = nullptr;  // where the storage goes back to, if anywhere
};

}  // namespace ring
