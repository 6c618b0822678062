// A 16-byte matrix row as one host vector register, loaded from and stored to its big-endian guest
// form in one go: the vector unit's row loads and stores. Lanes compute independently, so lane
// arithmetic rounds exactly as the same scalar operations would.
#pragma once

#include <emmintrin.h>

#include "game/math/types.h"

namespace tarn::math {

using Row4 = float __attribute__((vector_size(16)));

// Reverses the bytes of each 32-bit lane (SSE2 has no byte shuffle): bytes within 16-bit halves,
// then the halves.
inline __m128i SwapLaneBytes(__m128i x) {
  x = _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
  x = _mm_shufflelo_epi16(x, _MM_SHUFFLE(2, 3, 0, 1));
  return _mm_shufflehi_epi16(x, _MM_SHUFFLE(2, 3, 0, 1));
}

inline Row4 LoadRow(const Matrix44& m, int i) {
  return (Row4)SwapLaneBytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&m.m[i][0])));
}
inline void StoreRow(Matrix44& m, int i, Row4 v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&m.m[i][0]), SwapLaneBytes((__m128i)v));
}

}  // namespace tarn::math
