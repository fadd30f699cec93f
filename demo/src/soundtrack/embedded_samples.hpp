#pragma once

#include <span>
#include <string_view>

#include "assets/assets.hpp"

namespace demo {

// One row of the sample table compiled into the program: the name exactly as
// the score writes it and the complete bytes of a RIFF/WAVE file.
struct EmbeddedSample {
    std::string_view name;
    assets::Bytes wav;
};

// The eleven rows in registration order. "\dum1" is carried twice with the
// same file; the second registration replaces the first with identical data.
std::span<const EmbeddedSample> embedded_samples();

// The score of the soundtrack.
std::string_view embedded_score();

}  // namespace demo
