// The character side of the animation step: the update list that CharacterAnimUpdate fills each
// step and the two pass halves that evaluate it, one per animation job, so that the halves can run
// on two job threads at once. Each half owns everything an evaluation writes: a pass work record,
// an evaluation record and an event list.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::characters {

using orvix::be;

inline constexpr uint32_t kUpdateListCapacity = 336;
inline constexpr uint32_t kPassHalfCount = 2;
inline constexpr uint16_t kPassEventCapacity = 256;

struct CharacterPassHalf {
  be<uint32_t> cursor;  // the update-list entry being evaluated; one past the last after a pass
  be<float> step;
  be<int32_t> count;        // entries of this pass, 0 outside a pass
  be<uint32_t> event_list;  // EventList
  be<uint32_t> reserved;
  be<uint32_t> work;         // AnimPassWork, or 0
  be<uint32_t> eval_record;  // CharacterEvalRecord, or 0
};
static_assert(offsetof(CharacterPassHalf, step) == 4 && offsetof(CharacterPassHalf, count) == 8);
static_assert(offsetof(CharacterPassHalf, event_list) == 12 && offsetof(CharacterPassHalf, work) == 20);
static_assert(offsetof(CharacterPassHalf, eval_record) == 24 && sizeof(CharacterPassHalf) == 28);

struct CharacterSideRecord {
  be<int32_t> update_count;
  be<uint32_t> update_list[kUpdateListCapacity];  // GameObject pointers
  uint8_t frame_counter;
  uint8_t padding1349[3];
  CharacterPassHalf halves[kPassHalfCount];
};
static_assert(offsetof(CharacterSideRecord, update_list) == 4 && offsetof(CharacterSideRecord, frame_counter) == 1348);
static_assert(offsetof(CharacterSideRecord, halves) == 1352 && sizeof(CharacterSideRecord) == 1408);

// The record of the character side; 0 before the playback manager's start-up or when the heap had
// no room for it.
extern bridge::PlacedGuestGlobal<be<uint32_t>> g_character_side_record;  // CharacterSideRecord

inline uint32_t CharacterPassHalfAddress(uint32_t record, uint32_t half) {
  return record + uint32_t(offsetof(CharacterSideRecord, halves)) + half * uint32_t(sizeof(CharacterPassHalf));
}

// The record with both halves and their event lists (256 entries each); 0 when the heap has no room
// for it. A half whose evaluation or work record did not fit keeps 0 there.
uint32_t CharacterSideRecordCreate();
// Fills one half: count 0, a fresh evaluation record and work record (each 0 when it did not fit),
// the work record told its evaluation record. Returns half.
uint32_t CharacterPassHalfInit(uint32_t half);
// Frees what one half owns; the caller frees the record.
void CharacterSideRecordRelease(uint32_t half);
// The collector's walk of one half: its cursor, the entries of a running pass, its event list,
// work record and evaluation record.
void CharacterSideRecordGcMark(uint32_t half);
// Whether the half can be evaluated: it has its event list, evaluation record and work record.
bool CharacterPassHalfReady(uint32_t half);
// Evaluates half 0 (the first count / 2 listed characters) or half 1 (the rest) of the update list
// with the step of the animation step global. A half that is not ready is skipped (logged once).
void CharacterUpdatePass(uint32_t half);
// The characters the update passes have stepped since the process started (the frame summary shows
// them); any thread.
uint64_t CharactersUpdated();

}  // namespace tarn::characters
