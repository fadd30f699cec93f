#pragma once

#include <cstdint>
#include <span>

namespace synthesis {

// A recorded sample as the sample table holds it. The host owns the data and
// keeps it alive and unchanged for as long as anything holds an entry, so an
// entry is only a view: copying one copies the view, never the samples.
//
// Two-channel data is channel-major: all frames of the first channel, then
// all frames of the second.
struct SampleEntry {
    std::span<const float> samples;
    std::uint64_t channels = 1;
    std::uint64_t sample_rate = 44100;

    // Frames per channel (L / C); 0 for an entry without channels.
    std::uint64_t frames() const { return channels == 0 ? 0 : samples.size() / channels; }
};

}  // namespace synthesis
