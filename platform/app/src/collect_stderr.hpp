#pragma once
// Runs one library call with what it writes to file descriptor 2 collected
// instead of shown. Some libraries write straight to that descriptor with no
// way to hand them a handler (libxcb writes an X server's refusal there), so
// this is the only way to fold their words into a one-line failure. It is
// meant for a single call on the thread that starts the window, before any
// other thread of the program runs, so nothing else can lose its output.
#include <functional>
#include <string>

namespace app::detail {

// What `call` wrote to descriptor 2. If the collecting file cannot be made,
// the call runs as it is and its output goes where it would have.
std::string call_collecting_stderr(const std::function<void()>& call);

}  // namespace app::detail
