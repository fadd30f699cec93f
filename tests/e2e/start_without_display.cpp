// The program started where no one could see its window: a text console, a
// remote shell without X forwarding, a DISPLAY or WAYLAND_DISPLAY where
// nothing answers. It must stop at once with a failure status and the one
// line "cannot build app window: <why>" on standard error, instead of playing
// the programme on an invisible offscreen window. Each case starts the real
// program with only the environment it lists, so nothing of the caller's
// desktop leaks in; none needs the fixture run.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "e2e/alsa_default_device.hpp"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A display number at which no X server runs here.
std::string free_x_display() {
    for (int n = 4242;; ++n) {
        const std::string number = std::to_string(n);
        if (!fs::exists("/tmp/.X11-unix/X" + number) && !fs::exists("/tmp/.X" + number + "-lock")) {
            return ":" + number;
        }
    }
}

class StartWithoutDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zen-no-display-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        // Should the program get past its window, it stops at the sound
        // device instead of sounding on this machine's card for 71 s.
        fs::create_directories(dir_ / "home");
        alsa_ = e2e::alsa_default_device(dir_, "{ type hw card 97 }");
        ASSERT_FALSE(alsa_.empty());
        fs::create_directories(dir_ / "runtime");
        fs::permissions(dir_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    }
    void TearDown() override { fs::remove_all(dir_); }

    struct Outcome {
        int status = -1;  // the exit status, -1 when it did not exit
        std::string out, err;
    };

    // The program with exactly these variables besides PATH and HOME.
    Outcome start(const std::vector<std::string>& variables) {
        std::string command =
            "env -i PATH=/usr/bin:/bin HOME='" + home() + "' ALSA_CONFIG_PATH='" + alsa_ + "'";
        for (const std::string& v : variables) command += " '" + v + "'";
        return run(command + " '" + std::string(ZEN_PROGRAM) + "'");
    }

    // A shell command with its output kept; after a minute it counts as hung
    // and is killed (in the test's process group, with what it started).
    Outcome run(const std::string& command) {
        const std::string full = "timeout --foreground -s KILL 60 " + command + " >'" +
                                 (dir_ / "out").string() + "' 2>'" + (dir_ / "err").string() + "'";
        const int raw = std::system(full.c_str());
        Outcome outcome;
        if (WIFEXITED(raw)) outcome.status = WEXITSTATUS(raw);
        outcome.out = read_file(dir_ / "out");
        outcome.err = read_file(dir_ / "err");
        return outcome;
    }

    // A failure status at once, nothing on stdout and on stderr exactly one
    // line, "cannot build app window: ...", that names each of `says`.
    static void expect_one_line_failure(const Outcome& outcome,
                                        const std::vector<std::string>& says) {
        EXPECT_GT(outcome.status, 0);
        EXPECT_NE(outcome.status, 137) << "it did not stop at once";
        EXPECT_EQ(outcome.out, "");
        const std::string prefix = "cannot build app window: ";
        EXPECT_TRUE(outcome.err.starts_with(prefix)) << outcome.err;
        ASSERT_FALSE(outcome.err.empty());
        EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << "not one line:\n"
                                                                  << outcome.err;
        for (const std::string& word : says) {
            EXPECT_NE(outcome.err.find(word, prefix.size()), std::string::npos)
                << "no " << word << " in: " << outcome.err;
        }
    }

    // What the program itself wrote to stderr where a wrapper around it
    // (the virtual display) writes lines of its own to the outer stderr.
    std::string program_err_path() const { return (dir_ / "program-err").string(); }
    std::string program_err() const { return read_file(dir_ / "program-err"); }

    std::string runtime_dir() const { return (dir_ / "runtime").string(); }
    // The program's sound device: one that cannot be opened.
    std::string alsa_variable() const { return "ALSA_CONFIG_PATH=" + alsa_; }
    std::string home() const { return (dir_ / "home").string(); }

private:
    fs::path dir_;
    std::string alsa_;
};

