// The scores the engine benchmarks play: the demo score and the changes a
// live coder makes to it.
#pragma once

#include <string>

namespace engine_bench {

// The demo's score, as the program embeds it.
std::string demo_score();

// The demo score with the ending's long delay one millisecond longer
// (`~endingduu`: delayms 51000 -> 51001): two 9 MB rings to replace.
std::string demo_score_with_longer_ending();

// The demo score with 300 more chains `~cN: sin F >> mul 0.001`, all mixed
// into o (13 KB with 300), to apply over the playing demo.
std::string demo_score_with_sines(int chains);

// `chains` voices `seq >> sawsynth >> lpf >> mul`, mixed into a plate.
std::string voices_into_plate(int chains);

}  // namespace engine_bench
