#pragma once

namespace engine {

// Called first thing on an engine helper thread: puts the calling thread at
// normal priority (SCHED_OTHER, nice 0 or above), so that it never competes
// with the audio thread. A thread inherits its creator's scheduling, and a
// helper made from a real-time thread would otherwise be real-time too.
void run_at_helper_priority();

}  // namespace engine
