// Plays the part of a sound card for the end-to-end run: reads the FIFO that
// ALSA's file plugin writes (FLOAT_LE, 2 channels, 44100 Hz) no faster than
// 44100 frames a second, so the program sees a device that is paced like a
// real one, and keeps everything it reads in the output file.
//
//     e2e_fifo_reader <fifo> <output> <info>
//
// Runs until SIGTERM or SIGINT, then takes what is still in the FIFO and
// writes <info>: the frames read and when the first of them arrived.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

volatile sig_atomic_t stop_requested = 0;

void on_signal(int) { stop_requested = 1; }

constexpr double kFramesPerSecond = 44100.0;
constexpr long kBytesPerFrame = 8;
// What the "device" may take at once beyond the paced rate: about 93 ms.
constexpr long kHeadroomFrames = 4096;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <fifo> <output> <info>\n", argv[0]);
        return 2;
    }
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    // Non-blocking, so that opening does not wait for a writer that may never come.
    const int fifo = open(argv[1], O_RDONLY | O_NONBLOCK);
    if (fifo < 0) {
        std::perror("open fifo");
        return 1;
    }
    std::FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) {
        std::perror("open output");
        return 1;
    }

    using clock = std::chrono::steady_clock;
    const auto started = clock::now();
    bool have_first = false;
    clock::time_point first{};
    long long bytes = 0;
    std::vector<char> buffer(1 << 16);

    const auto read_some = [&](long long limit) {
        const long long n = read(fifo, buffer.data(),
                                 static_cast<size_t>(std::min<long long>(limit, buffer.size())));
        if (n > 0) {
            if (!have_first) {
                have_first = true;
                first = clock::now();
            }
            std::fwrite(buffer.data(), 1, static_cast<size_t>(n), out);
            bytes += n;
        }
        return n;
    };

    while (!stop_requested) {
        long long allowed = kHeadroomFrames * kBytesPerFrame;
        if (have_first) {
            const double seconds = std::chrono::duration<double>(clock::now() - first).count();
            allowed += static_cast<long long>(seconds * kFramesPerSecond) * kBytesPerFrame;
        }
        if (allowed > bytes) read_some(allowed - bytes);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The program is gone: whatever it left in the pipe is the end of its sound.
    while (read_some(static_cast<long long>(buffer.size())) > 0) {
    }
    std::fclose(out);
    close(fifo);

    std::FILE* info = std::fopen(argv[3], "w");
    if (info != nullptr) {
        std::fprintf(info, "frames %lld\n", bytes / kBytesPerFrame);
        std::fprintf(info, "first_data_seconds %.3f\n",
                     have_first ? std::chrono::duration<double>(first - started).count() : -1.0);
        std::fclose(info);
    }
    return 0;
}
