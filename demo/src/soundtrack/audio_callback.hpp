#pragma once

#include <cstdio>
#include <cstdlib>
#include <span>

#include "audio/output_stream.hpp"
#include "soundtrack/block_queue.hpp"
#include "soundtrack/engine_status.hpp"

namespace demo {

// The state the audio stream owns: the music engine, with its samples and
// score already in it, and what is left of the last block it rendered.
template <class Engine>
struct AudioModelOf {
    Engine engine;
    BlockQueue queue;
};

// The samples of one rendered block, whether it is a range of floats or a
// record that holds one.
template <class Block>
std::span<const float> block_samples(const Block& block) {
    if constexpr (requires { block.samples; }) {
        return block_samples(block.samples);
    } else {
        return std::span<const float>(block);
    }
}

// The stream's render function. For each frame: when the queue is empty the
// engine renders one block (render_block, found next to the engine's type),
// its status is printed when it has something to report and its channel 0
// fills the queue; then the oldest queued sample goes to every channel of
// the frame. So the engine renders exactly one block per 128 frames written,
// whatever the buffer size, and a buffer that ends inside a block leaves the
// rest of it queued for the next call.
template <class Engine>
void fill_audio_buffer(AudioModelOf<Engine>& model, audio::OutputBuffer buffer) {
    const unsigned channels = buffer.channels;
    const std::size_t frames = buffer.frames();
    for (std::size_t frame = 0; frame < frames; ++frame) {
        if (model.queue.empty()) {
            const auto& [blocks, status] = render_block(model.engine, {});
            print_engine_status(status_bytes(status));
            if (std::size(blocks) == 0) {
                // The output node always has two channels.
                std::fputs("the music engine returned no output blocks\n", stderr);
                std::abort();
            }
            model.queue.refill(block_samples(blocks[0]));
        }
        const float sample = model.queue.empty() ? 0.0f : model.queue.pop();
        for (unsigned c = 0; c < channels; ++c) {
            buffer.samples[frame * channels + c] = sample;
        }
    }
}

}  // namespace demo
