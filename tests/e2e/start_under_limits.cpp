// The program under limits a newcomer may run it with: an address-space
// limit (ulimit -v) around each threshold it has, and a limit on the
// threads of its user (ulimit -u). Whatever the limit, it plays (status 0,
// at most the one "audio memory:" line) or stops with one line and status 1
// that nothing before said it plays on; never a signal or an uncaught
// exception. Each case runs until a second of sound went through the device
// (then SIGTERM, which the program quits on with 0) or the program ends.
//
// The device is a file plugin writing into a FIFO that this test reads: no
// shell is forked for it, so that under the thread limit no line but the
// program's own is printed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A user that owns no process here, for the thread limit (which counts every
// process and thread of the user and binds no root process).
constexpr uid_t kLimitedUser = 4545;

std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct Outcome {
    int status = -1;  // 128 + the signal when one ended it; -1 when hung
    std::string err;
};

class StartUnderLimits : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zen-limits-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        fs::permissions(dir_, fs::perms::all, fs::perm_options::replace);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The program under `limit` (prlimit's option, such as "--as=..."), as
    // `user` when not zero.
    Outcome run(const std::string& limit, uid_t user = 0) {
        const fs::path fifo = dir_ / "sound.fifo";
        fs::remove(fifo);
        EXPECT_EQ(mkfifo(fifo.c_str(), 0666), 0);
        chmod(fifo.c_str(), 0666);
        const fs::path home = dir_ / "home";
        fs::create_directories(home);
        const std::string device =
            "{ type plug slave { pcm { type file slave.pcm { type null } file \"" +
            fifo.string() + "\" format raw } format FLOAT_LE channels 2 rate 44100 } }";
        const std::string alsa = "ALSA_CONFIG_PATH=$(ALSA_CONFIG_PATH= bash '" +
                                 std::string(ZEN_SOURCE_DIR) +
                                 "/scripts/alsa-default-device' '" + dir_.string() + "' '" +
                                 device + "')";
        const fs::path pid_file = dir_ / "pid";
        const fs::path err = dir_ / "err";
        fs::remove(pid_file);
        if (user != 0) {
            for (const fs::path& p : {home, dir_}) chown(p.c_str(), user, user);
        }
        const std::string as_user =
            user == 0 ? "" : "setpriv --reuid=" + std::to_string(user) + " --regid=" +
                                 std::to_string(user) + " --clear-groups ";
        // No session bus to look up (its "autolaunch" would start a daemon).
        const std::string command =
            alsa + "; export ALSA_CONFIG_PATH; cd '" + dir_.string() + "' && exec " + as_user +
            "env HOME='" + home.string() + "' TMPDIR='" + dir_.string() +
            "' DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/zen-no-session-bus '" +
            ZEN_VIRTUAL_DISPLAY + "' 640x360x24 sh -c 'echo $$ >\"" + pid_file.string() +
            "\"; exec prlimit " + limit + " -- \"" + ZEN_PROGRAM + "\"' >/dev/null 2>'" +
            err.string() + "'";
        const pid_t launcher = fork();
        if (launcher == 0) {
            setpgid(0, 0);
            execl("/bin/bash", "bash", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // The reader: a second of sound, then the program is asked to quit.
        // The device is opened and closed again before the stream opens it
        // for good, so the FIFO is read from each opening to its close.
        std::atomic<bool> heard{false};
        std::atomic<bool> done{false};
        std::thread reader([&] {
            std::size_t bytes = 0;
            while (!done) {
                const int fd = open(fifo.c_str(), O_RDONLY);
                if (fd < 0) return;
                char chunk[65536];
                for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) {
                    bytes += static_cast<std::size_t>(n);
                    if (bytes >= 352800) heard = true;
                }
                close(fd);
            }
        });
        Outcome outcome;
        int status = 0;
        bool asked = false;
        for (int i = 0; i < 12000; ++i) {  // bounded only against a hung run
            if (waitpid(launcher, &status, WNOHANG) == launcher) {
                outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (heard && !asked) {
                kill(std::stoi(read_file(pid_file)), SIGTERM);
                asked = true;
            }
            std::this_thread::sleep_for(10ms);
        }
        if (outcome.status == -1) {
            kill(-launcher, SIGKILL);
            waitpid(launcher, nullptr, 0);
        }
        // A reader waiting for a writer that comes no more.
        done = true;
        const int unblock = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (unblock >= 0) close(unblock);
        reader.join();
        outcome.err = read_file(err);
        return outcome;
    }

    // Status 0 with at most the "audio memory:" line, or status 1 with one
    // line that does not say the music plays on.
    static void expect_played_or_one_line(const Outcome& outcome) {
        ASSERT_GE(outcome.status, 0) << "hung";
        EXPECT_LT(outcome.status, 128) << "ended by signal " << outcome.status - 128 << ":\n"
                                       << outcome.err;
        EXPECT_TRUE(outcome.status == 0 || outcome.status == 1) << outcome.status;
        const std::size_t lines =
            static_cast<std::size_t>(std::count(outcome.err.begin(), outcome.err.end(), '\n'));
        if (outcome.status == 0) {
            EXPECT_LE(lines, 1u) << outcome.err;
            if (lines == 1) {
                EXPECT_TRUE(outcome.err.starts_with("audio memory: ")) << outcome.err;
            }
        } else {
            EXPECT_EQ(lines, 1u) << outcome.err;
            EXPECT_EQ(outcome.err.find("plays on"), std::string::npos) << outcome.err;
            // A step of the start-up that says what stopped it, not a bare
            // reason from a thread nobody expected to fail.
            bool names_its_step = false;
            for (const char* step : {"cannot start: ", "cannot build app window: ",
                                     "No audio output devices?", "cannot make audio output stream: ",
                                     "cannot play audio stream: "}) {
                names_its_step = names_its_step || outcome.err.starts_with(step);
            }
            EXPECT_TRUE(names_its_step) << outcome.err;
        }
    }

    fs::path dir_;
};

TEST_F(StartUnderLimits, AnAddressSpaceLimitPlaysOrStopsWithOneLine) {
#ifdef ZEN_SANITIZED
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address-space limit";
#endif
    // MB of ulimit -v: here 520 stops at once (too little room for the
    // renderer), 530 is the least that plays (without reservations), the
    // heap's arena grows from 600, the rings' reservation from 900, and
    // 1400 has all of both.
    for (const int megabytes : {100, 400, 520, 530, 560, 600, 640, 900, 1100, 1400}) {
        SCOPED_TRACE(std::to_string(megabytes) + " MB");
        const Outcome outcome = run("--as=" + std::to_string(megabytes * 1024LL * 1024));
        expect_played_or_one_line(outcome);
        std::printf("ulimit -v %d KB: status %d, %s", megabytes * 1024, outcome.status,
                    outcome.err.empty() ? "nothing printed\n" : outcome.err.c_str());
    }
    EXPECT_EQ(run("--as=" + std::to_string(100LL << 20)).status, 1);
    const Outcome whole = run("--as=" + std::to_string(4000LL << 20));
    EXPECT_EQ(whole.status, 0);
    EXPECT_EQ(whole.err, "");
}

TEST_F(StartUnderLimits, AThreadLimitPlaysOrStopsWithOneLine) {
#ifdef ZEN_SANITIZED
    GTEST_SKIP() << "a sanitizer's own lines and exit status at a failure are not the program's";
#endif
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the program as a user of its own";
    // Threads and processes of the user (the virtual display, its X server and
    // the program, whose renderer starts one per core): here up to 19 the
    // reclaimer's helper cannot start (done without) and then neither can the
    // audio thread, 20 and 21 leave no thread for the sound, from 22 it plays.
    for (const int threads : {8, 16, 19, 20, 21, 22, 30}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const Outcome outcome = run("--nproc=" + std::to_string(threads), kLimitedUser);
        expect_played_or_one_line(outcome);
        std::printf("ulimit -u %d: status %d, %s", threads, outcome.status,
                    outcome.err.empty() ? "nothing printed\n" : outcome.err.c_str());
    }
}

}  // namespace
