#include "soundtrack/decoded_samples.hpp"

#include "soundtrack/embedded_samples.hpp"

namespace demo {

std::variant<std::vector<DecodedSample>, WavError> decode_embedded_samples() {
    std::vector<DecodedSample> decoded;
    for (const EmbeddedSample& row : embedded_samples()) {
        auto result = decode_wav(row.wav);
        if (auto* error = std::get_if<WavError>(&result)) return *error;
        // Deliberately kept for the rest of the process (see the header).
        const auto* kept = new std::vector<float>(std::move(std::get<std::vector<float>>(result)));
        decoded.push_back({row.name, synthesis::SampleEntry{*kept, 1, 44100}});
    }
    return decoded;
}

}  // namespace demo
