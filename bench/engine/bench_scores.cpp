/*
 * Produces the benchmark scores as text. The demo score is read from ZEN_SCORE_PATH, and variants
 * are made either by replacing an exact piece of it or by appending generated chains. Because
 * replaced throws when the piece is absent, an edit to the demo score that breaks a variant fails
 * at once.
 */
#include "bench_scores.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace engine_bench {
namespace {

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    // Only the first occurrence is replaced.
    const std::size_t at = text.find(from);
    if (at == std::string::npos) throw std::runtime_error("the demo score has no " + from);
    return text.replace(at, from.size(), to);
}

// This must match the demo score's output line character for character, or demo_score_with_sines
// throws.
constexpr const char* kOutputLine =
    "o: mix ~load ~boing ~music ~noiz ~spaceduu ~endingduu >> mul 2.0";

}  // namespace

std::string demo_score() {
    std::ifstream in(ZEN_SCORE_PATH, std::ios::binary);
    std::ostringstream text;
    // A file that cannot be opened yields an empty string here rather than an error.
    text << in.rdbuf();
    return text.str();
}

std::string demo_score_with_longer_ending() {
    return replaced(demo_score(), "plate 0.25 >> delayms 51000", "plate 0.25 >> delayms 51001");
}

std::string demo_score_with_sines(int chains) {
    std::ostringstream lines;
    std::ostringstream mix;
    for (int n = 0; n < chains; ++n) {
        // For n = 2 the line reads "~c2: sin 116.25 >> mul 0.001": the frequency's whole part is
        // 110 + 3n, and ".25" is appended to it.
        lines << "~c" << n << ": sin " << 110 + 3 * n << ".25 >> mul 0.001\n";
        mix << " ~c" << n;
    }
    std::string score = replaced(
        demo_score(), kOutputLine,
        "o: mix ~load ~boing ~music ~noiz ~spaceduu ~endingduu" + mix.str() + " >> mul 2.0");
    // The new chain lines come after the whole demo score.
    return score + "\n" + lines.str();
}

std::string voices_into_plate(int chains) {
    std::ostringstream score;
    for (int n = 0; n < chains; ++n) {
        // Roots cycle through 36 to 59. For example, n = 25 gives "seq 37 44 _ 49" and "lpf 650.0
        // 1.0".
        const int root = 36 + n % 24;
        score << "~v" << n << ": seq " << root << " " << root + 7 << " _ " << root + 12
              << " >> sawsynth 0.01 0.3 >> lpf " << 400 + 10 * n << ".0 1.0 >> mul 0.005\n";
    }
    score << "o: mix ~v.. >> plate 0.2\n";
    return score.str();
}

}  // namespace engine_bench
