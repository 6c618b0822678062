/*
 * Reverses byte order by swapping within each half and exchanging the halves: 0x11223344 gives
 * 0x4433 and 0x2211, joined as 0x44332211.
 */
#include "game/core/byte_swap.h"

#include "game/core/guest_ref.h"
#include "orvix/memory/byte_order.h"

namespace tarn::core {

uint16_t Swap16(uint16_t value) { return uint16_t((value << 8) | (value >> 8)); }

uint32_t SwapLe32(uint32_t value) {
  return (uint32_t(Swap16(uint16_t(value))) << 16) | Swap16(uint16_t(value >> 16));
}

void SwapLe32InPlace(uint32_t address) {
  orvix::be<uint32_t>& word = GuestRef<orvix::be<uint32_t>>(address);
  word = SwapLe32(word);
}

}  // namespace tarn::core
