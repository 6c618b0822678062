// The native that writes an engine object's two scaled float tables into its first part's
// parameter lists: sixteen values whose first fourteen are divided pairwise by the last two, and
// eight whose first seven are divided by the last. A zero divisor stores the infinities or NaNs
// that the division gives; the render side reads them as values.
#pragma once

#include <cstdint>

namespace tarn::natives {

// The parameter ids and the shader registers of the elements it writes.
inline constexpr uint8_t kScaledTableId = 8;       // the vertex list's
inline constexpr uint8_t kScaledTableRegister = 18;
inline constexpr uint8_t kScaledRowId = 7;         // the pixel list's
inline constexpr uint8_t kScaledRowRegister = 0;
inline constexpr uint32_t kScaledTableOptions = 0x01000000;

// Nothing for an object or a source that is not in guest memory whole.
void NativeSetObjectElementTables(uint32_t object, uint32_t a, uint32_t b);

}  // namespace tarn::natives
