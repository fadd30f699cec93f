#pragma once
// What the tests' launchers share: each starts a server (an X server, a
// Wayland compositor), runs a command against it and ends everything it
// started before it returns, whatever way the command ends.
#include <signal.h>
#include <sys/types.h>

#include <string>

namespace e2e::launch {

// Blocks the signals the launcher waits for and makes it the subreaper of
// whatever the command leaves running. Call first.
void take_over_signals_and_orphans();

// In a child, right after fork: dies with `parent`, takes the default signal
// mask back.
void child_setup(pid_t parent);

// A new folder of the launcher's own under $TMPDIR (or /tmp), named
// <prefix>-XXXXXX, mode 0700; empty when it cannot be made (said on stderr,
// after `who`).
std::string make_private_dir(const char* who, const char* prefix);

bool write_file(const std::string& path, const std::string& bytes);
// What the file holds, or what could be read of it (a /proc file of a
// process that ends meanwhile fails its read).
std::string read_file(const std::string& path);

// Waits up to `seconds` for `pid` to end; its wait status, or -1.
int wait_for(pid_t pid, int seconds);
// Asks `pid` to end, makes it after a grace period, and reaps it.
void stop(pid_t pid);

// Waits for the command to end, passing SIGTERM, SIGINT and SIGHUP on to it
// (and SIGKILL a second later), then kills every child left but `server`.
// The command's status, 128 + the signal when a signal ended it.
int run_to_end(pid_t command, pid_t server);

}  // namespace e2e::launch
