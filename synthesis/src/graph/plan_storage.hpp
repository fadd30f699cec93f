// How the render plan's lists grow: only where a graph has outgrown them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace synthesis {

// Room for `count` entries; grows by at least doubling, so a graph that grows
// by a few nodes per update does not reallocate at every update.
template <class T>
void reserve_at_least(std::vector<T>& entries, std::size_t count) {
    if (entries.capacity() < count) entries.reserve(std::max(count, 2 * entries.capacity()));
}

}  // namespace synthesis
