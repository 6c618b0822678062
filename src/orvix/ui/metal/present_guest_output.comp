// The swap's one pass over the front buffer: each slot texel through the ramp (or as it is, for a
// ramp that changes nothing), and each drawable pixel painted from the same texels: inside the
// output rectangle the bilinear sample of the four taps as the slot holds them, dithered when the
// flags ask, black outside it. Nothing reads the slot, so the paint sees the front buffer as it was
// at the swap. Variant: VN_GAMMA (0: none, 1: table, 2: PWL).
#version 450
#extension GL_EXT_samplerless_texture_functions : require
#ifndef VN_GAMMA
#define VN_GAMMA 0
#endif
layout(local_size_x = 16, local_size_y = 8, local_size_z = 1) in;

layout(std430, set = 0, binding = 0) readonly buffer Constants {
  uvec2 size;  // of the region of the slot written
  uint flags;
  uint padding;
  ivec2 output_offset;
  uvec2 output_size;
  uvec2 target_size;
  vec2 output_size_inv;
};
#if VN_GAMMA != 0
// For each channel and ramp index, the value the slot holds for it (GammaSlotLevels).
layout(std430, set = 0, binding = 1) readonly buffer Levels { float levels[]; };
#endif
layout(set = 0, binding = 2) uniform texture2DArray source;
layout(set = 0, binding = 3) uniform writeonly image2D slot;
layout(set = 0, binding = 4) uniform writeonly image2D target;

const uint kFlagSwapRB = 1u;
const uint kFlagDither = 2u;
const uint kFlagSlot10Bit = 4u;

#if VN_GAMMA == 2
const uint kLevels = 1024u;
const float kSteps = 1023.0;
#else
const uint kLevels = 256u;
const float kSteps = 255.0;
#endif

float saturate_level(float value) { return value > 0.0 ? min(value, 1.0) : 0.0; }  // NaN gives 0

// A source texel as the slot holds it.
vec3 slot_value(uvec2 p) {
  const vec3 texel = texelFetch(source, ivec3(p, 0), 0).rgb;
  vec3 held;
#if VN_GAMMA != 0
  for (uint channel = 0u; channel < 3u; ++channel) {
    precise float scaled = saturate_level(texel[channel]) * kSteps + 0.5;
    held[channel] = levels[channel * kLevels + uint(scaled)];
  }
#else
  const float steps = (flags & kFlagSlot10Bit) != 0u ? 1023.0 : 255.0;
  for (uint channel = 0u; channel < 3u; ++channel) {
    precise float scaled = saturate_level(texel[channel]) * steps + 0.5;
    held[channel] = float(uint(scaled)) / steps;
  }
#endif
  return (flags & kFlagSwapRB) != 0u ? held.bgr : held;
}

// Clamped to the edge: a coordinate that is not a number or lies far out takes the first texel.
int tap_index(float floored, uint extent) {
  const float kFarthest = 16777216.0;
  if (!(abs(floored) < kFarthest)) return 0;
  return clamp(int(floored), 0, int(extent) - 1);
}

vec3 paint_color(uvec2 q) {
  const uvec2 pixel = q - uvec2(output_offset);  // as unsigned: left of or above the rectangle is far out
  precise vec2 uv = (vec2(pixel) + 0.5) * output_size_inv;
  precise vec2 texel = uv * vec2(size) - 0.5;
  const vec2 lower = floor(texel);
  precise vec2 fraction = texel - lower;
  const int x0 = tap_index(lower.x, size.x), x1 = tap_index(lower.x + 1.0, size.x);
  const int y0 = tap_index(lower.y, size.y), y1 = tap_index(lower.y + 1.0, size.y);
  const vec3 a = slot_value(uvec2(x0, y0)), b = slot_value(uvec2(x1, y0));
  const vec3 c = slot_value(uvec2(x0, y1)), d = slot_value(uvec2(x1, y1));
  precise vec3 top = a + (b - a) * fraction.x;
  precise vec3 bottom = c + (d - c) * fraction.x;
  precise vec3 color = top + (bottom - top) * fraction.y;
  return color;
}

