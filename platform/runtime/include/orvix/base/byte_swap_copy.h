// Copies that reverse the bytes of every 16- or 32-bit value on the way, between guest (big-endian)
// and host order. Source and destination may be unaligned; they must not overlap.
#pragma once

#include <cstddef>

namespace orvix {

void CopyAndSwap16(void* dest, const void* src, size_t count);
void CopyAndSwap32(void* dest, const void* src, size_t count);

}  // namespace orvix
