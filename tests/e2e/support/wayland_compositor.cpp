// Runs a command on a Wayland compositor of its own (Debian's weston) and
// ends everything it started before it returns, whatever way the command ends:
//
//     e2e_wayland_compositor [weston options...] -- <command> [arguments...]
//
// The options choose the compositor's back end and shell (for example
// --backend=x11-backend.so --use-pixman nested in $DISPLAY, which gives it a
// seat, or --backend=headless-backend.so, which gives it none). It listens on
// a socket in a runtime folder of its own (mode 0700, removed at the end) and
// reads a configuration of ours: no idle blanking, no on-screen keyboard, a
// black background, so that a screen on which no client has drawn reads
// black. The command starts once a client's round trip is answered, that is
// once the compositor has loaded its back end and shell and lists its
// globals, with WAYLAND_DISPLAY and XDG_RUNTIME_DIR naming that socket and
// the rest of the environment as it is: a caller whose command must see no X
// server unsets DISPLAY itself. When the command has ended (or this program
// is asked to stop), whatever it left running is killed and the compositor
// is stopped and waited for; should this program be killed, they die with it.
// The status is the command's, 128 + the signal when a signal ended it, and
// 125 when the compositor could not be started.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "launcher.hpp"

namespace {

using namespace e2e::launch;

constexpr int kCannotStartCompositor = 125;
constexpr auto kStartLimit = std::chrono::seconds(60);
constexpr auto kRetryInterval = std::chrono::milliseconds(20);
constexpr const char* kSocket = "wayland-zen";

constexpr const char* kConfiguration =
    "[core]\n"
    "idle-time=0\n"
    "[shell]\n"
    "background-color=0xff000000\n"
    "panel-position=none\n"
    "[input-method]\n"
    "path=\n";

void quiet(const char*, va_list) {}

pid_t start_compositor(const std::vector<const char*>& options, const std::string& dir) {
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) return pid;
    child_setup(parent);
    const int out_fd = open((dir + "/weston.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out_fd >= 0) {
        dup2(out_fd, STDOUT_FILENO);
        dup2(out_fd, STDERR_FILENO);
    }
    const int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd >= 0) dup2(null_fd, STDIN_FILENO);
    // Not a client of a compositor of the caller's.
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("WAYLAND_SOCKET");
    const std::string config = "--config=" + dir + "/weston.ini";
    const std::string log = "--log=" + dir + "/weston.log";
    const std::string socket = std::string("--socket=") + kSocket;
    std::vector<const char*> argv = {"weston", config.c_str(), log.c_str(), socket.c_str()};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(nullptr);
    execvp("weston", const_cast<char* const*>(argv.data()));
    std::perror("weston");
    _exit(127);
}

// True once a connection to the compositor gets its round trip answered;
// false when the compositor ends (`ended`: it has been reaped) or takes too long.
bool wait_until_answering(pid_t compositor, bool& ended) {
    const auto give_up = std::chrono::steady_clock::now() + kStartLimit;
    while (std::chrono::steady_clock::now() < give_up) {
        ended = waitpid(compositor, nullptr, WNOHANG) == compositor;
        if (ended) return false;
        if (wl_display* connection = wl_display_connect(kSocket)) {
            // The compositor answers only once its event loop runs, after
            // its back end and shell have been loaded.
            const bool answered = wl_display_roundtrip(connection) >= 0;
            wl_display_disconnect(connection);
            if (answered) return true;
        }
        std::this_thread::sleep_for(kRetryInterval);
    }
    return false;
}

pid_t start_command(char** argv) {
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) return pid;
    child_setup(parent);
    unsetenv("WAYLAND_SOCKET");
    setenv("WAYLAND_DISPLAY", kSocket, 1);
    execvp(argv[0], argv);
    std::fprintf(stderr, "wayland compositor: cannot run %s: %s\n", argv[0], std::strerror(errno));
    _exit(127);
}

}  // namespace

int main(int argc, char** argv) {
    int separator = 1;
    while (separator < argc && std::strcmp(argv[separator], "--") != 0) ++separator;
    if (separator + 1 >= argc) {
        std::fprintf(stderr, "usage: %s [weston options...] -- <command> [arguments...]\n",
                     argv[0]);
        return 2;
    }
    const std::vector<const char*> options(argv + 1, argv + separator);
    take_over_signals_and_orphans();
    // Our own connection attempts while it starts are expected to fail.
    wl_log_set_handler_client(quiet);

    const std::string dir = make_private_dir("wayland compositor", "zen-wayland");
    if (dir.empty()) return kCannotStartCompositor;
    const auto remove_dir = [&dir] {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    };
    if (!write_file(dir + "/weston.ini", kConfiguration)) {
        std::fprintf(stderr, "wayland compositor: cannot write its configuration\n");
        remove_dir();
        return kCannotStartCompositor;
    }
    // The compositor, our own probe and the command all find the socket here.
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);

    const pid_t compositor = start_compositor(options, dir);
    bool ended = compositor < 0;
    if (ended || !wait_until_answering(compositor, ended)) {
        std::fprintf(stderr, "wayland compositor: weston did not start\n%s%s",
                     read_file(dir + "/weston.out").c_str(),
                     read_file(dir + "/weston.log").c_str());
        if (!ended) stop(compositor);
        remove_dir();
        return kCannotStartCompositor;
    }

    const pid_t command = start_command(argv + separator + 1);
    const int status = run_to_end(command, compositor);
    stop(compositor);
    remove_dir();
    return status;
}
