// Faulting pages in ahead of use, off the thread that will use them.
#pragma once

#include <cstddef>

namespace ring {

// The system's page size.
std::size_t page_bytes();

// Makes the whole pages inside [start, start + bytes) resident and writable
// without changing their contents (a page not yet touched is faulted in as
// zeros), so that the first access to each costs nothing more. Costs about
// what a page fault per page would, in one pass; other threads may use the
// memory meanwhile.
void make_resident(void* start, std::size_t bytes);

}  // namespace ring
