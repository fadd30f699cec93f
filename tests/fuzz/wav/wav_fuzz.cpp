// Decodes arbitrary bytes as a WAV file, held in a vector as callers hold
// them (an empty one has no data pointer at all): the decoder gives samples
// or an error with a reason, and nothing it does on the way is undefined.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <variant>
#include <vector>

#include "soundtrack/wav_decoder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> file(data, data + size);
    const auto result = demo::decode_wav(file);
    if (const auto* error = std::get_if<demo::WavError>(&result)) {
        if (error->description.empty()) std::abort();
    }
    return 0;
}
