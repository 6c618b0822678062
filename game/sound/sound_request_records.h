// The records of playing and scheduled sounds, kept in the sound manager's lists under the sound
// lock, and the checked ways to the manager's channel, bus and category entries that a request's
// index bytes select. A channel record or source record counts once in its category's play count
// while it is in its list; voice records are not counted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/core/short_array.h"
#include "game/sound/sound_front_end.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

// SoundRequestDesc::flags bits.
inline constexpr uint32_t kSoundRequestPositional = 1u << 0;     // may get a positional source
inline constexpr uint32_t kSoundRequestAlwaysInRange = 1u << 1;  // in range without measuring
inline constexpr uint32_t kSoundRequestClassB = 1u << 2;         // source class B; skips excluded candidates

// One per instance opened on a channel; in SoundManager::channel_records.
struct SoundChannelRecord {
  be<uint32_t> handle;   // the engine instance, never kSoundNoHandle once stored
  be<uint32_t> request;  // SoundRequestDesc
  be<uint32_t> owner;    // GameObject, 0 = none
  uint8_t channel;       // SoundChannelEntry index
  uint8_t category;      // SoundCategoryEntry index
  uint8_t reserved14[2];
  be<uint32_t> source;  // engine source, kSoundNoHandle = none
};
static_assert(offsetof(SoundChannelRecord, owner) == 8 && offsetof(SoundChannelRecord, channel) == 0x0C);
static_assert(offsetof(SoundChannelRecord, category) == 0x0D && offsetof(SoundChannelRecord, source) == 0x10);
static_assert(sizeof(SoundChannelRecord) == 20);

// One per instance keyed by a part of its owner; in SoundManager::physics_sources or shape_sources.
struct SoundSourceRecord {
  be<uint32_t> handle;
  be<uint32_t> request;
  be<uint32_t> owner;
  uint8_t channel;
  uint8_t category;
  uint8_t reserved14[2];
  be<uint32_t> source_key;  // variant slot of the linked object (0: none), or the shape list entry
  be<uint32_t> source;
};
static_assert(offsetof(SoundSourceRecord, channel) == 0x0C && offsetof(SoundSourceRecord, source_key) == 0x10);
static_assert(offsetof(SoundSourceRecord, source) == 0x14 && sizeof(SoundSourceRecord) == 24);

// A start scheduled for later; in SoundManager::voices until due or dropped.
struct SoundVoiceRecord {
  be<uint32_t> request;
  be<uint32_t> owner;
  uint8_t channel;
  uint8_t category;
  uint8_t reserved10[2];
  be<float> delay;            // clock units after creation
  be<double> creation_time;   // GameClockElapsedFloat at creation
};
static_assert(offsetof(SoundVoiceRecord, channel) == 8 && offsetof(SoundVoiceRecord, category) == 9);
static_assert(offsetof(SoundVoiceRecord, delay) == 0x0C && offsetof(SoundVoiceRecord, creation_time) == 0x10);
static_assert(sizeof(SoundVoiceRecord) == 24);

// The elements of a list of words that lie within its storage: none without storage, never past
// its capacity.
uint32_t SoundListHeld(const core::ShortArray& list);
// Element i (below SoundListHeld) of a list of words.
uint32_t SoundListWord(const core::ShortArray& list, uint32_t i);

// The channel entry that a request's index selects; nullptr, logged under routine's name, for an
// index of kSoundChannelEntryCount or more, so that no entry past the table is read.
SoundChannelEntry* SoundChannelEntryAt(SoundManager& m, uint32_t channel, const char* routine);
// The same for a bus index (below kSoundBusCount).
SoundBusRecord* SoundBusRecordAt(SoundManager& m, uint32_t bus, const char* routine);

}  // namespace tarn::sound
