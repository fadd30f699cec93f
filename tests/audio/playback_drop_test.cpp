// How the stream drops its device. ALSA's file plugin keeps a copy of the
// sound the device still holds and writes it out on drop. Each case fills the
// device with exactly its buffer, so the whole of that copy is still to write.
#include "playback_drop.hpp"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "alsa_config.hpp"
#include "pcm_setup.hpp"

namespace {

using audio::detail::Unplayed;
using namespace std::chrono_literals;

constexpr unsigned kChannels = 2;
constexpr int kBytesPerFrame = kChannels * sizeof(float);

// Opens the PCM as the stream does (without blocking), with a one-second
// buffer: far more than a pipe holds.
audio::detail::PcmHandle open_device(const char* name, snd_pcm_uframes_t& buffer_frames) {
    auto opened = audio::detail::open_playback(name);
    if (!opened.ok()) return nullptr;
    audio::detail::PcmHandle pcm = std::move(opened.value());
    if (snd_pcm_set_params(pcm.get(), SND_PCM_FORMAT_FLOAT_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                           kChannels, 44100, 0, 1000000) < 0) {
        return nullptr;
    }
    snd_pcm_uframes_t period = 0;
    if (snd_pcm_get_params(pcm.get(), &buffer_frames, &period) < 0) return nullptr;
    return pcm;
}

// Writes exactly one buffer of sound: the device starts, and the file plugin
// has written none of it out yet.
bool fill_device(snd_pcm_t* pcm, snd_pcm_uframes_t frames) {
    const std::vector<float> zeros(frames * kChannels, 0.0f);
    const float* at = zeros.data();
    for (int tries = 0; frames > 0 && tries < 1000; ++tries) {
        const snd_pcm_sframes_t n = snd_pcm_writei(pcm, at, frames);
        if (n == -EAGAIN) continue;
        if (n < 0) return false;
        at += static_cast<std::size_t>(n) * kChannels;
        frames -= static_cast<snd_pcm_uframes_t>(n);
    }
    return frames == 0;
}

TEST(DropPlayback, TheFilePluginsCopyIsWrittenOutOrThrownAway) {
    const struct {
        Unplayed unplayed;
        bool written_out;
    } cases[] = {{Unplayed::WrittenOut, true}, {Unplayed::Discarded, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written_out ? "written out" : "discarded");
        AlsaConfig config(
            "pcm.rec { type file slave.pcm { type null } file \"@DIR@/out.raw\" "
            "format raw }\n");
        snd_pcm_uframes_t buffer = 0;
        auto pcm = open_device("rec", buffer);
        ASSERT_TRUE(pcm);
        ASSERT_TRUE(fill_device(pcm.get(), buffer));
        audio::detail::drop_playback(pcm.get(), c.unplayed);
        pcm.reset();
        const auto size = std::filesystem::file_size(config.path("out.raw"));
        EXPECT_EQ(size, c.written_out ? buffer * kBytesPerFrame : 0u);
    }
}

// The outcomes of a drop into a pipe, as the child's exit status.
enum : int { dropped = 0, setup_failed = 2, never_blocked_nor_done = 3 };

bool in_write(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    std::string number;
    in >> number;
    return number == std::to_string(SYS_write);
}

// A reader that holds the pipe without reading until it is killed; its pid
// lands in a file. Another thread drops the device, and once that thread is
// blocked writing into the full pipe (or has finished) the reader is killed,
// as Ctrl+C ends a pipe's reader while this process quits.
int drop_into_a_pipe_whose_reader_ends(Unplayed unplayed) {
    AlsaConfig config(
        "pcm.rec { type file slave.pcm { type null } "
        "file \"|echo $$ >@DIR@/reader.pid; exec sleep 120 >/dev/null 2>&1\" format raw }\n");
    snd_pcm_uframes_t buffer = 0;
    auto pcm = open_device("rec", buffer);
    if (!pcm || !fill_device(pcm.get(), buffer)) return setup_failed;
    pid_t reader = 0;
    for (int i = 0; i < 20000 && reader <= 0; ++i) {
        std::ifstream(config.path("reader.pid")) >> reader;
        if (reader <= 0) std::this_thread::sleep_for(1ms);
    }
    if (reader <= 0) return setup_failed;

    std::atomic<pid_t> dropper{0};
    std::atomic<bool> done{false};
    std::thread drop([&] {
        dropper = gettid();
        audio::detail::drop_playback(pcm.get(), unplayed);
        done = true;
    });
    bool seen = false;
    for (int i = 0; i < 20000 && !seen; ++i) {
        seen = done || (dropper != 0 && in_write(dropper));
        if (!seen) std::this_thread::sleep_for(1ms);
    }
    kill(reader, SIGKILL);
    drop.join();
    pcm.reset();  // closing waits for the reader to end
    return seen ? dropped : never_blocked_nor_done;
}

// Written out, the copy fills the pipe and the write blocks; the reader's end
// then leaves it part written, and ALSA fails an assertion (SIGABRT).
TEST(DropPlayback, ThrownAwayNothingIsLeftToWriteIntoAPipeWhoseReaderEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(drop_into_a_pipe_whose_reader_ends(Unplayed::Discarded)),
                testing::ExitedWithCode(dropped), "");
}

}  // namespace
