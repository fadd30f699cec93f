// scripts/run stopped by a supervisor: SIGTERM or SIGHUP to the script's own
// process, as systemd's stop, `timeout` or `kill PID` send it, while the
// programme plays and while the script still builds. The script runs in a
// copy of the project's layout of its own: scripts/ as in the project (but
// install-deps, which needs nothing here), build/ holding the real program
// and virtual display, and a stand-in cmake on PATH whose build takes until it
// is stopped, with "compilers" in process groups of their own as ninja starts
// them. While the programme plays, the status is the program's, 0, and the
// session the script ran in holds nothing afterwards (no program, X server or
// pacing pipe); a stopped build says so, ends with 128 + the signal, and none
// of its processes is left.
//
// The script's --no-sound device must stand whatever default the system's
// ALSA files set: the runs give ALSA a configuration of the test's own that,
// as /etc/alsa/conf.d does on a PipeWire desktop, loads a file setting its
// own default device (a file plugin writing into this test's folder) from a
// hook run after every file of the path. The sound must reach the script's
// paced sink (pv, started by the program) and never that device.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/launcher.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using e2e::launch::read_file;

void write_script(const fs::path& path, const std::string& text) {
    std::ofstream(path) << text;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace);
}

// The process's id, session and name from /proc/<pid>/stat; false when it
// has gone.
struct ProcessInfo {
    pid_t pid = 0;
    pid_t session = 0;
    std::string name;
};

std::vector<ProcessInfo> processes() {
    std::vector<ProcessInfo> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = read_file(entry.path() / "stat");
        const std::size_t open = stat.find('(');
        const std::size_t close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        char state = 0;
        pid_t parent = 0, group = 0, session = 0;
        if (!(rest >> state >> parent >> group >> session)) continue;
        if (state == 'Z') continue;  // ended, waiting to be reaped
        found.push_back({std::stoi(name), session, stat.substr(open + 1, close - open - 1)});
    }
    return found;
}

// The names of the processes in `session` (but `except`).
std::vector<std::string> in_session(pid_t session, pid_t except = 0) {
    std::vector<std::string> names;
    for (const ProcessInfo& p : processes()) {
        if (p.session == session && p.pid != except) names.push_back(p.name);
    }
    return names;
}

bool running(pid_t pid) { return kill(pid, 0) == 0 && read_file("/proc/" + std::to_string(pid) + "/stat").find(") Z") == std::string::npos; }

