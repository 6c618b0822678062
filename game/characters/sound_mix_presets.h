// Sound mix presets (kind 0x4D2E), snapshots of the sound manager's mix settings overwritten by
// the values stored in the game data, and the plain 64-word tables of kind 0x56EC.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/sound_front_end.h"
#include "game/sound/sound_mix.h"
#include "orvix/memory/byte_order.h"

namespace tarn::characters {

using orvix::be;

inline constexpr uint16_t kSoundMixPresetKind = 0x4D2E;
inline constexpr uint16_t kWordTable64Kind = 0x56EC;
inline constexpr uint32_t kWordTableWords = 64;

struct SoundMixPresetFlags {
  static constexpr uint8_t kListenerValues = 0x1;
  static constexpr uint8_t kNames = 0x2;
  static constexpr uint8_t kSecondByte5 = 0x4;
  static constexpr uint8_t kSecondByte6 = 0x8;
};

struct SoundMixPreset {
  be<uint16_t> first_field;
  uint8_t flags;  // SoundMixPresetFlags
  char first_name[sound::kSoundMixNameLength];
  char second_name[sound::kSoundMixNameLength];
  uint8_t first_count;   // 0 to 5
  uint8_t second_count;  // 0 to 40
  uint8_t third_count;   // 0 to 20
  uint8_t padding262[2];
  sound::SoundMixFirstEntry first[sound::kSoundMixFirstCount];
  sound::SoundMixSecondEntry second[sound::kSoundMixSecondCount];
  sound::SoundMixThirdEntry third[sound::kSoundMixThirdCount];
  be<float> listener[sound::kSoundListenerValueCount];  // the extra block
  be<uint32_t> reserved;
};
static_assert(offsetof(SoundMixPreset, first_name) == 3 && offsetof(SoundMixPreset, first_count) == 259);
static_assert(offsetof(SoundMixPreset, first) == 264 && offsetof(SoundMixPreset, second) == 944);
static_assert(offsetof(SoundMixPreset, third) == 12144 && offsetof(SoundMixPreset, listener) == 14784);
static_assert(sizeof(SoundMixPreset) == 14804);
// The sound configuration's arrays share their elements' layouts with the manager's bus records,
// channel entries and category entries, field for field where the configuration is applied.
static_assert(offsetof(sound::SoundMixFirstEntry, level) == offsetof(sound::SoundBusRecord, level));
static_assert(sizeof(sound::SoundMixFirstEntry) == sizeof(sound::SoundBusRecord));
static_assert(offsetof(sound::SoundMixSecondEntry, byte3) == offsetof(sound::SoundChannelEntry, bus_index));
static_assert(offsetof(sound::SoundMixSecondEntry, level) == offsetof(sound::SoundChannelEntry, level));
static_assert(offsetof(sound::SoundMixSecondEntry, byte4) == offsetof(sound::SoundChannelEntry, no_source));
static_assert(offsetof(sound::SoundMixSecondEntry, byte6) == offsetof(sound::SoundChannelEntry, source_classes));
static_assert(sizeof(sound::SoundMixSecondEntry) == sizeof(sound::SoundChannelEntry));
static_assert(offsetof(sound::SoundMixThirdEntry, byte9) == offsetof(sound::SoundCategoryEntry, flags));
static_assert(sizeof(sound::SoundMixThirdEntry) == sizeof(sound::SoundCategoryEntry));

struct WordTable64 {
  be<uint16_t> first_field;
  uint8_t padding2[2];
  be<uint32_t> words[kWordTableWords];
};
static_assert(offsetof(WordTable64, words) == 4 && sizeof(WordTable64) == 260);

// Load handler of kind 0x4D2E: 0 when the entry has no block (or the heap no room), and 0 (logged
// with the channel and its bus index) for a configuration one of whose channels names a bus of
// kSoundMixFirstCount or more: the world then starts without a configuration.
uint32_t SoundMixPresetLoad(uint32_t element, uint32_t user);
// A preset holding the sound manager's current settings (all cleared without a manager), or 0.
uint32_t SoundMixPresetCreate();
// Overwrites the preset with the entry's values. Counts past a section's entries and names past
// their fields are clipped (logged); the stream is read on past what is dropped.
void SoundMixPresetRead(uint32_t preset, uint32_t element);
// Load handler of kind 0x56EC: the table (words the stream lacks stay all ones), or 0 (logged).
uint32_t WordTable64Load(uint32_t element, uint32_t user);

}  // namespace tarn::characters
