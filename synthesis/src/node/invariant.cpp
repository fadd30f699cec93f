/*
 * Writes a failed invariant's message to stderr, flushed, then aborts, so the call never returns.
 */
#include "synthesis/invariant.hpp"

#include <cstdio>
#include <cstdlib>

namespace synthesis {

void invariant_failure(std::string_view message) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::abort();
}

}  // namespace synthesis
