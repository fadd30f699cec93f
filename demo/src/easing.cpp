/*
 * Piecewise polynomial easing curves, each a pure function of one float with no shared state. The
 * doubled forms put an ease-in on [0, 1) and an ease-out on [1, 2] end to end; both halves give 1
 * at d = 1, so the curve stays continuous.
 */
#include "easing.hpp"

namespace demo {

float cubic_in_out_doubled(float d) {
    if (d < 1.0f) return d * d * d;
    const float e = d - 2.0f;
    return e * e * e + 2.0f;
}

float back_in_out_doubled(float d) {
    // Overshoot c = 2.5949094; 3.5949094 is c + 1.
    if (d < 1.0f) return (3.5949094f * d - 2.5949094f) * d * d;
    const float e = d - 2.0f;
    return e * e * (3.5949094f * e + 2.5949094f) + 2.0f;
}

float cubic_in_out(float x) {
    const float d = 2.0f * x;
    // At x = 0.5, d = 1 takes the second branch: e = -1, giving 0.5 * (-1 + 2) = 0.5.
    if (d < 1.0f) return 0.5f * d * d * d;
    const float e = d - 2.0f;
    return 0.5f * (e * e * e + 2.0f);
}

float bounce_out(float u) {
    // Breakpoints are 4/11, 8/11 and 10/11, and 7.5625 is 121/16, so 7.5625 * (4/11)^2 = 1: the
    // first arc reaches 1 just as the second begins.
    if (u < 0.36363637f) return 7.5625f * u * u;
    if (u < 0.72727275f) {
        const float e = u - 0.54545456f;
        return 7.5625f * e * e + 0.75f;
    }
    if (u < 0.90909094f) {
        const float e = u - 0.8181818f;
        return 7.5625f * e * e + 0.9375f;
    }
    const float e = u - 0.95454544f;
    return 7.5625f * e * e + 0.984375f;
}

}  // namespace demo
