#include "game/sound/manager/sound_manager_strings.h"

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "orvix/console/string_routines.h"

namespace tarn::sound {

using core::GuestRef;

void SoundStringCopyChecked(uint32_t destination, uint32_t source, uint32_t capacity) {
  if (capacity == 0) return;
  orvix::console::GuestStrncpy(destination, source, capacity);
  if (GuestRef<uint8_t>(destination + capacity - 1) != 0) {
    SoundSlotFlagSettle(kSoundTextReport);
    GuestRef<uint8_t>(destination + capacity - 1) = 0;
  }
}

int32_t SoundParseInt(uint32_t text) {
  uint32_t at = text;
  const bool negative = GuestRef<uint8_t>(at) == '-';
  if (negative) ++at;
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
