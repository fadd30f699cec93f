// The advice the ring library gives the system about its memory (madvise),
// made through one call that a test can stand in for. Hosts meet refusals
// the test machine may never give: a host that locks its memory
// (mlockall) refuses MADV_DONTNEED, a kernel before 5.14 MADV_POPULATE_WRITE,
// a kernel without transparent huge pages MADV_NOHUGEPAGE. What the library
// does then is tested by a stand-in that refuses.
#pragma once

#include <cstddef>

namespace ring {

// madvise(), or what stands in for it: 0, or -1 with errno set.
using AdviceCall = int (*)(void* start, std::size_t bytes, int advice);

int advise(void* start, std::size_t bytes, int advice);

// Puts `call` in madvise's place for the whole process (null: madvise
// again) and returns what it replaces. For tests; any thread, at any time.
AdviceCall stand_in_for_advice(AdviceCall call);

}  // namespace ring
