// Stores the buffer's words, one a texel in row order, into the bound image as RGBA8 levels; the
// grid may cover only part of the image.
#version 450
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(std430, set = 0, binding = 0) readonly buffer Texels { uint texels[]; };
layout(set = 0, binding = 1, rgba8) uniform writeonly image2D target;

void main() {
  const uvec2 p = gl_GlobalInvocationID.xy;
  imageStore(target, ivec2(p), unpackUnorm4x8(texels[p.y * uint(imageSize(target).x) + p.x]));
}
