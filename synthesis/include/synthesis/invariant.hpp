#pragma once

#include <string_view>

namespace synthesis {

// Ends the program with a message on standard error. Only for broken internal
// invariants that no score can reach (the engine and the node constructors
// keep them); everything a score can cause is handled without stopping.
[[noreturn]] void invariant_failure(std::string_view message);

}  // namespace synthesis
