// A group of five curves with two setting bytes, held in the render engine record's array of
// up to two. The curves are visited as pair A, the single curve, then pair B.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/math/curves/curve.h"

namespace tarn::scene {

struct CurveBlock {
  uint8_t bytes0[2];
  uint8_t byte_a;
  uint8_t byte_b;
  math::CurveRecord curve;
  math::CurveRecord pair_a[2];
  math::CurveRecord pair_b[2];
};
static_assert(offsetof(CurveBlock, byte_a) == 2 && offsetof(CurveBlock, curve) == 4);
static_assert(offsetof(CurveBlock, pair_a) == 12 && offsetof(CurveBlock, pair_b) == 28);
static_assert(sizeof(CurveBlock) == 44);

inline constexpr uint32_t kCurveBlockCurves = 5;

// The block's curves' records in the order every routine visits them.
void CurveBlockCurves(uint32_t block, uint32_t (&out)[kCurveBlockCurves]);
// Frees the curves' data; the setting bytes stay.
void CurveBlockFree(uint32_t block);
void CurveBlockCopy(uint32_t destination, uint32_t source);
// Reads the two setting bytes and the five curves, each owning its data, from the load stream.
void CurveBlockRead(uint32_t block);

}  // namespace tarn::scene
