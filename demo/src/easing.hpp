#pragma once

namespace demo {

// In-out easings over d in [0, 2], each giving 0 at d = 0, 1 at d = 1 and 2 at
// d = 2: the two halves are the usual ease-in and ease-out, end to end.
float cubic_in_out_doubled(float d);
float back_in_out_doubled(float d);

// Cubic in-out over x in [0, 1] (half of the doubled form at d = 2x).
float cubic_in_out(float x);

// Bounce ease-out over u in [0, 1]: four parabolic arcs ending at 1.
float bounce_out(float u);

}  // namespace demo
