/*
 * Builds, frees, marks and runs the two halves of the character animation pass. Creation leaves 0
 * where a block did not fit, and CharacterUpdatePass turns such a half away through
 * CharacterPassHalfReady. A running pass keeps its cursor, count and records in the half itself,
 * because CharacterSideRecordGcMark finds them there. The passes share the update list and its
 * count, which they read here without changing, and one atomic tally; what else they write here
 * belongs to their own half.
 */
#include "game/characters/character_side_record.h"

#include <atomic>

#include "game/app/frame_job_functions.h"
#include "game/characters/anim_events.h"
#include "game/characters/character_eval_record.h"
#include "game/characters/character_services.h"
#include "game/characters/playback/anim_pass.h"
#include "game/characters/playback/anim_pass_work.h"
#include "game/characters/playback/playback_record.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/objects/game_object.h"

namespace tarn::characters {

using core::GuestRef;

bridge::PlacedGuestGlobal<be<uint32_t>> g_character_side_record{"characters.character_side_record"};

namespace {

// Both passes add to it, possibly from two threads, so it is atomic. Relaxed order suffices
// because no other data is published through it.
std::atomic<uint64_t> g_characters_updated{0};

CharacterPassHalf& Half(uint32_t half) { return GuestRef<CharacterPassHalf>(half); }

// A list whose entries block did not fit is still returned, with capacity 0. The half then counts
// as ready and its characters are still evaluated; only a missing list header makes this 0.
uint32_t EventListCreate() {
  const uint32_t list = core::NewLocked(uint32_t(sizeof(EventList)));
  if (list == 0) return 0;
  EventList& l = GuestRef<EventList>(list);
  l.capacity = kPassEventCapacity;
  l.base_id = 0;
  l.count = 0;
  l.entries = core::NewLocked(kPassEventCapacity * uint32_t(sizeof(EventListEntry)));
  if (l.entries == 0u) l.capacity = 0;  // nothing can be appended to a list without its block
  return list;
}

uint32_t EvalRecordCreate() {
  const uint32_t record = core::NewLocked(uint32_t(sizeof(CharacterEvalRecord)));
  if (record == 0) return 0;
  CharacterEvalRecord& r = GuestRef<CharacterEvalRecord>(record);
  r.event_list = 0;
  r.binding = 0;
  r.game_object = 0;
  r.character_record = 0;
  r.layer_id = 0;
  r.layer_weight = kPoseUnit;
  r.flag = 1;
  r.skeleton_flag = 1;
  PoseFrameReset(record + uint32_t(offsetof(CharacterEvalRecord, frame_a)));
  return record;
}

// A pointer word by the collector's rule: relocated when it is a reference, never followed.
uint32_t Relocate(be<uint32_t>& field, uint32_t interior = 0) { return core::GcRelocateField(field, interior); }

}  // namespace

uint32_t CharacterPassHalfInit(uint32_t half) {
  CharacterPassHalf& p = Half(half);
  p.count = 0;
  const uint32_t record = EvalRecordCreate();
  // The half is resolved again after each allocation, so the store does not rest on the reference
  // taken before it.
  Half(half).eval_record = record;
  const uint32_t block = core::NewLocked(uint32_t(sizeof(AnimPassWork)));
  const uint32_t work = block != 0 ? AnimPassWorkInit(block) : 0u;
  Half(half).work = work;
  // The evaluation record may be 0 here when it did not fit. No pass runs with that link, since
  // the half is then not ready.
  if (work != 0) GuestRef<AnimPassWork>(work).eval_record = record;
  return half;
}

uint32_t CharacterSideRecordCreate() {
  const uint32_t record = core::NewLocked(uint32_t(sizeof(CharacterSideRecord)));
  if (record == 0) return 0;
  for (uint32_t h = 0; h < kPassHalfCount; ++h) CharacterPassHalfInit(CharacterPassHalfAddress(record, h));
  GuestRef<CharacterSideRecord>(record).update_count = 0;
  // CharacterPassHalfInit does not touch event_list, so a half is complete only once this loop has
  // stored its list, or 0 when none fitted.
  for (uint32_t h = 0; h < kPassHalfCount; ++h) {
    const uint32_t list = EventListCreate();
    Half(CharacterPassHalfAddress(record, h)).event_list = list;
  }
  return record;
}

// Works from the inside out, since each inner address is read from the block freed after it:
// entries before their list, leaf playback before the cursor, cursor before the work record. The
// half's own words keep the freed addresses, so call this once per half and do not use the half
// afterwards.
void CharacterSideRecordRelease(uint32_t half) {
  if (const uint32_t list = Half(half).event_list; list != 0) {
    core::HeapFreeLocked(GuestRef<EventList>(list).entries);
    core::HeapFreeLocked(list);
  }
  if (const uint32_t record = Half(half).eval_record; record != 0) core::HeapFreeLocked(record);
  const uint32_t work = Half(half).work;
  if (work == 0) return;
  if (const uint32_t cursor = GuestRef<AnimPassWork>(work).root_cursor; cursor != 0) {
    be<uint32_t>& link = GuestRef<AnimLeafState>(cursor).cursor.leaf_playback;
    if (link != 0u) {
      AnimLeafPlaybackFree(link);
      GuestRef<AnimLeafState>(cursor).cursor.leaf_playback = 0;
    }
    core::HeapFreeLocked(cursor);
  }
  core::HeapFreeLocked(work);
}

void CharacterSideRecordGcMark(uint32_t half) {
  CharacterPassHalf& p = Half(half);
  // The cursor points into the update list, inside the side record's block.
  const uint32_t cursor = Relocate(p.cursor, 1);
  for (int32_t i = 0; i < p.count && i < int32_t(kUpdateListCapacity); ++i) {
    Relocate(GuestRef<be<uint32_t>>(cursor + 4u * uint32_t(i)));
  }
  // An event list has its entries address as third word, the place of ScriptValueRecord's data
  // word, so the script value mark handles both the list and that address.
  GcMarkValue(half + uint32_t(offsetof(CharacterPassHalf, event_list)));
  // A word below the limit, such as the 0 of a record that did not fit, is no reference and must
  // not be followed. The walk gets the relocated address, not the old one.
  if (p.work >= core::kGcPlainNumberLimit) AnimPassWorkRelocate(Relocate(p.work));
  if (p.eval_record >= core::kGcPlainNumberLimit) CharacterEvalGcVisit(Relocate(p.eval_record));
}

bool CharacterPassHalfReady(uint32_t half) {
  const CharacterPassHalf& p = Half(half);
  return p.event_list != 0u && p.eval_record != 0u && p.work != 0u;
}

uint64_t CharactersUpdated() { return g_characters_updated.load(std::memory_order_relaxed); }

void CharacterUpdatePass(uint32_t half) {
  if (half >= kPassHalfCount) return;
  const uint32_t record = *g_character_side_record;
  if (record == 0) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "CharacterUpdatePass: no character-side record, half {} skipped", half);
    return;
  }
  const int32_t c = GuestRef<CharacterSideRecord>(record).update_count;
  // With 7 characters h is 3: half 0 takes entries 0 to 2 and half 1 starts at 3 and takes 4. With
  // 1 character h is 0, so half 0 returns below and half 1 takes it. Each call works out the split
  // anew, so update_count must stay the same until both have read it, or entries would be left out
  // or run twice.
  const int32_t h = c >> 1;
  const int32_t first = half == 0 ? 0 : h;
  const int32_t count = half == 0 ? h : c - h;
  if (count < 1) return;
  const uint32_t p = CharacterPassHalfAddress(record, half);
  if (!CharacterPassHalfReady(p)) {
    ORVIX_LOG_REPEATED_ERROR(
        core::CoreLog(), "CharacterUpdatePass: half {} lacks its event list, evaluation or work record; skipped", half);
    return;
  }
  // Copied once, so that all characters of this pass advance by the same step.
  Half(p).step = float(*app::g_animation_step);
  Half(p).count = count;
  Half(p).cursor = record + uint32_t(offsetof(CharacterSideRecord, update_list)) + 4u * uint32_t(first);
  // Emptied at the start rather than the end, so the events of a pass stay in the list after it
  // returns.
  GuestRef<EventList>(Half(p).event_list).count = 0;
  // Re-read every step: the playback pass reaches the collector's records only through the half.
  for (int32_t i = 0; i < Half(p).count; ++i) {
    const uint32_t entry = Half(p).cursor;
    const uint32_t object = GuestRef<be<uint32_t>>(entry);
    // An entry of 0 is not skipped here: AnimPassCharacter gets 0 for both the object and its
    // animation record.
    const uint32_t anim = object != 0 ? uint32_t(GuestRef<objects::GameObject>(object).anim) : 0u;
    AnimPassCharacter(anim, entry, Half(p).work, object, 1, Half(p).event_list, Half(p).step);
    Half(p).cursor = entry + 4;
  }
  // Added once per pass from the local count, so list entries of 0 are included.
  g_characters_updated.fetch_add(uint64_t(count), std::memory_order_relaxed);
  // Ends the pass for the collector too: with count 0 its mark relocates no list entries through
  // the cursor.
  Half(p).count = 0;
}

}  // namespace tarn::characters
