#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// The files compiled into the program: the soundtrack's score and its ten
// recordings (complete RIFF/WAVE files, 16-bit mono PCM at 44100 Hz).
namespace assets {

using Bytes = std::span<const std::uint8_t>;

// The score of the soundtrack, exactly as written in assets/score.
std::string_view score();

// The recordings, one function per file of assets/.
Bytes dn_wav();
Bytes dum_wav();
Bytes dum1_wav();
Bytes dumdidum_wav();
Bytes dumm_wav();
Bytes dunn_wav();
Bytes duvum_wav();
Bytes gynn_wav();
Bytes ndom_wav();
Bytes tumm_wav();

}  // namespace assets
