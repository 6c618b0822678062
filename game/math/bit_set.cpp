#include "game/math/bit_set.h"

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/math/math_log.h"
#include "orvix/console/memory_routines.h"
#include "orvix/log.h"

namespace tarn::math {

void BitSetInit(uint32_t set, uint32_t count) {
  BitSet& s = core::GuestRef<BitSet>(set);
  s.count = count;
  s.bits = 0;
  if (count == 0) return;
  const uint32_t bytes = BitSetBytes(count);
  const uint32_t bits = core::NewLocked(bytes);
  if (bits == 0) {
    ORVIX_LOG_ERROR(MathLog(), "no heap for a bit set of {} bits", count);
    s.count = 0;
    return;
  }
  orvix::console::GuestMemset(bits, 0, bytes);
  s.bits = bits;
}

bool BitSetTest(uint32_t set, uint32_t i) {
  const BitSet& s = core::GuestRef<BitSet>(set);
  if (i >= s.count) return false;
  return (core::GuestRef<uint8_t>(s.bits + (i >> 3)) & (1u << (i & 7))) != 0;
}

void BitSetAssign(uint32_t set, uint32_t i, bool value) {
  const BitSet& s = core::GuestRef<BitSet>(set);
  if (i >= s.count) return;
  uint8_t& byte = core::GuestRef<uint8_t>(s.bits + (i >> 3));
  const uint8_t mask = uint8_t(1u << (i & 7));
  byte = value ? uint8_t(byte | mask) : uint8_t(byte & ~mask);
}

}  // namespace tarn::math
