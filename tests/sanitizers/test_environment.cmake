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
# No session bus: without an address, libdbus looks one up by "autolaunch",
# which spawns dbus-launch (a bus daemon that would outlive the test) and,
# where dbus-launch is missing, loses the buffer it read its answer into; a
# leak suppression for it would have to name all of libdbus, whose frames have
# no names, and so hide leaks of our own D-Bus messages too. The window layer
# uses the session bus only for optional desktop services.
set(ENV{DBUS_SESSION_BUS_ADDRESS} "unix:path=/nonexistent/zen-no-session-bus")
