#version 450 core
// Casts a ray from the camera through the pixel, intersects it with the
// tesseract's triangles it can meet and composites every layer it passes
// through, from the farthest to the nearest, so the translucent faces show
// through each other and their outer edges light up.

#define TRIS_N 48

layout(std140, binding = 0) uniform Data {
    mat4 world;
    mat4 iworld;
    mat4 view;
    mat4 proj;
} data;

struct PackedVec3 {
    float x;
    float y;
    float z;
};

layout(std430, binding = 1) readonly buffer Tris {
    PackedVec3 vertices[TRIS_N * 3];
    PackedVec3 colors[TRIS_N];
} tris;

// For every 16 x 16 pixel tile of the frame, row by row from the first
// (bottom) row: bit j of the pair (j - 32 of the second word) is set when a
// ray through the tile can meet triangle j. Rewritten with Tris per copy.
#define TILE_PIXELS 16u

layout(std430, binding = 2) readonly buffer Tiles {
    uint columns;
    uint rows;
    uint copy;  // keeps the nearest-triangle numbers of successive copies apart
    uint unused;
    uvec2 masks[];
} tiles;

// Per sample, the number of the triangle whose fragment this draw keeps
// there, left by the nearest-triangle pass (0 where none).
#ifdef NEAREST_MULTISAMPLED
layout(binding = 3) uniform usampler2DMS nearest;
#else
layout(binding = 3) uniform usampler2D nearest;
#endif

layout(location = 0) in VertexOutput {
    vec3 po;
} vertex_in;

layout(location = 0) out vec4 frag_color;

vec3 tri(int i) {
    PackedVec3 p = tris.vertices[i];
    return vec3(p.x, p.y, p.z);
}

vec3 tric(int i) {
    PackedVec3 c = tris.colors[i];
    return vec3(c.x, c.y, c.z);
}

// Two-sided ray-triangle test with barycentric u and v (the fast
// minimum-storage method). A hit gives (t, u, v, 1), a miss (0, 0, 0, 0);
// the sign of t is left to the caller.
vec4 intersect_triangle1(vec3 orig, vec3 dir, vec3 v0, vec3 v1, vec3 v2) {
    const float eps = 0.000001;
    vec3 edge1 = v1 - v0;
    vec3 edge2 = v2 - v0;
    vec3 pvec = cross(dir, edge2);
    float det = dot(edge1, pvec);
    vec3 tvec = orig - v0;
    float u;
    float v;
    vec3 qvec;
    if (det > eps) {
        u = dot(tvec, pvec);
        if (u < 0.0 || u > det) return vec4(0.0);
        qvec = cross(tvec, edge1);
        v = dot(dir, qvec);
        if (v < 0.0 || u + v > det) return vec4(0.0);
    } else if (det < -eps) {
        u = dot(tvec, pvec);
        if (u > 0.0 || u < det) return vec4(0.0);
        qvec = cross(tvec, edge1);
        v = dot(dir, qvec);
        if (v > 0.0 || u + v < det) return vec4(0.0);
    } else {
        return vec4(0.0);  // the ray runs parallel to the triangle's plane
    }
    float t = dot(edge2, qvec) / det;
    return vec4(t, u / det, v / det, 1.0);
}

// The layers one by one, farthest first: each takes the farthest hit still
// nearer than the previous layer (the lowest index among equal distances)
// and composites it. Only the candidate triangles are tested, in rising
// order, and each layer keeps as candidates only the triangles it found
// nearer than the previous layer, less the one it takes: no other can ever
// be taken again, since the layers only come nearer.
vec3 trace(vec3 orig, vec3 dir, uvec2 candidates) {
    vec3 color = vec3(0.05, 0.0, 0.0);
    float maxdist = 10000.0;
    for (int layer = 0; layer < TRIS_N; ++layer) {
        float nextdist = 0.0;
        int nextidx = -1;
        vec2 nextuv = vec2(0.0);
        uvec2 rest = candidates;
        uvec2 nearer = uvec2(0u);
        while (rest != uvec2(0u)) {
            int j;
            if (rest.x != 0u) {
                j = findLSB(rest.x);
                rest.x &= rest.x - 1u;
            } else {
                j = 32 + findLSB(rest.y);
                rest.y &= rest.y - 1u;
            }
            vec4 hit = intersect_triangle1(orig, dir, tri(3 * j), tri(3 * j + 1), tri(3 * j + 2));
            if (hit.w == 0.0 || !(hit.x > 0.0) || !(hit.x < maxdist)) continue;
            if (j < 32) nearer.x |= 1u << uint(j);
            else nearer.y |= 1u << uint(j - 32);
            if (hit.x > nextdist) {
                nextdist = hit.x;
                nextidx = j;
                nextuv = hit.yz;
            }
        }
        if (nextidx < 0) break;
        if (nextidx < 32) nearer.x &= ~(1u << uint(nextidx));
        else nearer.y &= ~(1u << uint(nextidx - 32));
        candidates = nearer;
        maxdist = nextdist;
        vec3 thiscolor = tric(nextidx);
        if (nextuv.x < 0.02 || nextuv.y < 0.02) thiscolor += vec3(1.0);
        color = thiscolor * color + 0.15 * thiscolor;
    }
    return color;
}

// The candidates of this pixel's tile; every triangle outside the grid.
uvec2 tile_candidates() {
    uvec2 tile = uvec2(gl_FragCoord.xy) / TILE_PIXELS;
    if (tile.x >= tiles.columns || tile.y >= tiles.rows) return uvec2(0xffffffffu, 0xffffu);
    return tiles.masks[tile.y * tiles.columns + tile.x];
}

// Whether this fragment is the one the draw keeps at one of the pixel's
// samples. The others need not trace: each is either overwritten by the
// kept one, drawn later at the same depth, or fails the depth test.
bool kept_somewhere() {
    uint self = tiles.copy * uint(TRIS_N) + uint(gl_PrimitiveID) + 1u;
    ivec2 at = ivec2(gl_FragCoord.xy);
#ifdef NEAREST_MULTISAMPLED
    bool kept = false;
    for (int s = 0; s < textureSamples(nearest); ++s) kept = kept || texelFetch(nearest, at, s).r == self;
    return kept;
#else
    return texelFetch(nearest, at, 0).r == self;
#endif
}

void main() {
    vec3 orig = (data.iworld * vec4(0.0, 0.0, 2.5, 1.0)).xyz;  // the camera in object space
    vec3 dir = normalize(vertex_in.po - orig);
    uvec2 candidates = kept_somewhere() ? tile_candidates() : uvec2(0u);
    frag_color = vec4(trace(orig, dir, candidates), 1.0);
}
