#pragma once

// Drives one compound node block by block as the graph processor would: a
// source whose channel 0 the test writes frame by frame, the node's NodeInputs
// built from it, and the node's two output channels collected into vectors.
// Inner nodes can be recorded the same way after each block.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "synthesis/context.hpp"
#include "synthesis/node/compound/compound_node.hpp"
#include "synthesis/node_inputs.hpp"
#include "synthesis/sample_block.hpp"
#include "synthesis/synth_node.hpp"

namespace nodes3_test {

using synthesis::kBlockFrames;
using synthesis::NodeMessage;
using synthesis::SampleBlock;

inline constexpr std::uint64_t kRate = 44100;

// A signal as a function of the frame number since the rig began.
using Signal = std::function<float(std::uint64_t frame)>;

inline Signal silence() {
    return [](std::uint64_t) { return 0.0f; };
}
// Single-sample triggers: value at the given frames, 0 elsewhere.
inline Signal triggers(std::vector<std::pair<std::uint64_t, float>> hits) {
    return [hits](std::uint64_t frame) {
        for (const auto& [at, value] : hits) {
            if (at == frame) return value;
        }
        return 0.0f;
    };
}
// A busy, deterministic signal in [-1, 1]: nonzero on nearly every frame.
inline Signal wobble() {
    return [](std::uint64_t frame) {
        return static_cast<float>(static_cast<int>(frame * 2654435761u % 2001u) - 1000) / 1000.0f;
    };
}

struct Channels {
    std::vector<float> left, right;
};

class Rig {
public:
    // The node under test gets `source` pushed onto its input list unless
    // `connect` is false (the test then sets the list itself).
    explicit Rig(synthesis::SynthNode& node, std::uint64_t source = 7, bool connect = true)
        : node_(node), source_(source) {
        if (connect) node_.receive_message(NodeMessage::InputPush{source});
    }

    // Renders `blocks` blocks with the source playing `signal`; `sources`
    // other than 1 puts that many entries into NodeInputs (0: none).
    void run(std::size_t blocks, const Signal& signal, std::size_t sources = 1) {
        for (std::size_t b = 0; b < blocks; ++b) {
            for (std::size_t i = 0; i < kBlockFrames; ++i) trigger_[0][i] = signal(frame_ + i);
            inputs_.clear();
            for (std::size_t s = 0; s < sources; ++s) {
                inputs_.insert_or_assign(synthesis::NodeInput{trigger_, source_ + s});
            }
            node_.process_block(inputs_, outputs);
            out.left.insert(out.left.end(), outputs[0].begin(), outputs[0].end());
            out.right.insert(out.right.end(), outputs[1].begin(), outputs[1].end());
            for (auto& [index, record] : recorded_) {
                const SampleBlock& block = inner_->slot(index)->outputs[0];
                record.insert(record.end(), block.begin(), block.end());
            }
            frame_ += kBlockFrames;
        }
    }

    // Records channel 0 of inner node `index` after every block from now on.
    void record(synthesis::SynthContext& inner, std::uint32_t index) {
        inner_ = &inner;
        recorded_.push_back({index, std::vector<float>(frame_, 0.0f)});
    }
    const std::vector<float>& recorded(std::uint32_t index) const {
        for (const auto& [i, record] : recorded_) {
            if (i == index) return record;
        }
        static const std::vector<float> none;
        return none;
    }

    std::uint64_t frame() const { return frame_; }

    std::vector<SampleBlock> outputs = std::vector<SampleBlock>(2, SampleBlock{});
    Channels out;

private:
    synthesis::SynthNode& node_;
    std::uint64_t source_;
    std::uint64_t frame_ = 0;
    std::vector<SampleBlock> trigger_ = std::vector<SampleBlock>(1, SampleBlock{});
    synthesis::NodeInputs inputs_;
    synthesis::SynthContext* inner_ = nullptr;
    std::vector<std::pair<std::uint32_t, std::vector<float>>> recorded_;
};

// The last frame in [from, samples.size()) whose sample is not 0; -1 when all are.
inline long last_sounding(const std::vector<float>& samples, std::size_t from = 0) {
    for (std::size_t i = samples.size(); i > from; --i) {
        if (samples[i - 1] != 0.0f) return static_cast<long>(i - 1);
    }
    return -1;
}

// The first frame whose sample is not 0; -1 when all are.
inline long first_sounding(const std::vector<float>& samples) {
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] != 0.0f) return static_cast<long>(i);
    }
    return -1;
}

inline float peak(const std::vector<float>& samples, std::size_t from, std::size_t to) {
    float p = 0.0f;
    for (std::size_t i = from; i < to && i < samples.size(); ++i)
        p = std::fmax(p, std::fabs(samples[i]));
    return p;
}

inline double rms(const std::vector<float>& samples, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(to - from));
}

}  // namespace nodes3_test
