#include "orvix/base/byte_swap_copy.h"

#include <cstdint>
#include <cstring>

namespace orvix {

// memcpy per value keeps the loops free of alignment assumptions; compilers turn them into
// vector shuffles.
void CopyAndSwap16(void* dest, const void* src, size_t count) {
  auto* d = static_cast<uint8_t*>(dest);
  auto* s = static_cast<const uint8_t*>(src);
  for (size_t i = 0; i < count; ++i) {
    uint16_t v;
    std::memcpy(&v, s + i * 2, 2);
    v = __builtin_bswap16(v);
    std::memcpy(d + i * 2, &v, 2);
  }
}

void CopyAndSwap32(void* dest, const void* src, size_t count) {
  auto* d = static_cast<uint8_t*>(dest);
  auto* s = static_cast<const uint8_t*>(src);
  for (size_t i = 0; i < count; ++i) {
    uint32_t v;
    std::memcpy(&v, s + i * 4, 4);
    v = __builtin_bswap32(v);
    std::memcpy(d + i * 4, &v, 4);
  }
}

}  // namespace orvix
