// The program's sound output going away under it, as it does when ALSA's
// default device is a pipe into another program (the README's way of running
// without a sound card) and that program ends. Alone, the reader's end is a
// failure: one line and status 1. With Ctrl+C, which signals the whole
// process group (the program and the reader it started), it is a quit:
// status 0 and nothing printed, whichever of the two goes first. A signal
// ending the program (SIGPIPE, status 141) is wrong in both, and so is
// Xlib's "X connection broken" where the same Ctrl+C ends the X server.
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

#include "e2e/alsa_default_device.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

class SoundOutputGone : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zen-output-gone-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        fs::create_directories(dir_ / "home");
    }
    void TearDown() override {
        if (group_ > 0) kill(-group_, SIGKILL);
        if (launcher_ > 0) waitpid(launcher_, nullptr, 0);
        fs::remove_all(dir_);
    }

    // Who a signal to the group reaches besides the program and the reader
    // that ALSA started for it.
    enum class Group {
        ProgramAlone,  // as a job on a desktop: the X server is elsewhere
        WithXServer,   // as a job that starts its own X server (xvfb-run, scripts/run --no-display)
    };

    // Starts the program on a virtual display with a default device that
    // converts to FLOAT_LE stereo 44100 Hz and writes into `| reader`, in a
    // session and process group of its own as a job in a terminal has.
    void start(const std::string& reader, Group group = Group::ProgramAlone) {
        fs::remove(dir_ / "group");
        const std::string alsa = e2e::alsa_default_device(
            dir_, "{ type plug slave { pcm { type file slave.pcm { type null } format raw file \"|" +
                      reader + "\" } format FLOAT_LE channels 2 rate 44100 } }");
        ASSERT_FALSE(alsa.empty());
        const std::string leader = group == Group::ProgramAlone ? "setsid " : "";
        const std::string program = "echo $$ >'" + (dir_ / "group").string() + "'; exec " + leader +
                                    "'" + ZEN_PROGRAM + "' >'" + (dir_ / "out").string() + "' 2>'" +
                                    (dir_ / "err").string() + "'";
        launcher_ = fork();
        ASSERT_GE(launcher_, 0);
        if (launcher_ == 0) {
            if (group == Group::WithXServer) setsid();
            setenv("HOME", (dir_ / "home").c_str(), 1);
            setenv("ALSA_CONFIG_PATH", alsa.c_str(), 1);
            // No session bus to look up (its "autolaunch" would start a daemon).
            setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zen-no-session-bus", 1);
            execl(ZEN_VIRTUAL_DISPLAY, ZEN_VIRTUAL_DISPLAY, "640x360x24", "/bin/sh", "-c",
                  program.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_TRUE(wait_for([&] { return !read_file(dir_ / "group").empty(); }));
        group_ = group == Group::ProgramAlone ? std::stoi(read_file(dir_ / "group")) : launcher_;
    }

    // Waits for `done`, bounded only against a hung program.
    template <class Done>
    static bool wait_for(Done done) {
        for (int i = 0; i < 12000; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(10ms);
        }
        return done();
    }

    // The program's status (the virtual display passes it on, 128 + the
    // signal when one ended it); -1 when it had to be killed as hung.
    int finish() {
        int status = 0;
        const bool ended =
            wait_for([&] { return waitpid(launcher_, &status, WNOHANG) == launcher_; });
        launcher_ = -1;
        if (!ended) return -1;
        group_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    fs::path path(const std::string& name) const { return dir_ / name; }
    pid_t group_leader() const { return group_; }
    std::string out() const { return read_file(dir_ / "out"); }
    std::string err() const { return read_file(dir_ / "err"); }

private:
    fs::path dir_;
    pid_t launcher_ = -1;
    pid_t group_ = -1;
};

TEST_F(SoundOutputGone, AReaderThatEndsStopsTheProgramWithOneLine) {
    // A second of sound, then the reader is gone.
    start("head -c 352800 >/dev/null");
    EXPECT_EQ(finish(), 1);
    EXPECT_EQ(out(), "");
    const std::string printed = err();
    EXPECT_TRUE(printed.starts_with("audio output stopped: ")) << printed;
    ASSERT_FALSE(printed.empty());
    EXPECT_EQ(printed.find('\n'), printed.size() - 1) << "not one line:\n" << printed;
}

TEST_F(SoundOutputGone, CtrlCToTheGroupQuitsWithStatusZero) {
    for (const Group group : {Group::ProgramAlone, Group::WithXServer}) {
        for (const int sig : {SIGINT, SIGTERM}) {
            SCOPED_TRACE(
                std::string(group == Group::ProgramAlone ? "alone, " : "with the X server, ") +
                strsignal(sig));
            // A paced reader, as without a sound card; pv ends at once on either signal.
            start("pv -q -L 352800 >'" + path("sound.raw").string() + "'", group);
            // Signalled once the programme plays: a second of sound has gone through.
            ASSERT_TRUE(wait_for([&] {
                std::error_code ec;
                return fs::file_size(path("sound.raw"), ec) >= 352800 && !ec;
            }));
            ASSERT_EQ(kill(-group_leader(), sig), 0);
            EXPECT_EQ(finish(), 0);
            EXPECT_EQ(out(), "");
            EXPECT_EQ(err(), "");
            fs::remove(path("sound.raw"));
        }
    }
}

}  // namespace
