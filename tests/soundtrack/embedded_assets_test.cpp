/*
 * Holds demo::embedded_samples and demo::embedded_score against the files under ZEN_ASSETS_DIR.
 * Each sample entry must equal its file byte for byte and carry a plain 44-byte little-endian WAV
 * header. The score must equal the committed text, split into 44 lines that each end in a line
 * feed and hold only ASCII. u32, u16 and tag read header fields at byte offsets.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "soundtrack/embedded_samples.hpp"

namespace {

// Reads the whole file in binary; a missing file yields an empty string, which then fails the size
// comparison.
std::string read_file(const std::string& name) {
    std::ifstream in(std::string(ZEN_ASSETS_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::uint32_t u32(assets::Bytes b, std::size_t at) {
    // Little-endian; the top byte is widened to uint32 before its shift by 24, so that shift is
    // never done on a promoted int.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t u16(assets::Bytes b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
std::string tag(assets::Bytes b, std::size_t at) {
    return {reinterpret_cast<const char*>(b.data() + at), 4};
}

// Expected table name, asset file name, total WAV size in bytes and mono frame count.
struct Row {
    const char* name;
    const char* file;
    std::size_t bytes;
    std::size_t frames;
};

// Eleven rows with \dum1 at both 0 and 3; each size is 44 header bytes plus 2 bytes a frame, as in
// 44 + 2 * 18645 = 37334.
const Row rows[] = {
    {"\\dum1", "dum1.wav", 37334, 18645},
    {"\\dn", "dn.wav", 33532, 16744},
    {"\\dum", "dum.wav", 44058, 22007},
    {"\\dum1", "dum1.wav", 37334, 18645},
    {"\\dumdidum", "dumdidum.wav", 737052, 368504},
    {"\\dumm", "dumm.wav", 41946, 20951},
    {"\\dunn", "dunn.wav", 45876, 22916},
    {"\\duvum", "duvum.wav", 36772, 18364},
    {"\\gynn", "gynn.wav", 51934, 25945},
    {"\\ndom", "ndom.wav", 38454, 19205},
    {"\\tumm", "tumm.wav", 35112, 17534},
};

// Each row is the committed file, byte for byte, with the plain 44-byte
// header of 16-bit mono PCM at 44100 Hz and the size the table gives.
TEST(EmbeddedSamples, AreTheCommittedRecordingsWithPlainHeaders) {
    const auto table = demo::embedded_samples();
    ASSERT_EQ(table.size(), std::size(rows));
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Row& row = rows[i];
        const auto wav = table[i].wav;
        SCOPED_TRACE(row.name);
        EXPECT_EQ(table[i].name, row.name);
        ASSERT_EQ(wav.size(), row.bytes);
        const std::string on_disk = read_file(row.file);
        ASSERT_EQ(on_disk.size(), wav.size());
        EXPECT_EQ(std::memcmp(on_disk.data(), wav.data(), wav.size()), 0);

        EXPECT_EQ(tag(wav, 0), "RIFF");
        // The RIFF size leaves out the 8 bytes of its own tag and size field.
        EXPECT_EQ(u32(wav, 4), row.bytes - 8);
        EXPECT_EQ(tag(wav, 8), "WAVE");
        EXPECT_EQ(tag(wav, 12), "fmt ");
        EXPECT_EQ(u32(wav, 16), 16u);
        EXPECT_EQ(u16(wav, 20), 1u);      // PCM
        EXPECT_EQ(u16(wav, 22), 1u);      // mono
        EXPECT_EQ(u32(wav, 24), 44100u);  // rate
        EXPECT_EQ(u32(wav, 28), 88200u);  // byte rate
        EXPECT_EQ(u16(wav, 32), 2u);      // block alignment
        EXPECT_EQ(u16(wav, 34), 16u);     // bits
        EXPECT_EQ(tag(wav, 36), "data");
        // The data chunk holds 2 bytes for each mono 16-bit frame.
        EXPECT_EQ(u32(wav, 40), row.frames * 2);
    }
    // The same pointer, not merely equal bytes: both rows share one embedded copy.
    EXPECT_EQ(table[0].wav.data(), table[3].wav.data()) << "both \\dum1 rows carry one file";
}

TEST(EmbeddedScore, IsTheCommittedScore) {
    const std::string_view score = demo::embedded_score();
    EXPECT_EQ(score.size(), 2072u);
    EXPECT_EQ(score, read_file("score"));

    std::vector<std::string_view> lines;
    // An unterminated last line would make find return npos, stopping the test.
    for (std::size_t start = 0; start < score.size();) {
        const auto end = score.find('\n', start);
        ASSERT_NE(end, std::string_view::npos) << "every line ends in a line feed";
        lines.push_back(score.substr(start, end - start));
        start = end + 1;
    }
    EXPECT_EQ(lines.size(), 44u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE("line " + std::to_string(i + 1));
        EXPECT_EQ(lines[i].find('\t'), std::string_view::npos);
        if (!lines[i].empty()) {
            EXPECT_NE(lines[i].back(), ' ');
        }
        // The cast keeps bytes of 0x80 and above from comparing as negative chars.
        for (char c : lines[i]) EXPECT_LT(static_cast<unsigned char>(c), 0x80u);
    }
    EXPECT_EQ(lines.back(), "o: mix ~load ~boing ~music ~noiz ~spaceduu ~endingduu >> mul 2.0");
}

}  // namespace
