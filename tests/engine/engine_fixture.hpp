// An engine with a few short test samples, and helpers to drive it block by
// block.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/music_engine.hpp"

namespace engine_test {

using engine::BlockOutput;
using engine::MusicEngine;

inline std::string demo_score() {
    std::ifstream in(ZEN_SCORE_PATH, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The ten sample names of the demo, each a short click followed by a tone, so
// that a sampler playing one is audibly not silent.
inline const std::vector<float>& test_sample() {
    static const std::vector<float> data = [] {
        std::vector<float> samples(4410);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            samples[i] = 0.5f * std::sin(static_cast<float>(i) * 0.0626f);
        }
        return samples;
    }();
    return data;
}

inline const std::vector<std::string>& demo_sample_names() {
    static const std::vector<std::string> names = {
        "\\dum1", "\\duvum", "\\dn", "\\dum", "\\dumm", "\\dumdidum", "\\ndom", "\\tumm",
        "\\smp", "\\hi"};
    return names;
}

class EngineTest : public ::testing::Test {
protected:
    EngineTest() : engine(engine::create_music_engine()) {
        for (const std::string& name : demo_sample_names()) {
            engine.sample_table.insert_or_assign(name, engine::SampleEntry{test_sample(), 1, 44100});
        }
    }

    BlockOutput block() { return engine::render_block(engine, {}); }

    // Sets a score and renders the one block that applies it (updates wait for
    // no bar here).
    engine::EngineStatus apply(std::string_view score) {
        engine.quantise_updates = false;
        engine::set_score(engine, score);
        return block().status;
    }

    // The largest magnitude of channel 0 over the next `blocks` blocks.
    float peak(int blocks) {
        float loudest = 0.0f;
        for (int i = 0; i < blocks; ++i) {
            const BlockOutput out = block();
            for (float s : out.output[0]) loudest = std::max(loudest, std::fabs(s));
        }
        return loudest;
    }

    std::vector<std::uint32_t> nodes_of(const std::string& chain) const {
        const auto found = engine.chain_node_map.find(chain);
        return found == engine.chain_node_map.end() ? std::vector<std::uint32_t>{} : found->second;
    }

    const synthesis::SynthNode* node_object(std::uint32_t index) {
        const synthesis::NodeSlot* slot = engine.synth_context.slot(index);
        return slot == nullptr ? nullptr : slot->node.get();
    }

    MusicEngine engine;
};

}  // namespace engine_test
