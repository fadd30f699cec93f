// Address space set aside for memory a thread will take without a system
// call (the rings' pool, an allocator's arena): readable and writable,
// resident only where touched, and kept out of transparent huge pages. Where
// the system's setting is "always", the first write to a range of a huge-page
// mapping faults in a whole 2 MB page (milliseconds, longer than an audio
// block) where a 4 KB page costs microseconds.
#pragma once

#include <cstddef>

namespace ring {

struct AddressSpace {
    void* start = nullptr;  // null when not even `at_least` could be had
    std::size_t bytes = 0;
    // Whether the range is out of transparent huge pages: the advice was
    // taken, or the kernel has no transparent huge pages at all (it refuses
    // the advice with EINVAL). False only when some other refusal left the
    // range as the system's setting has it.
    bool huge_pages_off = false;
};

// The most address space between `bytes` and `at_least` (halving from
// `bytes`; 0: `bytes` or nothing), in whole pages, mapped private and
// anonymous without reserving swap (MAP_NORESERVE), starting at a multiple
// of `alignment` (a power of two; 0: a page). It is mapped
// inaccessible first and made writable after the huge-page advice, so that
// in a host that locks all its future memory (mlockall with MCL_FUTURE) the
// pages the lock makes resident are small ones too. The caller unmaps it.
AddressSpace reserve_address_space(std::size_t bytes, std::size_t at_least,
                                   std::size_t alignment = 0);

}  // namespace ring
