// Read-only tables of the recompiled code: vector permutation masks and the rounding-mode maps
// between the guest FPSCR and the host control register (x86 MXCSR here).
#pragma once

#include <array>
#include <cstdint>

namespace orvix::ppc {

using PermuteTable = std::array<std::array<uint8_t, 16>, 16>;
// Byte value that the host table lookup turns into zero.
inline constexpr uint8_t kPermuteZero = 0xFF;

namespace detail {
template <typename F>
constexpr PermuteTable MakePermuteTable(F byte) {
  PermuteTable t{};
  for (int k = 0; k < 16; ++k)
    for (int i = 0; i < 16; ++i) t[k][i] = byte(k, i);
  return t;
}
}  // namespace detail

// Load/store vector left: the bytes from the address to the end of its 16-byte block.
inline constexpr PermuteTable VectorMaskL =
    detail::MakePermuteTable([](int k, int i) { return uint8_t(i < k ? kPermuteZero : 15 + k - i); });
// Load/store vector right: the bytes of the block before the address.
inline constexpr PermuteTable VectorMaskR =
    detail::MakePermuteTable([](int k, int i) { return uint8_t(i < k ? k - 1 - i : kPermuteZero); });
// Load for shift left: bytes k to k + 15.
inline constexpr PermuteTable VectorShiftTableL = detail::MakePermuteTable([](int k, int i) { return uint8_t(15 + k - i); });
// Load for shift right: bytes 16 - k to 31 - k.
inline constexpr PermuteTable VectorShiftTableR = detail::MakePermuteTable([](int k, int i) { return uint8_t(31 - k - i); });

struct FPSCRRegister {
  // Index: the host rounding field (MXCSR bits 13-14: nearest, down, up, toward zero).
  static constexpr std::array<uint64_t, 4> HostToGuest = {0, 3, 2, 1};
};

}  // namespace orvix::ppc

namespace orvix::platform {

struct FPSCRPlatform {
  static constexpr uint32_t kRoundingShift = 13;
  static constexpr uint32_t kRoundingMask = 0x6000;
  static constexpr uint32_t kFlushDenormals = 0x8040;  // FZ | DAZ
  static constexpr uint32_t kExceptionMasks = 0x1F80;  // every exception trap disabled
  static constexpr uint32_t kDefault = kExceptionMasks;  // nearest, denormals kept
  // Index: the guest FPSCR's rounding field (nearest, toward zero, up, down).
  static constexpr std::array<uint32_t, 4> GuestToHost = {0, 0x6000, 0x4000, 0x2000};
};

}  // namespace orvix::platform
