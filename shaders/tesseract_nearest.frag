#version 450 core
// The pass before the ray-traced one: with the same depth test it leaves
// the nearest depth of every covered sample and, in the integer target, the
// number of the triangle whose fragment the ray-traced draw will keep there
// (the last one drawn at that depth). The ray tracer then traces only for
// those fragments: every other one is overwritten or fails the depth test.

#define TRIS_N 48

layout(std430, binding = 2) readonly buffer Tiles {
    uint columns;
    uint rows;
    uint copy;  // keeps the numbers of successive copies apart
    uint unused;
    uvec2 masks[];
} tiles;

layout(location = 0) in VertexOutput {
    vec3 po;
} vertex_in;

layout(location = 0) out uint nearest;

void main() {
    nearest = tiles.copy * uint(TRIS_N) + uint(gl_PrimitiveID) + 1u;
}
