// The routines that mix one weighted source transform (characters::RootTransform) into an
// accumulated one, chosen by the source's 2-bit blend mode and called through a routine pointer
// once per source. Each adds the weighted vector part by its mode and then accumulates the
// rotation with math::QuatConcatFraction; modes 1 and 2 also add to a length accumulator (an f32).
// Single precision, fused multiply-adds where the console fuses.
#pragma once

#include <cstdint>

namespace tarn::objects {

enum BlendMode : uint32_t {
  kBlendAddLinear = 0,
  kBlendAddLinearLength = 1,
  kBlendSlerpDirection = 2,
  kBlendNone = 3,  // selects no routine
};

inline constexpr float kBlendZero = 0.0f;
inline constexpr float kBlendOne = 1.0f;

// The shared signature: destination, source, an argument word that is not read, the length
// accumulator's address and the weight w.
// dst += w × src per component.
void BlendAddLinear(uint32_t dst, uint32_t src, uint32_t unused, uint32_t length, float w);
// As BlendAddLinear, and length += |w| × |src|.
void BlendAddLinearLength(uint32_t dst, uint32_t src, uint32_t unused, uint32_t length, float w);
// dst's vector = the slerp by w of the directions of dst and src (a zero vector takes part as the
// zero four-vector), and length += |src| × w; the caller applies the accumulated length.
void BlendSlerpDirection(uint32_t dst, uint32_t src, uint32_t unused, uint32_t length, float w);

// The guest address of a mode's routine, or 0 for a mode that selects none.
uint32_t BlendAccumulatorRoutine(uint32_t mode);
// Calls the mode's routine through its address; nothing for a mode that selects none.
void BlendAccumulate(uint32_t mode, uint32_t dst, uint32_t src, uint32_t length, float w);

}  // namespace tarn::objects
