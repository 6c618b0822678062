// The sound manager's mix settings as its presets snapshot them: three sections of named entries
// and the manager's two names.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

inline constexpr uint32_t kSoundMixNameLength = 128;
inline constexpr uint32_t kSoundMixThirdNameLength = 129;
inline constexpr uint32_t kSoundMixFirstCount = 5;
inline constexpr uint32_t kSoundMixSecondCount = 40;
inline constexpr uint32_t kSoundMixThirdCount = 20;
inline constexpr uint32_t kSoundMixSecondWords = 32;
inline constexpr uint32_t kSoundListenerValueCount = 4;

struct SoundMixFirstEntry {
  be<uint32_t> value1;
  be<float> level;
  char name[kSoundMixNameLength];
};
static_assert(offsetof(SoundMixFirstEntry, name) == 8 && sizeof(SoundMixFirstEntry) == 136);

// A channel's description: the layout of the manager's channel entries (SoundChannelEntry), so
// that the configuration's bus index, level and three flags lie where the entries keep theirs.
struct SoundMixSecondEntry {
  be<uint32_t> value2;
  uint8_t byte3;  // the channel's bus index, below kSoundMixFirstCount
  char name[kSoundMixNameLength];
  uint8_t padding133[11];
  be<float> level;
  be<uint32_t> words[kSoundMixSecondWords];
  uint8_t byte4;  // no-source flag
  uint8_t byte5;  // level queue flag
  uint8_t byte6;  // source classes flag
  uint8_t padding279;
};
static_assert(offsetof(SoundMixSecondEntry, byte3) == 4 && offsetof(SoundMixSecondEntry, name) == 5);
static_assert(offsetof(SoundMixSecondEntry, level) == 144 && offsetof(SoundMixSecondEntry, words) == 148);
static_assert(offsetof(SoundMixSecondEntry, byte4) == 276 && sizeof(SoundMixSecondEntry) == 280);

struct SoundMixThirdEntry {
  uint8_t byte7;
  uint8_t byte8;
  char name[kSoundMixThirdNameLength];
  uint8_t byte9;
};
static_assert(offsetof(SoundMixThirdEntry, byte9) == 131 && sizeof(SoundMixThirdEntry) == 132);

struct SoundMixSettings {
  uint8_t first_count;
  uint8_t second_count;
  uint8_t third_count;
  uint8_t padding3;
  SoundMixFirstEntry first[kSoundMixFirstCount];
  SoundMixSecondEntry second[kSoundMixSecondCount];
  SoundMixThirdEntry third[kSoundMixThirdCount];
  char names[2][kSoundMixNameLength];
};
static_assert(offsetof(SoundMixSettings, first) == 4 && offsetof(SoundMixSettings, second) == 684);
static_assert(offsetof(SoundMixSettings, third) == 11884 && sizeof(SoundMixSettings) == 14780);

// The manager's override record: the listener values, the fourth of which is the emitters' range.
struct SoundOverrideRecord {
  be<float> values[kSoundListenerValueCount];
};
static_assert(sizeof(SoundOverrideRecord) == 16);

}  // namespace tarn::sound
