// The gamma ramp over the guest output on the device: each colour channel of a source texel is
// quantised to a ramp index (8 bits for the table, 10 for PWL) and looked up in that channel's
// levels, which the host makes from the ramp (GammaOutputLevels: the output held to 10 bits and at
// half precision); red and blue exchanged when the flags ask, alpha 1. Variant: VN_GAMMA_PWL.
#version 450
#extension GL_EXT_samplerless_texture_functions : require
#ifndef VN_GAMMA_PWL
#define VN_GAMMA_PWL 0
#endif
layout(local_size_x = 16, local_size_y = 8, local_size_z = 1) in;

layout(std430, set = 0, binding = 0) readonly buffer Constants {
  uvec2 size;
  uint flags;
  uint padding;
};
layout(std430, set = 0, binding = 1) readonly buffer Levels { uint levels[]; };
layout(set = 0, binding = 2) uniform texture2DArray source;
// The slot's format is chosen by a setting: one module stores into either.
layout(set = 0, binding = 3) uniform writeonly image2D dest;

#if VN_GAMMA_PWL
const uint kLevels = 1024u;
const float kSteps = 1023.0;
#else
const uint kLevels = 256u;
const float kSteps = 255.0;
#endif
const uint kFlagSwapRB = 1u;

float saturate_level(float value) { return value > 0.0 ? min(value, 1.0) : 0.0; }  // NaN gives 0

uint level_index(float value) {
  precise float scaled = saturate_level(value) * kSteps + 0.5;
  return uint(scaled);
}

void main() {
  const uvec2 p = gl_GlobalInvocationID.xy;
  if (p.x >= size.x || p.y >= size.y) return;
  const vec3 texel = texelFetch(source, ivec3(p, 0), 0).rgb;
  vec3 held;
  for (uint channel = 0u; channel < 3u; ++channel) {
    held[channel] = uintBitsToFloat(levels[channel * kLevels + level_index(texel[channel])]);
  }
  imageStore(dest, ivec2(p), vec4((flags & kFlagSwapRB) != 0u ? held.bgr : held, 1.0));
}
