// Scores that the output hash test renders sample by sample and that the
// engine's workload benchmark (bench/engine/workload_bench.cpp) times: the
// benchmark measures the very scores whose every sample the test holds fixed.
#pragma once

#include <string>

namespace engine_scores {

// W1: `~vN: saw F >> lpf 800.0 1.0 >> mul 0.01`, F = 110 + 3N, mixed into o.
inline std::string hundred_saw_voices(int count = 100) {
    std::string score;
    for (int n = 0; n < count; ++n) {
        score += "~v" + std::to_string(n) + ": saw " + std::to_string(110 + 3 * n) +
                 " >> lpf 800.0 1.0 >> mul 0.01\n";
    }
    return score + "o: mix ~v..\n";
}

// W3: `~sN: sin F >> mul 0.001`, F = 100 + N, mixed into o.
inline std::string thousand_sines(int count = 1000) {
    std::string score;
    for (int n = 0; n < count; ++n) {
        score += "~s" + std::to_string(n) + ": sin " + std::to_string(100 + n) + " >> mul 0.001\n";
    }
    return score + "o: mix ~s..\n";
}

// Every node family of the language, routed into the output: 18 chains ~a..
// mixed into o, and the chains they read.
inline constexpr const char* kEveryFamily = R"(~lfo: sin 0.5 >> mul 300 >> add 600
~env: imp 2 >> envperc 0.01 0.3
~slow: tri 0.25 >> mul 0.5 >> add 0.5
~a1: saw 110 >> lpf ~lfo 2 >> mul ~env >> mul 0.2
~a2: squ 220 >> rhpf 800 1.5 >> mul 0.05 >> pan 0.3
~a3: tri 330 >> onepole 0.7 >> apfmsgain 10 0.5 >> mul 0.1
~a4: noise 7 >> lpf "300@0 900@0.5"(2) 2 >> delayms 10 >> mul 0.05
~a5: speed 1.0 >> seq 60 _ 62 64 >> sawsynth 0.01 0.2 >> mul 0.1
~a6: seq 48 _ 55 >> squsynth 0.01 0.1 >> mul 0.1
~a7: seq 67 _ 72 _ >> trisynth 0.01 0.1 >> mul 0.1
~a8: seq 70 55 48 48 >> bd 0.1 >> mul 0.3 >> delayms 300
~a9: speed 2.0 >> seq 80_80 80 >> hh 0.09 >> mul 0.08
~a10: seq _ 60 _ 60 >> sn 0.1 >> mul 0.1
~a11: speed 0.5 >> seq 60 _ 60 _ >> sp \dum1 >> plate 0.15
~a12: psampler "\dum1@0 \dn@0.5"(1) >> mul 0.5 >> delayn 64
~a13: [0 => 0 1/2 => 1 1 => 0] *2 ! >> eval `x := x + 1; sin(x * 0.05) * 0.05`
~a14: psynth `0 60, 0.5 64` 1 >> mul 0.1
~a15: sin 2 >> adsr 0.1 0.1 0.5 0.2 >> mul 0.1
~a18: seq 60 ~h _ ~r >> sawsynth 0.01 0.1 >> mul 0.1
~h: choose 60 62
~r: arrange ~h 1 ~q 1
~q: sig "1@0 2@0.5"(1)
~a16: balance ~a2 ~a3 >> mul 0.5
~a17: get ~a1 >> mul ~slow
o: mix ~a.. >> mul 0.8
)";

}  // namespace engine_scores