TEST_F(StartWithoutDisplay, StopsAtOnceWithOneLineNamingWhy) {
    const std::string x = free_x_display();
    const std::string runtime = "XDG_RUNTIME_DIR=" + runtime_dir();
    struct Case {
        const char* what;
        std::vector<std::string> variables;
        std::vector<std::string> says;  // the line names these
    };
    const Case cases[] = {
        {"no display at all", {}, {"DISPLAY is not set", "WAYLAND_DISPLAY is not set"}},
        {"no display, a runtime directory", {runtime}, {"DISPLAY is not set"}},
        {"DISPLAY where no X server runs", {"DISPLAY=" + x}, {"\"" + x + "\""}},
        {"DISPLAY that names no display", {"DISPLAY=nonsense"}, {"\"nonsense\""}},
        {"WAYLAND_DISPLAY where no compositor runs",
         {"WAYLAND_DISPLAY=zen-nothing", runtime},
         {"\"zen-nothing\""}},
        // libwayland's complaint comes inside our line, not before it.
        {"WAYLAND_DISPLAY without a runtime directory",
         {"WAYLAND_DISPLAY=wayland-0"},
         {"\"wayland-0\"", "XDG_RUNTIME_DIR"}},
        {"both named, neither answers",
         {"DISPLAY=" + x, "WAYLAND_DISPLAY=wayland-0"},
         {"\"" + x + "\"", "\"wayland-0\""}},
        // A driver asked for by name is SDL's to find, and fails alike.
        {"the Wayland driver by name without a runtime directory",
         {"SDL_VIDEODRIVER=wayland"},
         {"wayland", "XDG_RUNTIME_DIR"}},
        {"the X11 driver by name without DISPLAY", {"SDL_VIDEODRIVER=x11"}, {"x11"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_one_line_failure(start(c.variables), c.says);
    }
}

// An X server that refuses us (DISPLAY kept but not its authority file, as
// after su): libxcb's copy of the server's reason comes inside our line.
TEST_F(StartWithoutDisplay, AnXServerThatRefusesUsGivesOneLine) {
    if (!ZEN_HAVE_XVFB) GTEST_SKIP() << "no Xvfb";
    // The launcher's own complaints (a server that would not start, say) are
    // not the program's.
    Outcome outcome =
        run("'" + std::string(ZEN_VIRTUAL_DISPLAY) +
            "' 64x64x24 sh -c 'exec env -i PATH=/usr/bin:/bin " + alsa_variable() +
            " HOME=\"$0\" DISPLAY=\"$DISPLAY\" \"$1\" 2>\"$2\"' '" +
            home() + "' '" + std::string(ZEN_PROGRAM) + "' '" + program_err_path() + "'");
    outcome.err = program_err();
    expect_one_line_failure(outcome, {"at DISPLAY \":", "uthoriz"});
}

// A Wayland compositor that lacks what SDL's Wayland driver needs (a seat, as
// on a headless or kiosk compositor without input devices; a shell for
// desktop windows): SDL would die by SIGSEGV there, or show a window that
// never appears. The line names what is missing.
TEST_F(StartWithoutDisplay, AWaylandCompositorWithoutASeatGivesOneLine) {
    if (std::string(ZEN_WAYLAND_COMPOSITOR).empty()) GTEST_SKIP() << "no weston";
    struct Case {
        const char* what;
        const char* options;  // weston's
        std::vector<std::string> says, not_says;
    };
    const Case cases[] = {
        {"no seat",
         "--backend=headless-backend.so --shell=kiosk-shell.so",
         {"DISPLAY is not set", "WAYLAND_DISPLAY \"wayland-zen\" offers no wl_seat"},
         {"xdg_wm_base", "wl_compositor"}},
        {"no seat and no desktop shell",
         "--backend=headless-backend.so --shell=fullscreen-shell.so",
         {"WAYLAND_DISPLAY \"wayland-zen\" offers no xdg_wm_base and no wl_seat"},
         {"wl_compositor"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome outcome =
            run("'" + std::string(ZEN_WAYLAND_COMPOSITOR) + "' " + c.options +
                " -- sh -c 'exec env -i PATH=/usr/bin:/bin HOME=\"$0\" " + alsa_variable() +
                " WAYLAND_DISPLAY=\"$WAYLAND_DISPLAY\" "
                "XDG_RUNTIME_DIR=\"$XDG_RUNTIME_DIR\" \"$1\" 2>\"$2\"' '" +
                home() + "' '" + std::string(ZEN_PROGRAM) + "' '" + program_err_path() + "'");
        outcome.err = program_err();
        expect_one_line_failure(outcome, c.says);
        for (const std::string& word : c.not_says) {
            EXPECT_EQ(outcome.err.find(word), std::string::npos) << word << " in: " << outcome.err;
        }
    }
}

// What a sanitizer build's run needs of the environment the tests set
// (tests/sanitizers/test_environment.cmake): its options and suppressions,
// and the session bus address that keeps libdbus from looking one up. Each
// is passed on only where it is set.
const std::string kept_for_a_sanitizer_build =
    "${ASAN_OPTIONS:+ASAN_OPTIONS=\"$ASAN_OPTIONS\"} "
    "${LSAN_OPTIONS:+LSAN_OPTIONS=\"$LSAN_OPTIONS\"} "
    "${UBSAN_OPTIONS:+UBSAN_OPTIONS=\"$UBSAN_OPTIONS\"} "
    "${DBUS_SESSION_BUS_ADDRESS:+DBUS_SESSION_BUS_ADDRESS=\"$DBUS_SESSION_BUS_ADDRESS\"}";

// Where an X server answers too, the window goes there: the program gets as
// far as the sound device, which this test leaves it without.
TEST_F(StartWithoutDisplay, AWaylandCompositorWithoutASeatLeavesTheWindowToX) {
    if (std::string(ZEN_WAYLAND_COMPOSITOR).empty()) GTEST_SKIP() << "no weston";
    if (!ZEN_HAVE_XVFB) GTEST_SKIP() << "no Xvfb";
    Outcome outcome = run("'" + std::string(ZEN_VIRTUAL_DISPLAY) + "' 64x64x24 '" +
                          std::string(ZEN_WAYLAND_COMPOSITOR) +
                          "' --backend=headless-backend.so --shell=kiosk-shell.so"
                          " -- sh -c 'exec env -i PATH=/usr/bin:/bin HOME=\"$0\" " +
                          alsa_variable() +
                          " DISPLAY=\"$DISPLAY\" XAUTHORITY=\"$XAUTHORITY\" "
                          "WAYLAND_DISPLAY=\"$WAYLAND_DISPLAY\" "
                          "XDG_RUNTIME_DIR=\"$XDG_RUNTIME_DIR\" " +
                          kept_for_a_sanitizer_build + " \"$1\" 2>\"$2\"' '" + home() + "' '" +
                          std::string(ZEN_PROGRAM) + "' '" + program_err_path() + "'");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(program_err(), "No audio output devices?\n");
}

}  // namespace
