// The output layer's registry of audio engine registrations: a one-byte key chosen by a voice
// class maps to a 12-byte description registered once with the audio library; later requests for
// the key answer what the first one got. The output stop withdraws them all. No lock of its own:
// voice set-up holds the engine's locks, and the library serialises its own calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/sound_engine_globals.h"
#include "orvix/console/audio.h"

namespace tarn::sound {

inline constexpr uint8_t kSoundOutIdNone = 255;  // no entry; callers never use it as a key

// One entry: the caller's key, then its copy of the description (the engine may update it in place;
// its first byte is what a lookup answers).
struct SoundOutIdEntry {
  uint8_t key;
  uint8_t unset[3];
  orvix::console::AudioDescription desc;
};
static_assert(offsetof(SoundOutIdEntry, desc) == 4 && sizeof(SoundOutIdEntry) == 16);

// An array-holding engine record: the entries are a SoundDynArray of SoundOutIdEntry at +4.
using SoundOutIdRegistry = SoundArrayRecord;

// Index of the first entry with the key, or kSoundOutIdNone.
uint8_t SoundOutIdFind(uint32_t registry, uint8_t key);
// The byte registered for the description's key (its first byte), registering the description with
// the audio engine the first time; kSoundOutIdNone when no entry can be stored.
uint8_t SoundOutIdAcquire(uint32_t registry, uint32_t description);
// Withdraws every registration from the audio engine and releases the entries.
void SoundOutIdReleaseAll(uint32_t registry);

}  // namespace tarn::sound