const uint kDitherNoise[256] = uint[256](
    62u, 185u, 238u, 26u, 211u, 88u, 197u, 37u, 216u, 161u, 207u, 23u, 166u, 109u, 200u, 35u,
    222u, 92u, 136u, 49u, 156u, 59u, 168u, 96u, 250u, 56u, 121u, 93u, 221u, 1u, 82u, 130u,
    174u, 42u, 199u, 108u, 242u, 18u, 224u, 125u, 179u, 8u, 147u, 192u, 51u, 139u, 235u, 24u,
    150u, 249u, 12u, 71u, 186u, 138u, 67u, 28u, 85u, 212u, 75u, 32u, 245u, 72u, 183u, 98u,
    58u, 118u, 143u, 220u, 89u, 115u, 232u, 194u, 154u, 114u, 231u, 170u, 123u, 155u, 20u, 217u,
    188u, 84u, 205u, 33u, 165u, 4u, 177u, 43u, 253u, 19u, 60u, 95u, 6u, 206u, 106u, 38u,
    234u, 7u, 175u, 68u, 246u, 53u, 103u, 134u, 79u, 204u, 132u, 225u, 191u, 65u, 254u, 162u,
    131u, 46u, 110u, 228u, 127u, 148u, 215u, 13u, 160u, 50u, 178u, 40u, 145u, 31u, 119u, 77u,
    213u, 153u, 190u, 97u, 27u, 195u, 83u, 237u, 193u, 100u, 244u, 112u, 87u, 236u, 182u, 15u,
    57u, 243u, 76u, 11u, 172u, 63u, 41u, 116u, 29u, 149u, 0u, 171u, 22u, 203u, 157u, 99u,
    140u, 30u, 202u, 133u, 251u, 219u, 164u, 135u, 210u, 90u, 64u, 214u, 142u, 78u, 39u, 223u,
    184u, 104u, 163u, 54u, 111u, 91u, 9u, 240u, 52u, 176u, 230u, 120u, 48u, 247u, 129u, 2u,
    241u, 81u, 229u, 16u, 208u, 141u, 196u, 80u, 21u, 107u, 159u, 10u, 189u, 105u, 173u, 61u,
    25u, 126u, 44u, 180u, 69u, 34u, 167u, 122u, 187u, 255u, 36u, 86u, 226u, 74u, 209u, 144u,
    227u, 201u, 151u, 102u, 252u, 218u, 55u, 233u, 70u, 137u, 198u, 124u, 146u, 17u, 45u, 94u,
    117u, 5u, 73u, 169u, 128u, 3u, 113u, 152u, 14u, 101u, 47u, 239u, 66u, 181u, 248u, 158u);

float dither_offset(uvec2 pixel) {
  const uint n = kDitherNoise[(pixel.y & 15u) * 16u + (pixel.x & 15u)];
  precise float offset = ((float(n) + 0.5) / 256.0 - 0.5) / 255.0;
  return offset;
}

void main() {
  const uvec2 p = gl_GlobalInvocationID.xy;
  if (p.x < size.x && p.y < size.y) imageStore(slot, ivec2(p), vec4(slot_value(p), 1.0));
  if (p.x >= target_size.x || p.y >= target_size.y) return;
  const uvec2 inside = uvec2(ivec2(p) - output_offset);
  if (ivec2(p).x < output_offset.x || ivec2(p).y < output_offset.y || inside.x >= output_size.x ||
      inside.y >= output_size.y) {
    imageStore(target, ivec2(p), vec4(0.0, 0.0, 0.0, 1.0));
    return;
  }
  vec3 color = paint_color(p);
  if ((flags & kFlagDither) != 0u) {
    const float offset = dither_offset(inside);
    for (uint channel = 0u; channel < 3u; ++channel) color[channel] = saturate_level(color[channel] + offset);
  }
  imageStore(target, ivec2(p), vec4(color, 1.0));
}
