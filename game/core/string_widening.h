// Copies between 8-bit and 16-bit (big-endian unit) zero-terminated strings. The destination must
// have room for the source and its terminator; a destination that is not writable guest memory for
// that length is left alone (logged).
#pragma once

#include <cstdint>

namespace tarn::core {

// Each byte zero-extended to a 16-bit unit, then a 16-bit 0.
void NarrowToWideCopy(uint32_t destination, uint32_t source);
// The low byte of each unit (units above 255 lose their high byte), then a 0 byte.
void WideToNarrowCopy(uint32_t destination, uint32_t source);

}  // namespace tarn::core
