/*
 * Keeps a resizable set of bits in heap storage, with bit i at position i & 7 of byte i >> 3. The
 * count guards every access by index: past it, a test gives false and an assignment does nothing.
 */
#include "game/math/bit_set.h"

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/math/math_log.h"
#include "orvix/console/memory_routines.h"
#include "orvix/log.h"

namespace tarn::math {

using core::GuestRef;

namespace {

uint8_t& Byte(uint32_t bytes, uint32_t i) { return GuestRef<uint8_t>(bytes + i); }

// Clears bits from..to−1 (from < to).
void ClearBits(uint32_t bytes, uint32_t from, uint32_t to) {
  // For bits 5 to 17 (from 5, to 18), first is 0 and last is 2; the masks are 0xE0 and 0x03, and
  // byte 1 between them is zeroed whole.
  const uint32_t first = from >> 3, last = (to - 1) >> 3;
  const uint8_t low_mask = uint8_t(0xFF << (from & 7));                 // bits from (from & 7) up
  const uint8_t high_mask = uint8_t(0xFF >> (7 - ((to - 1) & 7)));      // bits up to (to − 1) & 7
  if (first == last) {
    Byte(bytes, first) &= uint8_t(~(low_mask & high_mask));
    return;
  }
  Byte(bytes, first) &= uint8_t(~low_mask);
  if (last > first + 1) orvix::console::GuestMemset(bytes + first + 1, 0, last - first - 1);
  Byte(bytes, last) &= uint8_t(~high_mask);
}

}  // namespace

void BitSetInit(uint32_t set, uint32_t n) {
  BitSet& s = GuestRef<BitSet>(set);
  // Old storage is not freed here, so a set that already holds some must go through BitSetResize.
  s = {0, 0};
  if (n == 0) return;
  const uint32_t bytes = core::NewLocked(BitSetBytes(n));
  if (bytes == 0) {
    ORVIX_LOG_ERROR(MathLog(), "no heap for a bit set of {} bits", n);
    return;
  }
  orvix::console::GuestMemset(bytes, 0, BitSetBytes(n));
  s = {n, bytes};
}

void BitSetResize(uint32_t set, uint32_t n) {
  BitSet& s = GuestRef<BitSet>(set);
  if (n == 0) {
    if (s.bytes != 0) core::HeapFreeLocked(s.bytes);
    s = {0, 0};
    return;
  }
  const uint32_t bytes = core::HeapReallocLocked(s.bytes, BitSetBytes(n));
  // On failure the record keeps its old count and address.
  if (bytes == 0) return;
  const uint32_t old = s.bytes != 0 ? uint32_t(s.count) : 0;
  // Shrinking leaves old bits behind in the last byte, so growth clears from the exact bit: going
  // from 10 to 4 and back to 10 clears bits 4 to 9.
  if (old < n) ClearBits(bytes, old, n);
  s = {n, bytes};
}

bool BitSetTest(uint32_t set, uint32_t i) {
  const BitSet& s = GuestRef<BitSet>(set);
  if (i >= s.count) return false;
  return (Byte(s.bytes, i >> 3) & (1u << (i & 7))) != 0;
}

void BitSetAssign(uint32_t set, uint32_t i, bool value) {
  const BitSet& s = GuestRef<BitSet>(set);
  if (i >= s.count) return;
  uint8_t& byte = Byte(s.bytes, i >> 3);
  const uint8_t mask = uint8_t(1u << (i & 7));
  byte = value ? uint8_t(byte | mask) : uint8_t(byte & ~mask);
}

}  // namespace tarn::math
