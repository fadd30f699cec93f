# The sanitizers' run-time options for every test of a sanitizer build
# (ZEN_SANITIZE): ctest reads this file before it starts the tests, and the
# tests inherit what it sets. The first report ends the program with a failure
# status, so it fails its test (or, during test discovery, the build).
# Options already in the environment come last and win, for a run by hand.
set(zen_suppressions ${CMAKE_CURRENT_LIST_DIR})
set(ENV{ASAN_OPTIONS}
    "halt_on_error=1:detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1:print_stacktrace=1:$ENV{ASAN_OPTIONS}")
set(ENV{LSAN_OPTIONS}
    "suppressions=${zen_suppressions}/lsan.supp:print_suppressions=0:$ENV{LSAN_OPTIONS}")
set(ENV{UBSAN_OPTIONS} "halt_on_error=1:print_stacktrace=1:$ENV{UBSAN_OPTIONS}")
set(ENV{TSAN_OPTIONS}
    "halt_on_error=1:second_deadlock_stack=1:suppressions=${zen_suppressions}/tsan.supp:print_suppressions=0:$ENV{TSAN_OPTIONS}")
