// The path layer's leaf operations on the shared Vec3 for emitter placement and API group B:
// copies, in-place and value sums, scaling, setting from doubles and ordered equality.
#pragma once

#include <cstdint>

namespace tarn::sound {

// Raw words, NaN payloads kept.
void SoundVec3Copy(uint32_t destination, uint32_t source);
// x, then y, then z in place; the addend may be the target.
void SoundVec3AddTo(uint32_t target, uint32_t addend);
void SoundVec3AddToB(uint32_t target, uint32_t addend);
// x and y as raw words; z the layer's neutral height.
void SoundVec3CopyFlat(uint32_t destination, uint32_t source);
void SoundVec3Set(uint32_t destination, double x, double y, double z);
uint32_t SoundVec3Equal(uint32_t a, uint32_t b);
// The inputs are read before the result is written, so the result may be an input.
void SoundVec3Sum(uint32_t result, uint32_t a, uint32_t b);
void SoundVec3ScaleBy(uint32_t result, uint32_t v, uint32_t scalar);
// a - b and |v| per component; the result may be an input. Vec3Abs clears every sign bit.
void Vec3Sub(uint32_t result, uint32_t a, uint32_t b);
void Vec3Abs(uint32_t result, uint32_t v);
// 1 when every component is below the scalar at the address (strictly; a NaN gives 0).
uint32_t Vec3AllBelow(uint32_t v, uint32_t scalar);
// The Vec2 of x and y.
void Vec3ToVec2(uint32_t result, uint32_t v);

}  // namespace tarn::sound
