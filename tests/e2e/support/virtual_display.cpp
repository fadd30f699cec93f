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
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kCannotStartServer = 125;
constexpr int kServerStartSeconds = 60;
constexpr int kStopGraceSeconds = 5;
constexpr int kDisplayFd = 3;

sigset_t handled_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, s);
    return set;
}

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

bool write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return static_cast<bool>(out);
}

// What the file holds, or what could be read of it: a /proc file of a process
// that ends meanwhile fails its read (ESRCH), which a stream would throw on.
std::string read_file(const std::string& path) {
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char chunk[4096];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(n));
    close(fd);
    return text;
}

// In a child: dies with its parent, takes the default signal mask back.
void child_setup(pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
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

// This process's children (orphans of the command come here: it is their
// subreaper), read from /proc.
std::vector<pid_t> children() {
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return found;
    const pid_t self = getpid();
    while (dirent* entry = readdir(proc)) {
        const pid_t pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
        // pid (comm) state ppid ...: comm may hold spaces and parentheses.
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == self) {
            found.push_back(pid);
        }
    }
    closedir(proc);
    return found;
}

// Waits up to `seconds` for `pid` to end; its wait status, or -1.
int wait_for(pid_t pid, int seconds) {
    const sigset_t set = handled_signals();
    for (int tenths = 0; tenths <= seconds * 10; ++tenths) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        const timespec tenth{0, 100'000'000};
        sigtimedwait(&set, nullptr, &tenth);
    }
    return -1;
}

void stop(pid_t pid) {
    kill(pid, SIGTERM);
    if (wait_for(pid, kStopGraceSeconds) != -1) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Kills and reaps every child but the server, until none is left (killing
// one hands its own children to this process).
void end_leftovers(pid_t server) {
    for (;;) {
        std::vector<pid_t> left = children();
        std::erase(left, server);
        if (left.empty()) return;
        for (pid_t pid : left) kill(pid, SIGKILL);
        for (pid_t pid : left) waitpid(pid, nullptr, 0);
    }
}

int status_of(int wait_status) {
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <width>x<height>x<depth> <command> [arguments...]\n",
                     argv[0]);
        return 2;
    }
    const sigset_t handled = handled_signals();
    sigprocmask(SIG_BLOCK, &handled, nullptr);
    prctl(PR_SET_CHILD_SUBREAPER, 1);

    const char* tmp = std::getenv("TMPDIR");
    std::string dir =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zen-display-XXXXXX";
    if (mkdtemp(dir.data()) == nullptr) {
        std::perror("virtual display: mkdtemp");
        return kCannotStartServer;
    }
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
    int status = 1;
    for (bool stopping = false;;) {
        // Orphans of the command that end meanwhile stay unreaped until
        // end_leftovers, so that no wait here can take the command's status.
        const timespec second{1, 0};
        const int sig = sigtimedwait(&handled, nullptr, stopping ? &second : nullptr);
        int wait_status = 0;
        if (waitpid(command, &wait_status, WNOHANG) == command) {
            status = status_of(wait_status);
            break;
        }
        if (sig == SIGTERM || sig == SIGINT || sig == SIGHUP) {
            // Asked to stop: the command is asked too, then made to.
            kill(command, stopping ? SIGKILL : sig);
            stopping = true;
        } else if (sig < 0 && stopping) {
            kill(command, SIGKILL);
        }
    }
    end_leftovers(server);
    stop(server);
    remove_dir();
    return status;
}
