// Sound event records (kind 0x4E90): which entry of an object's sound set to play and how; read
// from the object registry's streams and fired by the sound front end for an object.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::characters {

using orvix::be;

inline constexpr uint16_t kSoundEventKind = 0x4E90;
inline constexpr uint8_t kSoundEventKindBound = 3;  // the only kind; it carries the bind flag
inline constexpr uint32_t kSoundEventNoChannel = 0xFFFFFFFF;
// Constants of the game's data: the default gain offset, and the offset above which the event
// plays voices only rather than opening a channel.
inline constexpr float kSoundEventDefaultGain = 0.0f;
inline constexpr float kSoundEventVoiceThreshold = 0.0f;

struct SoundEventRecord {
  be<uint16_t> first;
  uint8_t padding2[2];
  be<uint32_t> word4;
  uint8_t once;
  uint8_t kind;
  uint8_t byte10;
  uint8_t padding11;
  be<uint32_t> play_count;
  uint8_t bind;
  uint8_t entry_index;
  uint8_t padding18[2];
  be<uint32_t> target;  // GameObject
  be<float> gain_offset;
  be<uint32_t> channel;
};
static_assert(offsetof(SoundEventRecord, once) == 8 && offsetof(SoundEventRecord, play_count) == 12);
static_assert(offsetof(SoundEventRecord, bind) == 16 && offsetof(SoundEventRecord, target) == 20);
static_assert(offsetof(SoundEventRecord, gain_offset) == 24 && sizeof(SoundEventRecord) == 32);

// Load handler of kind 0x4E90: the record, or 0 (logged) when the entry has no block or the heap
// no room.
uint32_t SoundEventLoad(uint32_t element, uint32_t user);
void SoundEventRead(uint32_t record);
// Plays the record's entry of the target's sound set (the object fired for, when the record binds).
void SoundEventPlay(uint32_t record, uint32_t object);

}  // namespace tarn::characters
