// The play-parameter record of every start and parameter change, as far as the built routines
// read it: pitch, level and pan words (the three slot words), position, velocity, flags, the mix
// block, the listener entries, the own distance model and the per-slot override tables. The
// record ends with the timeline word and the block selector in front of two last words; what lies
// between (the switch values, then the stream words) is declared here as the routines that use it are built.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/manager/sound_manager_services.h"
#include "game/sound/manager/sound_mix_level.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

inline constexpr uint32_t kSoundPlayDirect = 1u << 0;      // whole-voice values; also the mix off
inline constexpr uint32_t kSoundPlayNoDoppler = 1u << 1;
inline constexpr uint32_t kSoundPlayOwnModel = 1u << 2;

inline constexpr uint32_t kSoundPlayListenerEntries = 3;
// Entries each per-slot override table holds; a larger count in a record is held to it.
inline constexpr uint32_t kSoundSlotOverrideEntries = 8;

struct SoundPlayListenerEntry {
  be<uint32_t> listener;
  be<uint32_t> enabled;
};

// The pitch, level and pan words, which a per-slot word override replaces together.
struct SoundSlotWords {
  be<uint32_t> words[3];
};

struct SoundWordOverride {
  SoundSlotWords words;
  be<uint32_t> slot;
};
struct SoundMixOverride {
  SoundMixBlock mix;
  be<uint32_t> slot;
};
struct SoundDistanceOverride {
  be<uint32_t> slot;
  SoundParamRecord model;
};
static_assert(sizeof(SoundWordOverride) == 16 && sizeof(SoundMixOverride) == 108);
static_assert(sizeof(SoundDistanceOverride) == 20);

inline constexpr uint32_t kSoundSwitchValues = 25;

// The switch values a switch node's switch index selects from; present when the word in front
// is non-zero.
struct SoundSwitchBlock {
  be<uint32_t> present;
  be<uint32_t> values[kSoundSwitchValues];
};
static_assert(sizeof(SoundSwitchBlock) == 104);

struct SoundPlayParams {
  be<int32_t> pitch;  // 16.16, 0x10000 unchanged
  be<int32_t> level;  // 16.16 dB
  uint8_t pan;        // 0 to 128, 64 centre
  uint8_t bytes9[3];
  be<float> position[3];
  be<float> velocity[3];
  be<uint32_t> flags;
  SoundMixBlock mix;
  be<uint32_t> listener_count;  // entries in use; a larger count is held to the table
  SoundPlayListenerEntry listeners[kSoundPlayListenerEntries];
  be<uint32_t> listener_end;  // the word after the third entry
  SoundParamRecord distance;  // the own distance model
  be<uint32_t> word_override_count;
  SoundWordOverride word_overrides[kSoundSlotOverrideEntries];
  be<uint32_t> mix_override_count;
  SoundMixOverride mix_overrides[kSoundSlotOverrideEntries];
  be<uint32_t> distance_override_count;
  SoundDistanceOverride distance_overrides[kSoundSlotOverrideEntries];
  SoundSwitchBlock switches;
  be<uint32_t> timeline_word;
  be<int32_t> block_selector;  // -1: no parameter block
  be<uint32_t> end_words[2];
};
static_assert(offsetof(SoundPlayParams, pan) == 8 && offsetof(SoundPlayParams, position) == 12);
static_assert(offsetof(SoundPlayParams, flags) == 36 && offsetof(SoundPlayParams, mix) == 40);
static_assert(offsetof(SoundPlayParams, listeners) == 148 && offsetof(SoundPlayParams, distance) == 176);
static_assert(offsetof(SoundPlayParams, word_override_count) == 192);
static_assert(offsetof(SoundPlayParams, mix_override_count) == 324);
static_assert(offsetof(SoundPlayParams, distance_override_count) == 1192);
static_assert(offsetof(SoundPlayParams, switches) == 1356);
static_assert(offsetof(SoundPlayParams, timeline_word) == 1460 && sizeof(SoundPlayParams) == 1476);

// The slot words of a record: its first three words.
inline SoundSlotWords& SoundPlayParamsSlotWords(SoundPlayParams& p) {
  static_assert(offsetof(SoundPlayParams, pitch) == 0 && sizeof(SoundSlotWords) == 12);
  return *reinterpret_cast<SoundSlotWords*>(&p);
}

}  // namespace tarn::sound
