// The virtual display the e2e tests run on: the command gets a display and
// its status comes back, and nothing started under it outlives it, not the
// server, not what the command left behind, not even when the launcher
// itself is killed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "support/launcher.hpp"

namespace {

namespace fs = std::filesystem;

using e2e::launch::read_file;

// Running, as opposed to ended (gone, or a zombie nobody reaped yet).
bool running(pid_t pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// Ended within `seconds`: a killed process's children get their signal at
// once, but the kernel takes a moment to deliver it.
bool ends_within(pid_t pid, int seconds) {
    for (int tenths = 0; tenths < seconds * 10; ++tenths) {
        if (!running(pid)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return !running(pid);
}

class VirtualDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zen-display-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The launcher's command line for a shell script run on the display.
    std::string launcher(const std::string& script) const {
        return "'" + std::string(ZEN_VIRTUAL_DISPLAY) + "' 64x64x24 sh -c '" + script + "'";
    }

    // A script that notes the display and the server's pid (the launcher's
    // child named Xvfb) in the test's folder.
    std::string note_server() const {
        return "echo $DISPLAY >" + path("display") + "; pgrep -x -P $PPID Xvfb >" + path("server") +
               "; ";
    }
    // The launcher with a command that waits for five minutes, once the
    // command has noted its pid (in "command") and the server's.
    pid_t start_waiting_command() const {
        const pid_t pid = fork();
        if (pid == 0) {
            const std::string script =
                note_server() + "echo $$ >" + path("command") + "; exec sleep 300";
            execl(ZEN_VIRTUAL_DISPLAY, ZEN_VIRTUAL_DISPLAY, "64x64x24", "sh", "-c", script.c_str(),
                  nullptr);
            _exit(127);
        }
        for (int tenths = 0; tenths < 600 && pid_in("command") <= 0; ++tenths) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return pid;
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    pid_t pid_in(const std::string& name) const { return std::atoi(read_file(path(name)).c_str()); }

private:
    fs::path dir_;
};

TEST_F(VirtualDisplay, TheCommandDrawsThereAndItsStatusComesBack) {
    const int raw = std::system(
        launcher(note_server() + "xwd -root -silent >" + path("shot") + " && exit 7").c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 7) << "xwd could not read the display";
    EXPECT_TRUE(read_file(path("display")).starts_with(":"));
    EXPECT_GT(fs::file_size(path("shot")), 64u * 64u);
    EXPECT_GT(pid_in("server"), 0);
    EXPECT_FALSE(running(pid_in("server"))) << "the server outlived the command";
}

TEST_F(VirtualDisplay, WhatTheCommandLeftRunningEndsWithIt) {
    // A child of the command, and one that left the command's session.
    const int raw =
        std::system(launcher(note_server() + "sleep 300 & echo $! >" + path("child") +
                             "; setsid sleep 301 & echo $! >" + path("session") + "; exit 0")
                        .c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 0);
    for (const char* left : {"child", "session", "server"}) {
        SCOPED_TRACE(left);
        ASSERT_GT(pid_in(left), 0);
        EXPECT_FALSE(running(pid_in(left)));
    }
}

TEST_F(VirtualDisplay, AKilledLauncherTakesTheServerAndTheCommandWithIt) {
    const pid_t launcher_pid = start_waiting_command();
    const pid_t command = pid_in("command");
    const pid_t server = pid_in("server");
    kill(launcher_pid, SIGKILL);
    waitpid(launcher_pid, nullptr, 0);
    ASSERT_GT(command, 0) << "the command never started";
    ASSERT_GT(server, 0);
    EXPECT_TRUE(ends_within(command, 10));
    EXPECT_TRUE(ends_within(server, 10));
}

TEST_F(VirtualDisplay, AStopRequestEndsTheCommandAndTheServer) {
    const pid_t launcher_pid = start_waiting_command();
    kill(launcher_pid, SIGTERM);
    int status = 0;
    waitpid(launcher_pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    ASSERT_GT(pid_in("command"), 0);
    EXPECT_FALSE(running(pid_in("command")));
    EXPECT_FALSE(running(pid_in("server")));
}

}  // namespace
