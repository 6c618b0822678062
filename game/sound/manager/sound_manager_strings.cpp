/*
 * Works on zero-terminated texts by guest address, reading and writing them in place a byte at a
 * time or through the console's string routines. The two buffer writers take the full buffer size,
 * terminator included, and report a cut through the same channel; the comparison, lower-casing and
 * number reader rely on the terminator or on the first unfitting character to stop.
 */
#include "game/sound/manager/sound_manager_strings.h"

#include <algorithm>

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "orvix/console/memory_routines.h"
#include "orvix/console/string_routines.h"

namespace tarn::sound {

using core::GuestRef;

void SoundStringCopyChecked(uint32_t destination, uint32_t source, uint32_t capacity) {
  if (capacity == 0) return;
  orvix::console::GuestStrncpy(destination, source, capacity);
  // The last byte is non-zero only when the source filled the whole buffer. With capacity 4,
  // "abcd" leaves 'd' in byte 3, which is reported and becomes the terminator: "abc".
  if (GuestRef<uint8_t>(destination + capacity - 1) != 0) {
    SoundSlotFlagSettle(kSoundTextReport);
    GuestRef<uint8_t>(destination + capacity - 1) = 0;
  }
}

namespace {

int32_t Folded(uint8_t c) {
  const int32_t v = int8_t(c);
  return v >= 'A' && v <= 'Z' ? v + 0x20 : v;
}

}  // namespace

void SoundStringAppendChecked(uint32_t destination, uint32_t source, uint32_t capacity) {
  if (capacity == 0) return;
  const uint32_t length = orvix::console::GuestStrlen(destination);
  if (capacity <= length + 1) return;
  const uint32_t add = orvix::console::GuestStrlen(source);
  // The early return above keeps this subtraction from wrapping. With capacity 8 and a text of 5
  // characters, 2 fit: a source of 4 is reported, 2 are copied and the terminator goes to byte 7.
  if (add > capacity - length - 1) SoundSlotFlagSettle(kSoundTextReport);
  const uint32_t n = std::min(add, capacity - length - 1);
  orvix::console::GuestMemmove(destination + length, source, n);
  GuestRef<uint8_t>(destination + length + n) = 0;
}

int32_t SoundStrCmpNoCase(uint32_t a, uint32_t b) {
  for (;; ++a, ++b) {
    const int32_t x = Folded(GuestRef<uint8_t>(a));
    const int32_t y = Folded(GuestRef<uint8_t>(b));
    // Bytes from 0x80 up count as negative, so they sort before every ASCII character: 0xE9 is
    // -23.
    if (x != y) return x - y;
    if (x == 0) return 0;
  }
}

void SoundStringLower(uint32_t text) {
  for (uint32_t at = text; GuestRef<uint8_t>(at) != 0; ++at) {
    uint8_t& c = GuestRef<uint8_t>(at);
    if (c >= 'A' && c <= 'Z') c = uint8_t(c + 0x20);
  }
}

int32_t SoundParseInt(uint32_t text) {
  uint32_t at = text;
  const bool negative = GuestRef<uint8_t>(at) == '-';
  if (negative) ++at;
  // Unsigned, so that overflow wraps in a defined way. "-12x" gives 1, then 12, stops at 'x' and
  // answers -12.
  uint32_t value = 0;
  // A text runs out within guest memory long before this; the bound keeps a walk finite.
  for (uint32_t n = 0; n < 64; ++n, ++at) {
    const uint8_t c = GuestRef<uint8_t>(at);
    if (c < '0' || c > '9') break;
    value = value * 10 + uint32_t(c - '0');
  }
  return int32_t(negative ? 0u - value : value);
}

}  // namespace tarn::sound
