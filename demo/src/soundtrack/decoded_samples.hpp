#pragma once

#include <string_view>
#include <variant>
#include <vector>

#include "soundtrack/wav_decoder.hpp"
#include "synthesis/sample_entry.hpp"

namespace demo {

// An embedded row, decoded: its name and the entry the sample table takes.
struct DecodedSample {
    std::string_view name;
    synthesis::SampleEntry entry;
};

// Decodes every row of the embedded sample table, in registration order.
// The sample arrays are never freed: the engine and its samplers refer to
// them without copying for as long as the process runs. Every entry is
// 1 channel at 44100 Hz, as the recordings are made.
std::variant<std::vector<DecodedSample>, WavError> decode_embedded_samples();

}  // namespace demo
