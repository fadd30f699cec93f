#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace graph {

// A growable set of bits over node indices. `reset` clears by zeroing words and
// keeps the storage, so a walk repeated every block allocates nothing once the
// set has reached the graph's size.
class BitSet {
public:
    void reserve(std::size_t bits) { words_.reserve(word_count(bits)); }

    // All bits 0, sized to hold `bits` bits.
    void reset(std::size_t bits) {
        words_.assign(word_count(bits), 0);
        size_ = bits;
    }

    std::size_t size() const { return size_; }

    // Bits beyond the size read as 0.
    bool test(std::size_t bit) const {
        return bit < size_ && (words_[bit / 64] >> (bit % 64) & 1u) != 0;
    }

    // Grows the set when the bit lies beyond it.
    void set(std::size_t bit) {
        if (bit >= size_) {
            words_.resize(word_count(bit + 1), 0);
            size_ = bit + 1;
        }
        words_[bit / 64] |= std::uint64_t{1} << (bit % 64);
    }

    // Bits beyond the size are 0 already.
    void unset(std::size_t bit) {
        if (bit < size_) words_[bit / 64] &= ~(std::uint64_t{1} << (bit % 64));
    }

private:
    static std::size_t word_count(std::size_t bits) { return (bits + 63) / 64; }
    std::vector<std::uint64_t> words_;
    std::size_t size_ = 0;
};

}  // namespace graph
