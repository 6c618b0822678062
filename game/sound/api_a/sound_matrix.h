// Small float matrices in guest memory (big-endian, at most 3 x 3): the product the listener
// refresh uses and the Gauss-Jordan elimination that inverts a listener's axes.
#pragma once

#include <cstdint>

namespace tarn::sound {

inline constexpr int32_t kSoundMatrixMaxOrder = 3;

// product = left x right, n x n, row-major; a sum of fused steps in ascending k.
void SoundMatrixMultiply(uint32_t left, uint32_t right, uint32_t product, int32_t n);
// Full pivoting over column-major addressing: a row-major caller gets A^-1 in a and b x A^-1 in b.
// 1 when solved; 0, a and b untouched, for a zero pivot (singular) or an order above 3 (logged).
// n of 0 or less reads and writes nothing.
uint32_t SoundMatrixGaussJordan(uint32_t a, int32_t n, uint32_t b, int32_t m);

}  // namespace tarn::sound
