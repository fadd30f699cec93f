/*
 * Runs a command and a server as children and ends everything they leave behind. The caller first
 * blocks SIGCHLD, SIGTERM, SIGINT and SIGHUP and becomes a subreaper; children call child_setup
 * after fork. From then on, every wait is a sigtimedwait on that blocked set, with no signal
 * handlers. run_to_end collects the command's status and forwards stop requests. It then finds
 * orphans through /proc and kills them, leaving the server for stop to end.
 */
#include "launcher.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace e2e::launch {
namespace {

// Seconds stop allows between SIGTERM and SIGKILL.
constexpr int kStopGraceSeconds = 5;

sigset_t handled_signals() {
    sigset_t set;
    sigemptyset(&set);
    // SIGCHLD is in the set so that a sigtimedwait wakes as soon as a child ends.
    for (int s : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, s);
    return set;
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
        // Non-numeric entries such as "self" read as 0 and are skipped.
        if (pid <= 0) continue;
        const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
        // pid (comm) state ppid ...: comm may hold spaces and parentheses.
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        // The fields after the last ')' are the state, then the ppid: "12 (a) b) S 7 ..." gives
        // 'S' and 7.
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == self) {
            found.push_back(pid);
        }
    }
    closedir(proc);
    return found;
}

// Kills and reaps every child but the server, until none is left (killing
// one hands its own children to this process).
void end_leftovers(pid_t server) {
    for (;;) {
        std::vector<pid_t> left = children();
        // The server is left for stop, which gives it a grace period.
        std::erase(left, server);
        if (left.empty()) return;
        for (pid_t pid : left) kill(pid, SIGKILL);
        // Reaping before the next scan keeps dead children from showing up again as zombies, while
        // their orphans, now children here, do show up.
        for (pid_t pid : left) waitpid(pid, nullptr, 0);
    }
}

int status_of(int wait_status) {
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    // For example, a SIGTERM (15) gives 143, as shells report it.
    if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
    return 1;
}

}  // namespace

void take_over_signals_and_orphans() {
    const sigset_t handled = handled_signals();
    sigprocmask(SIG_BLOCK, &handled, nullptr);
    prctl(PR_SET_CHILD_SUBREAPER, 1);
}

void child_setup(pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that died before the prctl would never send the death signal, so the child leaves
    // at once.
    if (getppid() != parent) _exit(127);
    sigset_t none;
    sigemptyset(&none);
    // Programs exec'd from here would otherwise inherit the launcher's blocked signals.
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

std::string make_private_dir(const char* who, const char* prefix) {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    // mkdtemp fills in the XXXXXX in place and makes the folder with mode 0700.
    if (mkdtemp(dir.data()) == nullptr) {
        std::fprintf(stderr, "%s: mkdtemp: %s\n", who, std::strerror(errno));
        return {};
    }
    return dir;
}

bool write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return static_cast<bool>(out);
}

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

int wait_for(pid_t pid, int seconds) {
    const sigset_t set = handled_signals();
    // With 5 seconds, this polls 51 times, each waiting at most a tenth; a SIGCHLD ends a wait
    // early.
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
    // -1 means the grace period ran out with the process still there.
    if (wait_for(pid, kStopGraceSeconds) != -1) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

int run_to_end(pid_t command, pid_t server) {
    const sigset_t handled = handled_signals();
    int status = 1;
    for (bool stopping = false;;) {
        // Orphans of the command that end meanwhile stay unreaped until
        // end_leftovers, so that no wait here can take the command's status.
        const timespec second{1, 0};
        // The first wait blocks with no limit; once stopping, it wakes every second so that
        // SIGKILL can follow.
        const int sig = sigtimedwait(&handled, nullptr, stopping ? &second : nullptr);
        int wait_status = 0;
        // Only the command's pid is waited for, so other children's statuses are never taken here.
        if (waitpid(command, &wait_status, WNOHANG) == command) {
            status = status_of(wait_status);
            break;
        }
        if (sig == SIGTERM || sig == SIGINT || sig == SIGHUP) {
            // Asked to stop: the command is asked too, then made to.
            kill(command, stopping ? SIGKILL : sig);
            stopping = true;
        } else if (sig < 0 && stopping) {
            // A negative sig is a one-second timeout while stopping: the command has ignored the
            // request.
            kill(command, SIGKILL);
        }
    }
    end_leftovers(server);
    return status;
}

}  // namespace e2e::launch
