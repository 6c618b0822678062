// Copies that reverse the bytes of every 16- or 32-bit value on the way, between guest (big-endian)
// and host order. Source and destination may be unaligned; they must not overlap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace orvix {

void CopyAndSwap16(void* dest, const void* src, size_t count);
void CopyAndSwap32(void* dest, const void* src, size_t count);

namespace detail {

// Eight 16-bit or four 32-bit values a vector, their bytes moved by shifts and word shuffles: a
// byte swap of each value alone stays a scalar instruction a value on baseline x86-64, which has no
// byte shuffle.
// memcpy keeps the loops free of alignment assumptions; each vector or value is read whole before
// it is written, which makes a swap in place safe.
using SwapLanes16 = uint16_t __attribute__((vector_size(16)));
using SwapLanes32 = uint32_t __attribute__((vector_size(16)));

[[gnu::always_inline]] inline SwapLanes16 SwapLanes(SwapLanes16 v) { return v << 8 | v >> 8; }
// The two halves of each value exchanged by a word shuffle (two instructions on baseline x86-64),
// then the bytes of each half.
[[gnu::always_inline]] inline SwapLanes32 SwapLanes(SwapLanes32 v) {
  SwapLanes16 halves = reinterpret_cast<SwapLanes16>(v);
#if defined(__clang__)
  halves = __builtin_shufflevector(halves, halves, 1, 0, 3, 2, 5, 4, 7, 6);
#else
  halves = __builtin_shuffle(halves, SwapLanes16{1, 0, 3, 2, 5, 4, 7, 6});
#endif
  return reinterpret_cast<SwapLanes32>(SwapLanes(halves));
}

template <class Value, class Lanes>
[[gnu::always_inline]] inline void CopyAndSwapLanes(void* dest, const void* src, size_t count) {
  auto* d = static_cast<uint8_t*>(dest);
  auto* s = static_cast<const uint8_t*>(src);
  constexpr size_t kPerVector = sizeof(Lanes) / sizeof(Value);
  size_t i = 0;
  for (; i + kPerVector <= count; i += kPerVector) {
    Lanes v;
    std::memcpy(&v, s + i * sizeof(Value), sizeof(v));
    v = SwapLanes(v);
    std::memcpy(d + i * sizeof(Value), &v, sizeof(v));
  }
  for (; i < count; ++i) {
    Value v;
    std::memcpy(&v, s + i * sizeof(Value), sizeof(v));
    if constexpr (sizeof(Value) == 2) {
      v = __builtin_bswap16(v);
    } else {
      v = __builtin_bswap32(v);
    }
    std::memcpy(d + i * sizeof(Value), &v, sizeof(v));
  }
}

}  // namespace detail

// CopyAndSwap32 inline, for the short blocks of hot loops, where a call costs as much as the copy.
[[gnu::always_inline]] inline void CopyAndSwap32Inline(void* dest, const void* src, size_t count) {
  detail::CopyAndSwapLanes<uint32_t, detail::SwapLanes32>(dest, src, count);
}

}  // namespace orvix
