// The render resources' sizing of compact arrays of 12-byte elements (vectors and triangles).
#pragma once

#include <cstdint>

namespace tarn::render {

inline constexpr uint32_t kShortArray96ElementSize = 12;

// Resizes the ShortArray's storage to exactly n 12-byte elements (count lowered to n); on a heap
// failure the array stays as it was and the result is false.
bool ShortArrayReserve96(uint32_t array, uint16_t n);

}  // namespace tarn::render
