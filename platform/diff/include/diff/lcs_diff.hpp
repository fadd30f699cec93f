#pragma once
// Longest-common-subsequence diff of two lists.
//
// The live update relies on which longest subsequence is chosen, not only on its length:
// leading equal elements are paired first, then trailing ones; between them a table of the
// subsequence lengths of the remaining suffixes decides each step. Equal elements at the current
// positions are paired; otherwise the old element is dropped only when that leaves a strictly
// longer common subsequence than dropping the new one, so a tie adds the new element first.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace diff {

enum class DiffKind : std::uint8_t { Removed, Common, Added };

// One step of the edit script. `old_pos` is meaningful for Removed and Common entries,
// `new_pos` for Common and Added entries.
struct DiffEntry {
    DiffKind kind;
    std::size_t old_pos;
    std::size_t new_pos;

    bool operator==(const DiffEntry&) const = default;
};

// Every old position appears exactly once (Removed or Common), every new position exactly once
// (Added or Common), both increasing along the result.
template <typename T>
std::vector<DiffEntry> lcs_diff(std::span<const T> old_list, std::span<const T> new_list) {
    std::vector<DiffEntry> out;
    out.reserve(old_list.size() + new_list.size());

    std::size_t head = 0;
    while (head < old_list.size() && head < new_list.size() &&
           old_list[head] == new_list[head]) {
        out.push_back({DiffKind::Common, head, head});
        ++head;
    }
    std::size_t old_end = old_list.size();
    std::size_t new_end = new_list.size();
    while (old_end > head && new_end > head && old_list[old_end - 1] == new_list[new_end - 1]) {
        --old_end;
        --new_end;
    }

    // lengths(i, j): longest common subsequence of old[head+i, old_end) and new[head+j, new_end).
    const std::size_t rows = old_end - head;
    const std::size_t cols = new_end - head;
    std::vector<std::uint32_t> lengths((rows + 1) * (cols + 1), 0);
    auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& {
        return lengths[i * (cols + 1) + j];
    };
    for (std::size_t i = rows; i-- > 0;) {
        for (std::size_t j = cols; j-- > 0;) {
            if (old_list[head + i] == new_list[head + j]) {
                at(i, j) = at(i + 1, j + 1) + 1;
            } else {
                at(i, j) = at(i + 1, j) > at(i, j + 1) ? at(i + 1, j) : at(i, j + 1);
            }
        }
    }

    std::size_t i = 0;
    std::size_t j = 0;
    while (i < rows || j < cols) {
        if (i < rows && j < cols && old_list[head + i] == new_list[head + j]) {
            out.push_back({DiffKind::Common, head + i, head + j});
            ++i;
            ++j;
        } else if (i < rows && (j == cols || at(i + 1, j) > at(i, j + 1))) {
            out.push_back({DiffKind::Removed, head + i, 0});
            ++i;
        } else {
            out.push_back({DiffKind::Added, 0, head + j});
            ++j;
        }
    }

    for (std::size_t k = 0; old_end + k < old_list.size(); ++k) {
        out.push_back({DiffKind::Common, old_end + k, new_end + k});
    }
    return out;
}

}  // namespace diff
