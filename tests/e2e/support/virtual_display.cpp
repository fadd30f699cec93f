// Runs a command on a virtual X server of its own and ends everything it
// started before it returns, whatever way the command ends:
//
//     e2e_virtual_display <width>x<height>x<depth> <command> [arguments...]
//
// The server (Xvfb) picks a free display number itself (-displayfd), so
// parallel tests never race for one, and it admits only clients that hold
// the cookie in the XAUTHORITY file the command gets with its DISPLAY; a
// client without it is refused, as after su. When the command has ended (or
// this program is asked to stop), whatever the command left running is
// killed and the server is stopped and waited for. Should this program itself
// be killed, the server and the command die with it (PR_SET_PDEATHSIG).
// The status is the command's, 128 + the signal when a signal ended it, and
// 125 when the server could not be started.
#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher.hpp"

namespace {

using namespace e2e::launch;

constexpr int kCannotStartServer = 125;
constexpr int kServerStartSeconds = 60;
constexpr int kDisplayFd = 3;

// An Xauthority entry (FamilyWild: any address) for `number`; an empty
// number matches every display, which is what the server's own file needs.
std::string auth_entry(const std::string& number, const unsigned char (&cookie)[16]) {
    std::string out;
    const auto field = [&out](const std::string& bytes) {
        out += static_cast<char>(bytes.size() >> 8);
        out += static_cast<char>(bytes.size() & 0xff);
        out += bytes;
    };
    out += '\xff';
    out += '\xff';
    field("");
    field(number);
    field("MIT-MAGIC-COOKIE-1");
    field(std::string(reinterpret_cast<const char*>(cookie), sizeof cookie));
    return out;
}

pid_t start_server(const std::string& geometry, const std::string& auth, const std::string& log,
                   int display_fd) {
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) return pid;
    child_setup(parent);
    const int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (log_fd >= 0) {
        dup2(log_fd, STDOUT_FILENO);
        dup2(log_fd, STDERR_FILENO);
    }
    dup2(display_fd, kDisplayFd);
    const int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd >= 0) dup2(null_fd, STDIN_FILENO);
    // A black root window: a screen on which no client has drawn reads black.
    // No reset when the last client leaves: a client that connects and leaves
    // (as a display probe does) must not race the next one against a server
    // that is starting over.
    const char* argv[] = {
        "Xvfb", "-displayfd", "3",       "-auth", auth.c_str(),     "-nolisten", "tcp",
        "-br",  "-noreset",   "-screen", "0",     geometry.c_str(), nullptr};
    execvp("Xvfb", const_cast<char* const*>(argv));
    std::perror("Xvfb");
    _exit(127);
}

// The display number the server writes to its -displayfd once it accepts
// clients; empty when it ends or is silent for too long.
std::string read_display_number(int fd) {
    std::string number;
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, kServerStartSeconds * 1000) > 0) {
        char c = 0;
        const ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {};
        if (c == '\n') return number;
        number += c;
    }
    return {};
}

pid_t start_command(char** argv, const std::string& display, const std::string& auth) {
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) return pid;
    child_setup(parent);
    setenv("DISPLAY", display.c_str(), 1);
    setenv("XAUTHORITY", auth.c_str(), 1);
    execvp(argv[0], argv);
    std::fprintf(stderr, "virtual display: cannot run %s: %s\n", argv[0], std::strerror(errno));
    _exit(127);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <width>x<height>x<depth> <command> [arguments...]\n",
                     argv[0]);
        return 2;
    }
    take_over_signals_and_orphans();

    const std::string dir = make_private_dir("virtual display", "zen-display");
    if (dir.empty()) return kCannotStartServer;
    const std::string server_auth = dir + "/server.auth";
    const std::string client_auth = dir + "/client.auth";
    const std::string server_log = dir + "/server.log";
    const auto remove_dir = [&] {
        for (const std::string& f : {server_auth, client_auth, server_log}) unlink(f.c_str());
        rmdir(dir.c_str());
    };

    unsigned char cookie[16];
    if (getrandom(cookie, sizeof cookie, 0) != static_cast<ssize_t>(sizeof cookie) ||
        !write_file(server_auth, auth_entry("", cookie))) {
        std::fprintf(stderr, "virtual display: cannot make the server's cookie\n");
        remove_dir();
        return kCannotStartServer;
    }

    int display_pipe[2];
    if (pipe2(display_pipe, O_CLOEXEC) != 0) {
        std::perror("virtual display: pipe");
        remove_dir();
        return kCannotStartServer;
    }
    const pid_t server = start_server(argv[1], server_auth, server_log, display_pipe[1]);
    close(display_pipe[1]);
    const std::string number = server > 0 ? read_display_number(display_pipe[0]) : "";
    close(display_pipe[0]);
    if (number.empty() || !write_file(client_auth, auth_entry(number, cookie))) {
        std::fprintf(stderr, "virtual display: the X server did not start\n%s",
                     read_file(server_log).c_str());
        if (server > 0) stop(server);
        remove_dir();
        return kCannotStartServer;
    }

    const pid_t command = start_command(argv + 2, ":" + number, client_auth);
    const int status = run_to_end(command, server);
    stop(server);
    remove_dir();
    return status;
}
