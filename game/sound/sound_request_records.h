// The records of playing and scheduled sounds, kept in the sound manager's lists under the sound
// lock, and the checked ways to the manager's channel, bus and category entries that a request's
// index bytes select. A channel record or source record counts once in its category's play count
// while it is in its list; voice records are not counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/core/guest_ref.h"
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

// What channel and source records share, at the same offsets: the stops and the per-frame step
// select and count both kinds through it.
struct SoundPlayingRecordHead {
  be<uint32_t> handle;
  be<uint32_t> request;
  be<uint32_t> owner;
  uint8_t channel;
  uint8_t category;
};
static_assert(offsetof(SoundPlayingRecordHead, handle) == offsetof(SoundChannelRecord, handle) &&
              offsetof(SoundPlayingRecordHead, handle) == offsetof(SoundSourceRecord, handle));
static_assert(offsetof(SoundPlayingRecordHead, request) == offsetof(SoundChannelRecord, request) &&
              offsetof(SoundPlayingRecordHead, request) == offsetof(SoundSourceRecord, request));
static_assert(offsetof(SoundPlayingRecordHead, owner) == offsetof(SoundChannelRecord, owner) &&
              offsetof(SoundPlayingRecordHead, owner) == offsetof(SoundSourceRecord, owner));
static_assert(offsetof(SoundPlayingRecordHead, channel) == offsetof(SoundChannelRecord, channel) &&
              offsetof(SoundPlayingRecordHead, channel) == offsetof(SoundSourceRecord, channel));
static_assert(offsetof(SoundPlayingRecordHead, category) == offsetof(SoundChannelRecord, category) &&
              offsetof(SoundPlayingRecordHead, category) == offsetof(SoundSourceRecord, category));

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

// The manager in the global while it is enabled and started, else nullptr.
SoundManager* SoundManagerRunning();
// Adds delta to category's play count (it wraps, as a byte); a category past the table is logged.
void SoundCategoryCountAdd(SoundManager& m, uint32_t category, int delta);

// The engine stops of one instance and one source: with a fade along mode for a time above the
// zero constant, else at once with mode 0.
void SoundInstanceStopFor(uint32_t handle, uint32_t mode, float fade_time);
void SoundSourceStopFor(uint32_t source, uint32_t mode, float fade_time);

// The first record of a list of channel or source records for which match holds, 0 for none.
template <class Match>
uint32_t SoundRecordFirst(const core::ShortArray& list, Match match);
// All of them, in list order.
template <class Match>
std::vector<uint32_t> SoundRecordsMatching(const core::ShortArray& list, Match match);
// Takes record out of list (a list of the manager at manager), lowers its category's play count
// and frees it.
void SoundRecordRemove(uint32_t manager, core::ShortArray& list, uint32_t record);
// Removes the records of the channel record, physics source and shape source lists, in that
// order, for which match holds (collected first, then removed).
template <class Match>
void SoundRecordsRemoveMatching(uint32_t manager, Match match);
// Takes the voices for which match holds out of the voice list and frees them.
template <class Match>
void SoundVoicesDrop(uint32_t manager, Match match);

template <class Match>
uint32_t SoundRecordFirst(const core::ShortArray& list, Match match) {
  for (uint32_t i = 0; i < SoundListHeld(list); ++i) {
    const uint32_t r = SoundListWord(list, i);
    if (r != 0 && match(core::GuestRef<SoundPlayingRecordHead>(r))) return r;
  }
  return 0;
}

template <class Match>
std::vector<uint32_t> SoundRecordsMatching(const core::ShortArray& list, Match match) {
  std::vector<uint32_t> out;
  for (uint32_t i = 0; i < SoundListHeld(list); ++i) {
    const uint32_t r = SoundListWord(list, i);
    if (r != 0 && match(core::GuestRef<SoundPlayingRecordHead>(r))) out.push_back(r);
  }
  return out;
}

template <class Match>
void SoundRecordsRemoveMatching(uint32_t manager, Match match) {
  SoundManager& m = core::GuestRef<SoundManager>(manager);
  for (core::ShortArray* list : {&m.channel_records, &m.physics_sources, &m.shape_sources}) {
    for (const uint32_t r : SoundRecordsMatching(*list, match)) SoundRecordRemove(manager, *list, r);
  }
}

// Takes record out of list (a list of the manager at manager) and frees it, uncounted.
void SoundListRemoveFree(uint32_t manager, core::ShortArray& list, uint32_t record);
// Takes voice out of the voice list and frees it.
void SoundVoiceRemove(uint32_t manager, uint32_t voice);

template <class Match>
void SoundVoicesDrop(uint32_t manager, Match match) {
  const core::ShortArray& list = core::GuestRef<SoundManager>(manager).voices;
  std::vector<uint32_t> dropped;
  for (uint32_t i = 0; i < SoundListHeld(list); ++i) {
    const uint32_t v = SoundListWord(list, i);
    if (v != 0 && match(core::GuestRef<SoundVoiceRecord>(v))) dropped.push_back(v);
  }
  for (const uint32_t v : dropped) SoundVoiceRemove(manager, v);
}

}  // namespace tarn::sound
