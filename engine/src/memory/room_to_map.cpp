/*
 * Estimates how many more bytes the process can map before some limit stops it. The result is the
 * smallest of three values: what is left under the address-space limit, what is left under the
 * data-segment limit and, only under strict overcommit, what is left of the kernel's commit limit.
 * Any of these that is unlimited or cannot be read counts as unlimited, so the result is
 * kUnlimited when nothing constrains the process.
 */
#include "engine/audio_thread.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace engine {
namespace {

constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();

// The value of a "Name:   1234 kB" line of a /proc file, in bytes; none
// when the file or the line cannot be read.
bool read_kilobytes(const char* path, const char* name, std::size_t& bytes) {
    // The "e" mode, a glibc extension, opens the descriptor close-on-exec.
    std::FILE* file = std::fopen(path, "re");
    if (file == nullptr) return false;
    const std::size_t name_length = std::strlen(name);
    char line[256];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, file) != nullptr) {
        unsigned long long kilobytes = 0;
        // Requiring ':' right after the name keeps it from matching a longer field that starts
        // with the same text; sscanf skips the spaces before the number.
        if (std::strncmp(line, name, name_length) == 0 && line[name_length] == ':' &&
            std::sscanf(line + name_length + 1, "%llu", &kilobytes) == 1) {
            bytes = static_cast<std::size_t>(kilobytes) * 1024;
            found = true;
        }
    }
    std::fclose(file);
    return found;
}

// What is left of a limit, given what counts against it.
std::size_t left_under(std::size_t limit, std::size_t used) {
    // Usage at or past the limit gives 0 rather than wrapping the unsigned subtraction.
    return used < limit ? limit - used : 0;
}

std::size_t left_under_rlimit(int resource, const char* counted_as) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kUnlimited;
    std::size_t used = 0;
    if (!read_kilobytes("/proc/self/status", counted_as, used)) return kUnlimited;
    return left_under(static_cast<std::size_t>(limit.rlim_cur), used);
}

bool strict_overcommit() {
    std::FILE* file = std::fopen("/proc/sys/vm/overcommit_memory", "re");
    if (file == nullptr) return false;
    int mode = 0;
    const bool read = std::fscanf(file, "%d", &mode) == 1;
    std::fclose(file);
    // Mode 2 is the kernel's strict accounting; only then does the commit limit refuse mappings,
    // so other modes impose no cap here.
    return read && mode == 2;
}

std::size_t left_to_commit() {
    if (!strict_overcommit()) return kUnlimited;
    std::size_t limit = 0;
    std::size_t committed = 0;
    if (!read_kilobytes("/proc/meminfo", "CommitLimit", limit) ||
        !read_kilobytes("/proc/meminfo", "Committed_AS", committed)) {
        return kUnlimited;
    }
    return left_under(limit, committed);
}

}  // namespace

std::size_t room_to_map() {
    std::size_t room = left_under_rlimit(RLIMIT_AS, "VmSize");
    room = std::min(room, left_under_rlimit(RLIMIT_DATA, "VmData"));
    return std::min(room, left_to_commit());
}

}  // namespace engine
