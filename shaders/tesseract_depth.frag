#version 450 core
// The depth-only draw before the ray-traced one: it leaves the nearest depth
// of every covered pixel, so that the ray tracer then runs once per pixel
// (for the fragments at that depth) instead of once per overlapping triangle.

layout(location = 0) in VertexOutput {
    vec3 po;
} vertex_in;

layout(location = 0) out vec4 frag_color;

void main() {
    frag_color = vec4(0.0);  // not written: the pipeline masks every channel
}
