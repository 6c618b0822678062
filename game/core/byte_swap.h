// Byte-order conversion of the little-endian words of the game's own file formats. Swap16 is
// the script runtime's routine; the table-file reader builds its 32-bit swap from two of them.
#pragma once

#include <cstdint>

namespace tarn::core {

uint16_t Swap16(uint16_t value);
// The four bytes reversed, as two 16-bit swaps that change places.
uint32_t SwapLe32(uint32_t value);
// Replaces the u32 at the guest address by SwapLe32 of it.
void SwapLe32InPlace(uint32_t address);

}  // namespace tarn::core
