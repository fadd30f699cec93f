/*
 * Keeps one bit per chunk of pages in atomic words. Page ranges round outward to chunks when
 * marking or moving marks, and inward when unmarking. Moves clear the bits with acquire before
 * passing them on to another map or a callback.
 */
#include "chunk_map.hpp"

#include <algorithm>

namespace ring {
namespace {

constexpr std::size_t kMostChunks = std::size_t{1} << 17;  // 16 KB of bits

}  // namespace

ChunkMap::ChunkMap(std::size_t pages) {
    while ((pages + chunk_pages() - 1) / chunk_pages() > kMostChunks) ++shift_;
    const std::size_t chunks = (pages + chunk_pages() - 1) / chunk_pages();
    words_ = (chunks + 63) / 64;
    map_.reset(new std::atomic<std::uint64_t>[words_]());
}

std::uint64_t ChunkMap::bits(std::size_t bit, std::size_t count) {
    // Shifting by 64 is undefined, hence the full-word case.
    return (count == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1) << bit;
}

// Calls each(word, bits) for every word with a chunk in the chunks
// [first, end).
template <class Each>
void ChunkMap::each_word(std::size_t first, std::size_t end, Each&& each) {
    for (std::size_t chunk = first; chunk < end;) {
        const std::size_t bit = chunk % 64;
        // Chunks [60, 70) become bits 60–63 of word 0, then bits 0–5 of word 1.
        const std::size_t count = std::min(64 - bit, end - chunk);
        each(map_[chunk / 64], bits(bit, count));
        chunk += count;
    }
}

void ChunkMap::mark(std::size_t first, std::size_t end) {
    if (first >= end) return;
    each_word(first >> shift_, ((end - 1) >> shift_) + 1,
              [](std::atomic<std::uint64_t>& word, std::uint64_t marks) {
                  word.fetch_or(marks, std::memory_order_release);
              });
}

void ChunkMap::unmark_within(std::size_t first, std::size_t end) {
    // Rounds inward: with 4-page chunks, pages [3, 9) give chunk 1 only.
    const std::size_t first_chunk = (first + chunk_pages() - 1) >> shift_;
    const std::size_t end_chunk = end >> shift_;
    if (first_chunk >= end_chunk) return;
    each_word(first_chunk, end_chunk, [](std::atomic<std::uint64_t>& word, std::uint64_t marks) {
        word.fetch_and(~marks, std::memory_order_relaxed);
    });
}

bool ChunkMap::move_marked(std::size_t first, std::size_t end, ChunkMap& into) {
    if (first >= end) return false;
    bool any = false;
    each_word(first >> shift_, ((end - 1) >> shift_) + 1,
              [&](std::atomic<std::uint64_t>& word, std::uint64_t marks) {
                  if ((word.load(std::memory_order_relaxed) & marks) == 0) return;
                  const std::uint64_t moved =
                      word.fetch_and(~marks, std::memory_order_acquire) & marks;
                  if (moved == 0) return;
                  // Uses the same word index in `into`, and copies only the bits this call
                  // cleared.
                  into.map_[&word - map_.get()].fetch_or(moved, std::memory_order_relaxed);
                  any = true;
              });
    return any;
}

}  // namespace ring
