// Takes the end-to-end run's screenshots at times of the programme's own
// clock, which starts with its first frame, not with its launch (a busy
// machine delays that frame by seconds):
//
//     e2e_screen_recorder <out dir> <launch time> <seconds...>
//
// <launch time> is the program's start in seconds of CLOCK_REALTIME (as
// `date +%s.%N` prints it). The recorder grabs the screen of $DISPLAY every
// few milliseconds until something on it is not black: that moment is the
// programme's time 0. It writes first_frame.txt,
//     first_frame_seconds <after launch> error_seconds <half the span>
// where the frame appeared between the last black grab's request and the
// first lit grab's reply, and its middle is taken. Then it grabs the screen
// at each of <seconds> after that moment, each into shot-<s>.ppm, adding
// "<s> <taken> shot-<s>.ppm" to shots.txt (taken: seconds after time 0 at
// the middle of its grab). It runs until it has taken them all or is killed.
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(5);

double realtime_now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Masks {
    std::uint32_t red = 0, green = 0, blue = 0;
};

// The byte of a pixel under one mask, scaled to 0..255.
std::uint8_t channel(std::uint32_t pixel, std::uint32_t mask) {
    if (mask == 0) return 0;
    const int shift = __builtin_ctz(mask);
    const std::uint32_t max = mask >> shift;
    return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255u / max);
}

struct Grab {
    double requested = 0, answered = 0;  // CLOCK_REALTIME seconds
    std::vector<std::uint32_t> pixels;   // rows from the top
};

class Screen {
public:
    bool open() {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_)) return false;
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        for (auto depths = xcb_screen_allowed_depths_iterator(screen_); depths.rem;
             xcb_depth_next(&depths)) {
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
                 xcb_visualtype_next(&visuals)) {
                if (visuals.data->visual_id == screen_->root_visual) {
                    masks_ = {visuals.data->red_mask, visuals.data->green_mask,
                              visuals.data->blue_mask};
                }
            }
        }
        // Pixels of 24 or 32 bits in 32-bit units, as Xvfb's -screen WxHx24 has them.
        for (auto formats = xcb_setup_pixmap_formats_iterator(xcb_get_setup(connection_));
             formats.rem; xcb_format_next(&formats)) {
            if (formats.data->depth == screen_->root_depth) bits_ = formats.data->bits_per_pixel;
        }
        return bits_ == 32 && masks_.red != 0;
    }
    ~Screen() {
        if (connection_ != nullptr) xcb_disconnect(connection_);
    }

    std::uint16_t width() const { return screen_->width_in_pixels; }
    std::uint16_t height() const { return screen_->height_in_pixels; }
    const Masks& masks() const { return masks_; }

    bool grab(Grab& out) {
        out.requested = realtime_now();
        const xcb_get_image_cookie_t cookie = xcb_get_image(
            connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root, 0, 0, width(), height(), ~0u);
        std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(
            xcb_get_image_reply(connection_, cookie, nullptr), &std::free);
        out.answered = realtime_now();
        if (!reply) return false;
        const std::size_t count = static_cast<std::size_t>(width()) * height();
        if (static_cast<std::size_t>(xcb_get_image_data_length(reply.get())) < count * 4) {
            return false;
        }
        out.pixels.resize(count);
        std::memcpy(out.pixels.data(), xcb_get_image_data(reply.get()), count * 4);
        return true;
    }

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    Masks masks_;
    int bits_ = 0;
};

bool lit(const Grab& grab, const Masks& m) {
    const std::uint32_t colour = m.red | m.green | m.blue;
    return std::any_of(grab.pixels.begin(), grab.pixels.end(),
                       [colour](std::uint32_t p) { return (p & colour) != 0; });
}

// Binary PPM, written beside and renamed into place so that a reader never
// sees half a file.
bool write_ppm(const std::string& path, const Grab& grab, const Screen& screen) {
    const std::string partial = path + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << "P6\n" << screen.width() << ' ' << screen.height() << "\n255\n";
        std::vector<char> row(static_cast<std::size_t>(screen.width()) * 3);
        const Masks& m = screen.masks();
        for (std::size_t y = 0; y < screen.height(); ++y) {
            for (std::size_t x = 0; x < screen.width(); ++x) {
                const std::uint32_t p = grab.pixels[y * screen.width() + x];
                row[x * 3] = static_cast<char>(channel(p, m.red));
                row[x * 3 + 1] = static_cast<char>(channel(p, m.green));
                row[x * 3 + 2] = static_cast<char>(channel(p, m.blue));
            }
            out.write(row.data(), static_cast<std::streamsize>(row.size()));
        }
        if (!out) return false;
    }
    return std::rename(partial.c_str(), path.c_str()) == 0;
}

void sleep_until_realtime(double when) {
    const double wait = when - realtime_now();
    if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <out dir> <launch time> <seconds...>\n", argv[0]);
        return 2;
    }
    const std::string out = argv[1];
    const double launch = std::strtod(argv[2], nullptr);
    Screen screen;
    if (!screen.open()) {
        std::fprintf(stderr, "screen recorder: cannot read the screen of $DISPLAY\n");
        return 1;
    }

    Grab previous, current;
    if (!screen.grab(previous)) return 1;
    while (!lit(previous, screen.masks())) {
        std::this_thread::sleep_for(kPollInterval);
        if (!screen.grab(current)) return 1;
        if (lit(current, screen.masks())) break;
        std::swap(previous, current);
    }
    // Lit at the very first grab: the frame came at some time before it.
    const double earliest = current.pixels.empty() ? launch : previous.requested;
    const double latest = current.pixels.empty() ? previous.answered : current.answered;
    const double zero = (earliest + latest) / 2.0;
    {
        std::ofstream first(out + "/first_frame.txt");
        char line[128];
        std::snprintf(line, sizeof line, "first_frame_seconds %.4f error_seconds %.4f\n",
                      zero - launch, (latest - earliest) / 2.0);
        first << line;
    }

    std::ofstream list(out + "/shots.txt", std::ios::app);
    Grab shot;
    for (int i = 3; i < argc; ++i) {
        const std::string name = argv[i];
        sleep_until_realtime(zero + std::strtod(name.c_str(), nullptr));
        if (!screen.grab(shot)) return 1;
        const std::string file = "shot-" + name + ".ppm";
        if (!write_ppm(out + "/" + file, shot, screen)) return 1;
        char line[160];
        std::snprintf(line, sizeof line, "%s %.3f %s\n", name.c_str(),
                      (shot.requested + shot.answered) / 2.0 - zero, file.c_str());
        list << line << std::flush;
    }
    return 0;
}
