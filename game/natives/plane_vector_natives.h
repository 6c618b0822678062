// The natives over two-component vectors in guest memory (x, y as big-endian floats): cross and
// dot products, distance and length, a direction of fixed length in the x-y plane with a fallback
// for vectors that are too short, and a countdown timer's step. Every product that feeds a sum is
// rounded to single precision before one fused multiply-add. A vector that cannot be read gives
// 0 (or, for a direction, counts as too short); a timer word that cannot be read is not stepped.
#pragma once

#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::natives {

struct Vec2 {
  orvix::be<float> x;
  orvix::be<float> y;
};
static_assert(sizeof(Vec2) == 8);

// Time per count of a timer word that still holds its integer count.
inline constexpr float kTimerCountScale = 1.0f / 30.0f;

float NativeCross2D(uint32_t a, uint32_t b);
float NativeDot2D(uint32_t a, uint32_t b);
float NativeDistance2D(uint32_t a, uint32_t b);
float NativeLength2D(uint32_t a);
// Result kind 7: v scaled to length 1 with z 0; when |v| is below minimum (compared as bit
// patterns, so a negative minimum makes every vector short) the fallback's three words, or
// (1, 0, 0) without a fallback.
void NativeDirection2D(uint32_t result, uint32_t v, uint32_t fallback, float minimum);
// The same for a - b, whose z difference is not used.
void NativeFlatDirection(uint32_t result, uint32_t a, uint32_t b, uint32_t fallback, float minimum);
// Mode 0 steps the timer's float down by the frame step (the fallback step for a frame longer
// than a second or without a clock); another mode starts it from its integer count. 1 when the
// timer is at or below 0.
uint32_t NativeTimerStep(uint32_t mode, uint32_t timer);

}  // namespace tarn::natives
