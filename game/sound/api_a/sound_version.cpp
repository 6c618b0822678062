/*
 * Splits a dotted version text by copying it to a small heap buffer, cutting the copy at its dots
 * and parsing each piece, with the built-in text as the source for the engine's own version.
 */
#include "game/sound/api_a/sound_version.h"

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/manager/sound_manager_strings.h"
#include "orvix/console/heaps.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

// The first '.' at or after from inside the buffer, or 0.
uint32_t FindDot(uint32_t buffer, uint32_t from) {
  // The bound keeps the scan inside the buffer even without a terminator; a 0 byte ends it
  // earlier. The offset 0 can mean "no dot" because buffer itself is never 0 here.
  for (uint32_t at = from; at < buffer + kSoundVersionBufferBytes; ++at) {
    const uint8_t c = GuestRef<uint8_t>(at);
    if (c == 0) return 0;
    if (c == '.') return at;
  }
  return 0;
}

}  // namespace

void SoundVersionSplit(uint32_t major, uint32_t minor, uint32_t build, uint32_t text) {
  GuestRef<orvix::be<int32_t>>(major) = 0;
  GuestRef<orvix::be<int32_t>>(minor) = 0;
  GuestRef<orvix::be<int32_t>>(build) = 0;
  if (GuestRef<uint8_t>(text) == 'M') SoundSlotFlagSettle(kSoundTextReport);
  const uint32_t buffer = orvix::console::GuestMalloc(kSoundVersionBufferBytes);
  // The three results were zeroed first, so a failed allocation leaves them as 0, 0, 0.
  if (buffer == 0) return;
  SoundStringCopyChecked(buffer, text, kSoundVersionBufferBytes);
  // Ends the text whatever the copy left in the last byte, so that the parse of the third part
  // stops inside the buffer.
  GuestRef<uint8_t>(buffer + kSoundVersionBufferBytes - 1) = 0;
  // For "1.0.0" the dots are at offsets 1 and 3. Each becomes a terminator, and the pieces at
  // offsets 0, 2 and 4 parse to 1, 0 and 0. Minor and build are written together, once the second
  // dot is found.
  if (const uint32_t first = FindDot(buffer, buffer); first != 0) {
    GuestRef<uint8_t>(first) = 0;
    GuestRef<orvix::be<int32_t>>(major) = SoundParseInt(buffer);
    if (const uint32_t second = FindDot(buffer, first + 1); second != 0) {
      GuestRef<uint8_t>(second) = 0;
      GuestRef<orvix::be<int32_t>>(minor) = SoundParseInt(first + 1);
      GuestRef<orvix::be<int32_t>>(build) = SoundParseInt(second + 1);
    }
  }
  orvix::console::GuestFree(buffer);
}

void SoundVersionGet(uint32_t major, uint32_t minor, uint32_t build) {
  // The image's text; without an image it is written here once.
  char* text = *g_sound_engine_version;
  if (text[0] == 0) {
    for (uint32_t i = 0; i < sizeof(kSoundEngineVersionText); ++i) text[i] = kSoundEngineVersionText[i];
  }
  SoundVersionSplit(major, minor, build, g_sound_engine_version.address());
}

}  // namespace tarn::sound