template <class Done>
bool wait_for(Done done) {
    for (int i = 0; i < 12000; ++i) {  // bounded only against a hung run
        if (done()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return done();
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += n + " ";
    return out;
}

class StopRunScript : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zen-run-script-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        const fs::path project = dir_ / "project";
        fs::create_directories(project / "scripts");
        fs::create_directories(project / "build" / "demo");
        fs::create_directories(project / "build" / "tests" / "e2e");
        fs::create_directories(dir_ / "bin");
        fs::create_directories(dir_ / "home");
        const fs::path source = ZEN_SOURCE_DIR;
        for (const char* script : {"run", "alsa-default-device"}) {
            fs::copy_file(source / "scripts" / script, project / "scripts" / script);
        }
        write_script(project / "scripts" / "install-deps", "#!/bin/sh\nexit 0\n");
        fs::create_symlink(ZEN_PROGRAM, project / "build" / "demo" / "zendivarus");
        fs::create_symlink(ZEN_VIRTUAL_DISPLAY,
                           project / "build" / "tests" / "e2e" / "e2e_virtual_display");
        // The build, when slow, starts two "compilers", each in a process
        // group of its own as ninja's are, says so, and waits for them.
        write_script(dir_ / "bin" / "cmake",
                     "#!/usr/bin/env bash\n"
                     "[ \"$1\" = --build ] && [ -n \"${ZEN_SLOW_BUILD:-}\" ] || exit 0\n"
                     "set -m\n"
                     "sleep 1000 & echo $! >>'" + path("compilers").string() + "'\n"
                     "sleep 1000 & echo $! >>'" + path("compilers").string() + "'\n"
                     "echo $$ >>'" + path("compilers").string() + "'\n"
                     "touch '" + path("building").string() + "'\n"
                     "wait\n");
        // The system's ALSA files, as a sound server's plugin leaves them:
        // a default device of their own, loaded by a hook after the path.
        std::ofstream(dir_ / "system-default.conf")
            << "pcm.!default { type plug slave { pcm { type file slave.pcm { type null } file \""
            << path("system-device.raw").string() << "\" format raw } format FLOAT_LE } }\n";
        std::ofstream(dir_ / "system.conf")
            << "@hooks.1 { func load files [ \"" << path("system-default.conf").string()
            << "\" ] errors false }\n";
    }
    void TearDown() override {
        if (session_ > 0) {
            for (const ProcessInfo& p : processes()) {
                if (p.session == session_) kill(p.pid, SIGKILL);
            }
        }
        for (const pid_t pid : compilers()) kill(pid, SIGKILL);
        if (runner_ > 0) waitpid(runner_, nullptr, 0);
        fs::remove_all(dir_);
    }

    fs::path path(const std::string& name) const { return dir_ / name; }

    // scripts/run --no-display --no-sound in a session of its own.
    void start(bool slow_build) {
        runner_ = fork();
        ASSERT_GE(runner_, 0);
        if (runner_ == 0) {
            setsid();
            const std::string path_variable = (dir_ / "bin").string() + ":/usr/bin:/bin";
            setenv("PATH", path_variable.c_str(), 1);
            setenv("HOME", (dir_ / "home").c_str(), 1);
            setenv("ALSA_CONFIG_PATH",
                   ("/usr/share/alsa/alsa.conf:" + path("system.conf").string()).c_str(), 1);
            // No session bus to look up (its "autolaunch" would start a daemon).
            setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zen-no-session-bus", 1);
            if (slow_build) setenv("ZEN_SLOW_BUILD", "1", 1);
            const std::string out = path("out").string(), err = path("err").string();
            if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(126);
            const std::string script = (dir_ / "project" / "scripts" / "run").string();
            execl("/bin/bash", "bash", script.c_str(), "--no-display", "--no-sound",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        session_ = runner_;
    }

    // The script's status; -1 when it had to be killed as hung.
    int finish() {
        int status = 0;
        const bool ended = wait_for([&] { return waitpid(runner_, &status, WNOHANG) == runner_; });
        if (!ended) return -1;
        runner_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    bool session_runs(const std::string& name) const {
        for (const std::string& n : in_session(session_, runner_)) {
            if (n == name) return true;
        }
        return false;
    }

    std::vector<pid_t> compilers() const {
        std::vector<pid_t> pids;
        std::istringstream in(read_file(path("compilers")));
        for (pid_t pid = 0; in >> pid;) pids.push_back(pid);
        return pids;
    }

    pid_t script() const { return runner_; }
    pid_t session() const { return session_; }
    std::string err() const { return read_file(path("err")); }

private:
    fs::path dir_;
    pid_t runner_ = -1;
    pid_t session_ = -1;
};

TEST_F(StopRunScript, DuringTheProgrammeTheProgramQuitsAndNothingIsLeft) {
    for (const int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        start(false);
        // The programme plays: the program has opened the script's paced
        // sink, whose pv it started.
        ASSERT_TRUE(wait_for([&] { return session_runs("pv") || !running(script()); }))
            << "the sink never opened: " << err();
        ASSERT_TRUE(session_runs("pv")) << "the script ended first: " << err();
        ASSERT_EQ(kill(script(), sig), 0);
        EXPECT_EQ(finish(), 0);
        EXPECT_EQ(err(), "");
        // Nothing the script started lingers, however briefly.
        EXPECT_TRUE(wait_for([&] { return in_session(session()).empty(); }))
            << "left running: " << joined(in_session(session()));
        EXPECT_FALSE(fs::exists(path("system-device.raw")))
            << "the sound went to the system's default device";
    }
}

TEST_F(StopRunScript, DuringTheBuildTheBuildStopsAndSaysSo) {
    for (const int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        fs::remove(path("building"));
        fs::remove(path("compilers"));
        start(true);
        ASSERT_TRUE(wait_for([&] { return fs::exists(path("building")) || !running(script()); }));
        ASSERT_TRUE(fs::exists(path("building"))) << err();
        ASSERT_EQ(kill(script(), sig), 0);
        EXPECT_EQ(finish(), 128 + sig);
        EXPECT_EQ(err(), std::string("scripts/run: the build was stopped by SIG") + sigabbrev_np(sig) +
                             "\n");
        const std::vector<pid_t> started = compilers();
        EXPECT_EQ(started.size(), 3u);
        for (const pid_t pid : started) {
            EXPECT_TRUE(wait_for([&] { return !running(pid); })) << "left running: pid " << pid;
        }
        EXPECT_TRUE(in_session(session()).empty()) << "left running: " << joined(in_session(session()));
    }
}

}  // namespace
