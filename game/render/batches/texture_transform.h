// Animated texture-coordinate transforms: a material channel's curves scroll, rotate and scale
// the texture coordinates; the transform's u and v rows go to two vertex constant registers.
#pragma once

#include <cstdint>

namespace tarn::render {

inline constexpr uint32_t kTextureTransformRegisters = 2;

// The value of a curve record at time: the stored float of a constant curve, else the curve's.
float MaterialCurveValue(uint32_t curve, float time);

// Builds channel's transform of the material at time and writes its transposed u and v rows to
// vertex registers first and first + 1. A channel the material does not hold is refused (logged).
void TextureTransformUpload(uint32_t material, uint32_t channel, uint32_t first, float time);

}  // namespace tarn::render
