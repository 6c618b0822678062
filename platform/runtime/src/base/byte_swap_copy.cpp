/*
 * Offers the 16-bit and 32-bit swapping copies as ordinary functions that forward to shared
 * helpers.
 */
#include "orvix/base/byte_swap_copy.h"

namespace orvix {

void CopyAndSwap16(void* dest, const void* src, size_t count) {
  detail::CopyAndSwapLanes<uint16_t, detail::SwapLanes16>(dest, src, count);
}

void CopyAndSwap32(void* dest, const void* src, size_t count) { CopyAndSwap32Inline(dest, src, count); }

}  // namespace orvix
