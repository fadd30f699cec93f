#version 450 core
// The tesseract's triangles are rasterised only to pick the pixels to shade;
// the fragment shader ray-traces each of them. Each vertex also passes on
// which triangles a ray through its triangle's pixels can possibly meet.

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

layout(location = 0) in vec3 pos;

layout(location = 0) out VertexOutput {
    vec3 po;  // object-space position of the rasterised point
    flat uvec2 candidates;  // bit j: triangle j may lie on a ray through this triangle
} vertex_out;

// The screen rectangle (in normalised device coordinates, xy min then max)
// that holds triangle i, widened by a margin that covers rasterisation at
// pixel centres slightly outside the triangle. A triangle reaching behind the
// near plane gets the whole plane: its projection has no bound.
vec4 screen_bounds(int i) {
    const float margin = 0.02;
    mat4 to_clip = data.proj * data.view * data.world;
    vec4 bounds = vec4(1e30, 1e30, -1e30, -1e30);
    for (int k = 0; k < 3; ++k) {
        PackedVec3 p = tris.vertices[3 * i + k];
        vec4 clip = to_clip * vec4(p.x, p.y, p.z, 1.0);
        if (!(clip.w > 0.02)) return vec4(-1e30, -1e30, 1e30, 1e30);
        vec2 ndc = clip.xy / clip.w;
        bounds.xy = min(bounds.xy, ndc);
        bounds.zw = max(bounds.zw, ndc);
    }
    return bounds + vec4(-margin, -margin, margin, margin);
}

void main() {
    vertex_out.po = pos;
    gl_Position = data.proj * data.view * data.world * vec4(pos, 1.0);

    // A ray that hits a triangle passes through its screen rectangle, so a
    // triangle whose rectangle misses this one's is never met by the rays
    // shaded for this triangle.
    vec4 own = screen_bounds(gl_VertexID / 3);
    uvec2 candidates = uvec2(0u);
    for (int j = 0; j < TRIS_N; ++j) {
        vec4 other = screen_bounds(j);
        bool overlap = other.x <= own.z && own.x <= other.z && other.y <= own.w && own.y <= other.w;
        if (overlap) {
            if (j < 32) candidates.x |= 1u << uint(j);
            else candidates.y |= 1u << uint(j - 32);
        }
    }
    vertex_out.candidates = candidates;
}
