// The animation events of a character's blended frame: sound events (kind 1) start what the game
// object's sound set defines for them, under the sound lock; list events (kind 2) are queued on the
// character pass's event list, chained per character through the animation record's first and
// last queued ids, so that later code can walk a character's events of the pass.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/characters/playback/anim_segment.h"
#include "orvix/memory/byte_order.h"

namespace tarn::characters {

using orvix::be;

// An event marker of a clip as the events read it.
struct AnimEventRecord {
  uint8_t kind;  // AnimEventKind
  uint8_t byte1;
  be<uint16_t> frame;
  be<uint16_t> first_code;
  be<uint16_t> second_code;
  be<uint32_t> payload;  // a sound event's first byte: the index of its sound definition
};
static_assert(offsetof(AnimEventRecord, frame) == offsetof(AnimMarker, frame));
static_assert(offsetof(AnimEventRecord, first_code) == 4 && offsetof(AnimEventRecord, second_code) == 6);
static_assert(offsetof(AnimEventRecord, payload) == 8 && sizeof(AnimEventRecord) == 12);

struct AnimEventKind {
  static constexpr uint8_t kSound = 1;
  static constexpr uint8_t kListEvent = 2;
};

inline constexpr uint16_t kEventListLast = 0xFFFF;  // EventListEntry::next: no later entry
inline constexpr uint16_t kNoEventId = 0xFFFF;      // no entry: no predecessor, or an append refused

struct EventListEntry {
  be<uint16_t> first_code;
  be<uint16_t> layer_id;
  be<uint32_t> word4;  // not set by the events
  be<float> layer_weight;
  be<uint16_t> second_code;
  be<uint16_t> next;  // index of the character's next entry, kEventListLast for none
  be<uint32_t> payload;
};
static_assert(offsetof(EventListEntry, layer_weight) == 8 && offsetof(EventListEntry, second_code) == 12);
static_assert(offsetof(EventListEntry, next) == 14 && offsetof(EventListEntry, payload) == 16);
static_assert(sizeof(EventListEntry) == 20);

// A pass half's list; an entry's id is base_id + its index (16 bits).
struct EventList {
  be<uint16_t> capacity;  // entries the block holds
  be<uint16_t> count;
  be<uint16_t> base_id;
  uint8_t padding6[2];
  be<uint32_t> entries;  // capacity EventListEntry
};
static_assert(offsetof(EventList, count) == 2 && offsetof(EventList, base_id) == 4);
static_assert(offsetof(EventList, entries) == 8 && sizeof(EventList) == 12);

// Appends a copy of source (an EventListEntry) to list, linked from the entry whose id is previous
// (kNoEventId: none): the new entry's id. kNoEventId (logged, nothing written) when the list is
// full or previous names no entry of this list.
uint16_t EventListAppend(uint32_t list, uint32_t source, uint16_t previous);

// Handles the event rows of frame A of the evaluation record.
void AnimEventsDispatch(uint32_t record);

}  // namespace tarn::characters
