#pragma once

#include "engine/music_engine.hpp"

namespace demo {

// The music engine of the soundtrack, ready for the audio stream: every
// embedded sample decoded and registered in row order, and the score handed
// in (parsed later, in the first block the engine renders). Stops the
// program with "wav loading failed: ..." when a recording cannot be decoded.
engine::MusicEngine build_music_engine();

}  // namespace demo
