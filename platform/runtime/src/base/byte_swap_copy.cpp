#include "orvix/base/byte_swap_copy.h"

#include <cstdint>
#include <cstring>

namespace orvix {

namespace {

// Eight 16-bit or four 32-bit values a vector, their bytes moved by shifts: a byte swap of each
// value alone stays a scalar instruction a value on baseline x86-64, which has no byte shuffle.
// memcpy keeps the loops free of alignment assumptions; each vector or value is read whole before
// it is written, which makes a swap in place safe.
using Lanes16 = uint16_t __attribute__((vector_size(16)));
using Lanes32 = uint32_t __attribute__((vector_size(16)));

[[gnu::always_inline]] inline Lanes16 Swap(Lanes16 v) { return v << 8 | v >> 8; }
[[gnu::always_inline]] inline Lanes32 Swap(Lanes32 v) {
  v = (v & 0x00FF00FFu) << 8 | (v >> 8 & 0x00FF00FFu);
  return v << 16 | v >> 16;
}

template <class Value, class Lanes, Value (*kSwapOne)(Value)>
void CopyAndSwap(void* dest, const void* src, size_t count) {
  auto* d = static_cast<uint8_t*>(dest);
  auto* s = static_cast<const uint8_t*>(src);
  constexpr size_t kPerVector = sizeof(Lanes) / sizeof(Value);
  size_t i = 0;
  for (; i + kPerVector <= count; i += kPerVector) {
    Lanes v;
    std::memcpy(&v, s + i * sizeof(Value), sizeof(v));
    v = Swap(v);
    std::memcpy(d + i * sizeof(Value), &v, sizeof(v));
  }
  for (; i < count; ++i) {
    Value v;
    std::memcpy(&v, s + i * sizeof(Value), sizeof(v));
    v = kSwapOne(v);
    std::memcpy(d + i * sizeof(Value), &v, sizeof(v));
  }
}

uint16_t SwapOne16(uint16_t v) { return __builtin_bswap16(v); }
uint32_t SwapOne32(uint32_t v) { return __builtin_bswap32(v); }

}  // namespace

void CopyAndSwap16(void* dest, const void* src, size_t count) {
  CopyAndSwap<uint16_t, Lanes16, SwapOne16>(dest, src, count);
}

void CopyAndSwap32(void* dest, const void* src, size_t count) {
  CopyAndSwap<uint32_t, Lanes32, SwapOne32>(dest, src, count);
}

}  // namespace orvix
