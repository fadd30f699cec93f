#version 450 core
// Casts a ray from the camera through the pixel, intersects it with all the
// tesseract's triangles and composites every layer it passes through, from
// the farthest to the nearest, so the translucent faces show through each
// other and their outer edges light up.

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

layout(location = 0) in VertexOutput {
    vec3 po;
    flat uvec2 candidates;  // the triangles this pixel's ray can meet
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

// Each triangle the ray can meet is intersected once (the others would
// miss: they lie outside the screen rectangle of this pixel's triangle), in
// rising order. The hits that count (0 < t < 10000) are
// kept sorted from the farthest to the nearest; a hit at the same t as one
// already kept is dropped, so of several triangles at one distance only the
// lowest-numbered counts, once. Compositing them in that order gives the
// same colour as peeling the layers one by one, farthest first.
vec3 trace(vec3 orig, vec3 dir, uvec2 candidates) {
    const float maxdist = 10000.0;
    float hit_t[TRIS_N];
    vec2 hit_uv[TRIS_N];
    int hit_index[TRIS_N];
    int hits = 0;
    for (int j = 0; j < TRIS_N; ++j) {
        if ((j < 32 ? (candidates.x >> uint(j)) : (candidates.y >> uint(j - 32))) % 2u == 0u) continue;
        vec4 hit = intersect_triangle1(orig, dir, tri(3 * j), tri(3 * j + 1), tri(3 * j + 2));
        if (hit.w == 0.0 || !(hit.x > 0.0) || !(hit.x < maxdist)) continue;
        // Find the place among the kept hits (farthest first).
        int at = hits;
        bool repeated = false;
        for (int k = 0; k < hits; ++k) {
            if (hit_t[k] == hit.x) {
                repeated = true;
                break;
            }
            if (hit_t[k] < hit.x) {
                at = k;
                break;
            }
        }
        if (repeated) continue;
        for (int k = hits; k > at; --k) {
            hit_t[k] = hit_t[k - 1];
            hit_uv[k] = hit_uv[k - 1];
            hit_index[k] = hit_index[k - 1];
        }
        hit_t[at] = hit.x;
        hit_uv[at] = hit.yz;
        hit_index[at] = j;
        ++hits;
    }

    vec3 color = vec3(0.05, 0.0, 0.0);
    for (int k = 0; k < hits; ++k) {
        vec3 thiscolor = tric(hit_index[k]);
        if (hit_uv[k].x < 0.02 || hit_uv[k].y < 0.02) thiscolor += vec3(1.0);
        color = thiscolor * color + 0.15 * thiscolor;
    }
    return color;
}

void main() {
    vec3 orig = (data.iworld * vec4(0.0, 0.0, 2.5, 1.0)).xyz;  // the camera in object space
    vec3 dir = normalize(vertex_in.po - orig);
    frag_color = vec4(trace(orig, dir, vertex_in.candidates), 1.0);
}
