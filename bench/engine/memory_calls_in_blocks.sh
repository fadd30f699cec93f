#!/usr/bin/env bash
# Counts the memory system calls (mmap, munmap, mprotect, madvise, brk) made
# inside engine::render_block, as the kernel sees them: the program runs
# under strace, which records each call with its stack, so calls the C
# library's malloc makes to the kernel directly are seen too (a test's
# interposed functions miss those). Needs strace (Debian's package "strace").
#
#   bench/engine/memory_calls_in_blocks.sh build/tests/engine_alloc/engine_alloc_c_library_tests \
#       --gtest_filter='UpdateBlocksFree.NothingLargeInUpdatesAtTheBar'
#
# Prints one line per call and who made it: "allocator" (malloc, free and
# the like on the stack), "rings" (the ring storage), "other". The program's
# own result is printed first; under strace its blocks take longer and are
# switched out more, so timing and wait checks of a test may fail there.
set -uo pipefail
if [ $# -lt 1 ]; then
  echo "usage: $0 <program> [arguments...]" >&2
  exit 2
fi
command -v strace >/dev/null || { echo "$0: strace is not installed (apt-get install strace)" >&2; exit 1; }
trace=$(mktemp)
trap 'rm -f "$trace"' EXIT
strace -f -k -e trace=mmap,munmap,mprotect,madvise,brk -o "$trace" "$@" >/dev/null 2>&1
echo "program exit status: $?"
awk '
  function flush() {
    if (call != "" && in_block) {
      who = allocator ? "allocator" : (rings ? "rings" : "other")
      count[call " " who]++
    }
    call = ""; in_block = 0; allocator = 0; rings = 0
  }
  /^[0-9]+ +[a-z_]+\(/ {
    flush()
    match($0, /^[0-9]+ +[a-z_]+/)
    split(substr($0, RSTART, RLENGTH), parts, " +")
    call = parts[2]
    next
  }
  /^ > / {
    if ($0 ~ /engine::render_block/) in_block = 1
    if (!in_block && $0 ~ /libc\.so[^(]*\((malloc|free|realloc|calloc|__libc_|_int_|sysmalloc|__default_morecore|aligned_alloc|posix_memalign)/) allocator = 1
    if (!in_block && $0 ~ /ring::(RingBuffer|RingPool)/) rings = 1
    next
  }
  END {
    flush()
    n = 0
    for (key in count) { print key, count[key]; n++ }
    if (n == 0) print "no memory system call inside render_block"
  }
' "$trace" | sort
