#pragma once

// A global operator new (failing_new.cpp replaces it for the program it is
// linked into) that counts the allocations of chosen threads while armed
// and throws std::bad_alloc at the Nth of them: a sweep over N from 1 until
// a run sees no failure reaches every allocation on a path without naming
// any.
#include <cstddef>

namespace failing_new {

enum class Threads {
    // The threads a stream's set-up and real-time request start: the set-up
    // thread (which takes the caller's name), "audio rt ask" (and the thread
    // it opens a bus connection on, which takes its name) and "audio rt
    // watch"; not the caller itself, and not the worker ("audio out").
    stream_helpers,
    // The thread that called mark_caller().
    caller,
};

// The name the caller's thread must carry, so that the set-up thread it
// starts is known by it.
inline constexpr const char* caller_name = "oom caller";

// This thread is the caller: named caller_name, and counted as `caller`.
void mark_caller();

// Counts from now on; the `fail_at`th allocation counted (from 1) throws,
// once. 0: none does.
void arm(Threads which, std::size_t fail_at);

struct Counted {
    std::size_t allocations = 0;  // counted while armed
    bool failed = false;          // the chosen one was reached and threw
};
Counted disarm();

}  // namespace failing_new
