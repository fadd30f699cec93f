#pragma once

#include <span>
#include <string>
#include <variant>
#include <vector>

#include "assets/assets.hpp"

namespace demo {

struct WavError {
    std::string description;
};

// Decodes a complete WAV file held in memory into 32-bit floats, all
// channels interleaved as stored. 16-bit samples s become s / 32768.
std::variant<std::vector<float>, WavError> decode_wav(assets::Bytes file);

}  // namespace demo
