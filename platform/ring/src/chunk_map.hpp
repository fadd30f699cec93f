// A set of a pool's pages, kept as one bit per chunk of pages in a map of
// fixed size, which any thread may add to or take from without waiting. A
// small pool has a chunk per page; a larger one (past 512 MB with 4 KB
// pages) chunks of as many pages as keep the map at its size, so that the
// map costs the same (16 KB) for any reservation. A chunk stands for all
// its pages: whoever takes it treats every page in it as marked.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace ring {

class ChunkMap {
public:
    explicit ChunkMap(std::size_t pages);

    std::size_t chunk_pages() const { return std::size_t{1} << shift_; }

    // Marks every chunk with a page in [first, end).
    void mark(std::size_t first, std::size_t end);
    // Unmarks the chunks that lie wholly in [first, end).
    void unmark_within(std::size_t first, std::size_t end);
    // Moves the marks of the chunks with a page in [first, end) into
    // `into` (the same pages); whether there were any. One load per 64
    // chunks when there are none.
    bool move_marked(std::size_t first, std::size_t end, ChunkMap& into);
    // Takes the marks of the first word at or past `word` that has any:
    // `word` moves past it, and the pages of each run of marked chunks there
    // are handed to `run(first, end)`. False when no word past `word` had any.
    template <class Run>
    bool take_next(std::size_t& word, Run&& run);

private:
    static std::uint64_t bits(std::size_t bit, std::size_t count);
    template <class Each>
    void each_word(std::size_t first, std::size_t end, Each&& each);

    std::size_t shift_ = 0;  // log2 of the pages in a chunk
    std::size_t words_;
    std::unique_ptr<std::atomic<std::uint64_t>[]> map_;
};

template <class Run>
bool ChunkMap::take_next(std::size_t& word, Run&& run) {
    for (; word < words_; ++word) {
        std::uint64_t taken = map_[word].exchange(0, std::memory_order_acquire);
        if (taken == 0) continue;
        while (taken != 0) {
            const auto first = static_cast<std::size_t>(__builtin_ctzll(taken));
            const std::uint64_t from_first = taken >> first;
            const std::size_t count = from_first == ~std::uint64_t{0} >> first
                                          ? 64 - first
                                          : static_cast<std::size_t>(__builtin_ctzll(~from_first));
            const std::size_t chunk = word * 64 + first;
            run(chunk << shift_, (chunk + count) << shift_);
            taken &= ~bits(first, count);
        }
        ++word;
        return true;
    }
    return false;
}

}  // namespace ring
