// Where the memory of a score update goes when the engine has a reclaimer:
// what the update releases is destroyed on the reclaimer's thread, and the
// long rings it builds take storage made ready there.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

#include "engine/music_engine.hpp"
#include "ring/storage_source.hpp"

namespace engine {

// Hands `value` to the reclaimer; without one it is destroyed here.
template <class T>
void release(MusicEngine& engine, T value) {
    if (engine.reclaimer) engine.reclaimer->retire(std::move(value));
}

// Makes room for `count` entries without freeing here: a list that must grow
// moves its entries into larger storage and hands the old storage to the
// reclaimer (without one, it is freed here, as growing would).
template <class T>
void make_room(MusicEngine& engine, std::vector<T>& list, std::size_t count) {
    if (list.capacity() >= count) return;
    std::vector<T> larger;
    larger.reserve(std::max(count, 2 * list.capacity()));
    std::move(list.begin(), list.end(), std::back_inserter(larger));
    release(engine, std::move(list));
    list = std::move(larger);
}

// For the length of one update: long rings made take the reclaimer's ring
// memory, and at the end the reclaimer is woken for what the update released.
class UpdateMemory {
public:
    explicit UpdateMemory(MusicEngine& engine)
        : reclaimer_(engine.reclaimer.get()),
          rings_(reclaimer_ ? reclaimer_->ring_storage() : nullptr) {}
    ~UpdateMemory() {
        if (reclaimer_) reclaimer_->flush();
    }
    UpdateMemory(const UpdateMemory&) = delete;
    UpdateMemory& operator=(const UpdateMemory&) = delete;

private:
    Reclaimer* reclaimer_;
    ring::UseStorageSource rings_;
};

}  // namespace engine
