/*
 * Feeds demo::decode_wav files built by hand and broken inputs, then checks
 * demo::decode_embedded_samples. wav16 writes the 44-byte little-endian header that the embedded
 * recordings carry. Each result is a variant holding either the scaled samples or a WavError. The
 * last test also loads the decoded entries into a map, keyed as the engine's table keys them, to
 * show the duplicate name collapsing.
 */
#include "soundtrack/wav_decoder.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "soundtrack/decoded_samples.hpp"

namespace {

// Little-endian: low byte first.
void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(v & 0xFF);
    out.push_back(v >> 8);
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    // The low 16 bits go first.
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
void put_tag(std::vector<std::uint8_t>& out, const char* t) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(t[i]));
}

// A canonical 16-bit PCM file at 44100 Hz.
std::vector<std::uint8_t> wav16(const std::vector<std::int16_t>& samples,
                                std::uint16_t channels = 1) {
    std::vector<std::uint8_t> out;
    const auto data = static_cast<std::uint32_t>(samples.size() * 2);
    put_tag(out, "RIFF");
    // 36 is the 44-byte header minus the 8 bytes of the RIFF tag and size.
    put32(out, 36 + data);
    put_tag(out, "WAVE");
    put_tag(out, "fmt ");
    put32(out, 16);
    put16(out, 1);
    put16(out, channels);
    put32(out, 44100);
    // Bytes per second and block alignment both scale with 2 bytes per sample per channel.
    put32(out, 44100u * 2 * channels);
    put16(out, static_cast<std::uint16_t>(2 * channels));
    put16(out, 16);
    put_tag(out, "data");
    put32(out, data);
    // The cast keeps the two's-complement bits, so -1 is written as 0xFFFF.
    for (auto s : samples) put16(out, static_cast<std::uint16_t>(s));
    return out;
}

TEST(DecodeWav, ScalesSixteenBitSamplesBy32768) {
    const auto file = wav16({-32768, 32767, 0, 1, -1, 16384});
    auto result = demo::decode_wav(file);
    ASSERT_TRUE(std::holds_alternative<std::vector<float>>(result))
        << std::get<demo::WavError>(result).description;
    const auto& s = std::get<std::vector<float>>(result);
    // Each value is sample / 32768: -32768 gives -1, 16384 gives 0.5, and 32767 lands just under
    // 1.
    const std::vector<float> expected = {-1.0f,           32767.0f / 32768.0f, 0.0f,
                                         1.0f / 32768.0f, -1.0f / 32768.0f,    0.5f};
    EXPECT_EQ(s, expected);  // exact: s / 32768 is representable
}

TEST(DecodeWav, ReportsFilesItCannotRead) {
    auto good = wav16({1, 2, 3});
    const std::vector<std::uint8_t> riff = {'R', 'I', 'F', 'F'};  // a header cut short
    // 30 bytes end inside the fmt chunk, before the data chunk starts.
    const std::vector<std::uint8_t> cut(good.begin(), good.begin() + 30);
    const std::vector<std::uint8_t> noise(200, 0xAB);  // not a sound file
    const assets::Bytes cases[] = {
        // Nothing at all, with no data pointer and with one: reading
        // either must not hand memcpy a null pointer (the sanitizers of
        // the fuzz build, which decodes empty files too, would stop).
        assets::Bytes{}, assets::Bytes(good.data(), 0), riff, cut, noise,
    };
    // Each broken input must give a WavError with a non-empty description.
    for (const assets::Bytes bytes : cases) {
        SCOPED_TRACE(bytes.size());
        auto result = demo::decode_wav(bytes);
        ASSERT_TRUE(std::holds_alternative<demo::WavError>(result));
        EXPECT_FALSE(std::get<demo::WavError>(result).description.empty());
    }
}

TEST(DecodeEmbeddedSamples, GivesTenNamesOfMonoEntriesAt44100) {
    auto result = demo::decode_embedded_samples();
    ASSERT_TRUE(std::holds_alternative<std::vector<demo::DecodedSample>>(result))
        << std::get<demo::WavError>(result).description;
    const auto& decoded = std::get<std::vector<demo::DecodedSample>>(result);

    const std::vector<std::pair<std::string, std::size_t>> expected = {
        {"\\dum1", 18645},      {"\\dn", 16744},   {"\\dum", 22007},  {"\\dum1", 18645},
        {"\\dumdidum", 368504}, {"\\dumm", 20951}, {"\\dunn", 22916}, {"\\duvum", 18364},
        {"\\gynn", 25945},      {"\\ndom", 19205}, {"\\tumm", 17534},
    };
    ASSERT_EQ(decoded.size(), expected.size());
    // The map keeps the last entry for a repeated name.
    std::map<std::string, synthesis::SampleEntry> table;  // as the engine's table takes them
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        const auto& d = decoded[i];
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(d.name, expected[i].first);
        EXPECT_EQ(d.entry.samples.size(), expected[i].second);
        EXPECT_EQ(d.entry.channels, 1u);
        EXPECT_EQ(d.entry.sample_rate, 44100u);
        float peak = 0.0f;
        for (float s : d.entry.samples) {
            ASSERT_GE(s, -1.0f);
            // 32767 is the largest 16-bit sample, so no scaled sample reaches 1.
            ASSERT_LT(s, 1.0f);
            peak = std::max(peak, std::abs(s));
        }
        EXPECT_GT(peak, 0.5f) << "every recording is audible";
        table[std::string(d.name)] = d.entry;
    }
    // Eleven entries collapse to ten because \dum1 appears twice.
    EXPECT_EQ(table.size(), 10u);
    EXPECT_EQ(table.at("\\dum1").samples.size(), 18645u);
    EXPECT_EQ(table.at("\\dumdidum").samples.size(), 368504u);
    EXPECT_TRUE(table.count("\\dunn") && table.count("\\gynn"));
}

}  // namespace
