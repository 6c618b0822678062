// A sound's play parameters (1,892 bytes): the record of every start and parameter change. The
// core clears it, evaluates an instance into it and hands it to the manager's starts; the manager
// keeps one per slot of a playback, and the output layer, its players and the voices take one as a
// sound's settings. The one declaration of the record: every reader goes through it.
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
inline constexpr uint32_t kSoundParamsFromRecords = 0x4;
inline constexpr uint32_t kSoundOutRatioUnity = 0x10000;  // 16.16: the sound's own rate

// Listener entries from +148: three fit before the switch block, whose present word is the word
// after the third entry. The second and third share their words with the own distance model.
inline constexpr uint32_t kSoundPlayListenerEntries = 3;
// Entries of each per-slot override table; a larger count in a record is held to it.
inline constexpr uint32_t kSoundSlotOverrideEntries = 11;
inline constexpr uint32_t kSoundSwitchValues = 25;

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

// The switch values a switch node's switch index selects from; present when the word in front
// is non-zero (the core asks the owner for them once per block).
struct SoundSwitchBlock {
  be<uint32_t> present;
  be<uint32_t> values[kSoundSwitchValues];
};
static_assert(sizeof(SoundSwitchBlock) == 104);

struct SoundPlayParams {
  be<int32_t> pitch;   // frequency ratio, 16.16, 0x10000 the sound's own rate
  be<int32_t> level;   // 16.16 dB, 0 = full, not below -0x600000
  uint8_t pan;         // 0 to 128, 64 centre
  uint8_t bytes9[3];
  be<float> position[3];
  be<float> velocity[3];
  be<uint32_t> flags;  // kSoundPlay... bits; the core's 0x2 no word +68; the output's kSoundOutSettings... bits
  union {
    be<uint32_t> listener_count;  // the core's listener count at the evaluation
    be<uint32_t> sequence_start;  // once the record is a sound's settings: the entry a sequence starts at
  };
  SoundMixBlock mix;  // filled by the owner's callback; group count 0 when it gives none
  union {
    SoundPlayListenerEntry listener;  // the first listener's entry; SoundPlayParamsListener gives each
    be<uint32_t> advance[2];          // once the record is a sound's settings: a sequence's advance words
  };
  SoundParamRecord distance;  // the own distance model, the core's current record
  SoundSwitchBlock switches;  // present is cleared with every provider fill, so the values are asked again
  be<uint32_t> play_word;  // the play action's r10 word
  // The per-slot tables; the word override table is the area a provider's extra-data callback fills.
  be<uint32_t> word_override_count;
  SoundWordOverride word_overrides[kSoundSlotOverrideEntries];
  be<uint32_t> mix_override_count;
  SoundMixOverride mix_overrides[kSoundSlotOverrideEntries];
  be<uint32_t> distance_override_count;
  SoundDistanceOverride distance_overrides[kSoundSlotOverrideEntries];
  // The last four words: key, owner, instance id and action id of the core's evaluation. The
  // manager reads the first two as a parameter change's request pair {timeline word, block
  // selector} and all four as a stream's key word and stream words 1 to 3.
  be<int32_t> key;
  be<int32_t> owner;
  be<int32_t> instance_id;
  be<uint32_t> action_id;
};
static_assert(offsetof(SoundPlayParams, pan) == 8 && offsetof(SoundPlayParams, position) == 12);
static_assert(offsetof(SoundPlayParams, velocity) == 24 && offsetof(SoundPlayParams, flags) == 36);
static_assert(offsetof(SoundPlayParams, listener_count) == 40 && offsetof(SoundPlayParams, sequence_start) == 40);
static_assert(offsetof(SoundPlayParams, mix) == 44 && offsetof(SoundPlayParams, listener) == 148);
static_assert(offsetof(SoundPlayParams, advance) == 148 && offsetof(SoundPlayParams, distance) == 156);
static_assert(offsetof(SoundPlayParams, switches) == 172 && offsetof(SoundPlayParams, play_word) == 276);
static_assert(offsetof(SoundPlayParams, word_override_count) == 280);
static_assert(offsetof(SoundPlayParams, mix_override_count) == 460);
static_assert(offsetof(SoundPlayParams, distance_override_count) == 1652);
static_assert(offsetof(SoundPlayParams, key) == 1876 && offsetof(SoundPlayParams, action_id) == 1888);
static_assert(sizeof(SoundPlayParams) == 1892);

// The slot words of a record: its first three words.
inline SoundSlotWords& SoundPlayParamsSlotWords(SoundPlayParams& p) {
  static_assert(offsetof(SoundPlayParams, pitch) == 0 && sizeof(SoundSlotWords) == 12);
  return *reinterpret_cast<SoundSlotWords*>(&p);
}

// Listener entry k (below kSoundPlayListenerEntries): the entries run from +148 over the own
// distance model up to the switch block.
inline SoundPlayListenerEntry& SoundPlayParamsListener(SoundPlayParams& p, uint32_t k) {
  static_assert(offsetof(SoundPlayParams, listener) + kSoundPlayListenerEntries * sizeof(SoundPlayListenerEntry) ==
                offsetof(SoundPlayParams, switches));
  return reinterpret_cast<SoundPlayListenerEntry*>(&p.listener)[k];
}
inline const SoundPlayListenerEntry& SoundPlayParamsListener(const SoundPlayParams& p, uint32_t k) {
  return SoundPlayParamsListener(const_cast<SoundPlayParams&>(p), k);
}

// The listener entries a record has room for: the first alone once the own distance model lies
// over the others.
inline uint32_t SoundPlayParamsListenerRoom(const SoundPlayParams& p) {
  return (uint32_t(p.flags) & kSoundPlayOwnModel) != 0 ? 1 : kSoundPlayListenerEntries;
}

// The listener entries a record holds: the count at +40, held to the room.
inline uint32_t SoundPlayParamsListenerEntries(const SoundPlayParams& p) {
  const uint32_t room = SoundPlayParamsListenerRoom(p);
  const uint32_t count = p.listener_count;
  return count < room ? count : room;
}

}  // namespace tarn::sound
