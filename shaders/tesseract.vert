#version 450 core
// The tesseract's triangles are rasterised only to pick the pixels to shade;
// the fragment shader ray-traces each of them.

layout(std140, binding = 0) uniform Data {
    mat4 world;
    mat4 iworld;
    mat4 view;
    mat4 proj;
} data;

layout(location = 0) in vec3 pos;

layout(location = 0) out VertexOutput {
    vec3 po;  // object-space position of the rasterised point
} vertex_out;

void main() {
    vertex_out.po = pos;
    gl_Position = data.proj * data.view * data.world * vec4(pos, 1.0);
}
