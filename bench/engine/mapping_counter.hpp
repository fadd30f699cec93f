// The mmap and munmap calls the calling thread makes, counted in this
// benchmark program (mapping_counter.cpp interposes both for the whole
// program), so that a block that waited can be told apart by whether it
// mapped memory: the system's mapping lock is one thing such a block waits
// for.
#pragma once

namespace engine_bench {

long mappings_so_far();

}  // namespace engine_bench
