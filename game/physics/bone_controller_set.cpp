#include "game/physics/bone_controller_set.h"

#include <algorithm>

#include "game/characters/playback/anim_record.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/objects/game_object.h"
#include "game/physics/bone_controller.h"
#include "game/physics/object_id_list.h"
#include "game/physics/physics_log.h"

namespace tarn::physics {

using core::GuestRef;

bridge::PlacedGuestGlobal<IdList> g_object_id_list{"physics.object_id_list"};

namespace {

// Values below this are numbers (the ids tests and early callers pass), never records.
bool IsRecord(uint32_t value) { return value >= core::kGcPlainNumberLimit; }

// Entries that can be read: none without the array, never more than it holds.
uint32_t ReadableEntries(const IdList& l) {
  return l.data == 0 ? 0 : std::min<uint32_t>(l.count, l.capacity);
}

be<uint32_t>& Entry(const IdList& l, uint32_t i) { return GuestRef<be<uint32_t>>(l.data + 4 * i); }

// The set link of object's animation record, or nullptr when it has none.
be<uint32_t>* SetLinkOf(uint32_t object) {
  if (!IsRecord(object)) return nullptr;
  const uint32_t anim = GuestRef<objects::GameObject>(object).anim;
  if (!IsRecord(anim)) return nullptr;
  return &GuestRef<characters::AnimRecord>(anim).id;
}

void HeapFreeHeld(uint32_t block) {
  core::HeapLockScope lock;
  core::HeapFree(block);
}

void DestroySet(uint32_t set) {
  BoneControllerSet& s = GuestRef<BoneControllerSet>(set);
  if (be<uint32_t>* link = SetLinkOf(s.owner)) *link = 0;
  const uint32_t controllers = s.controllers;
  if (IsRecord(controllers)) {
    for (uint32_t i = 0; i < s.controller_count; ++i) {
      const uint32_t c = GuestRef<be<uint32_t>>(controllers + 4 * i);
      if (IsRecord(c)) BoneControllerCallDestroy(c, 1);
    }
    HeapFreeHeld(controllers);
  }
  HeapFreeHeld(set);
}

}  // namespace

uint32_t BoneControllerSetOf(uint32_t object) {
  const be<uint32_t>* link = SetLinkOf(object);
  return link == nullptr ? 0 : uint32_t(*link);
}

void RemoveFromIdList(uint32_t list, uint32_t set) {
  IdList& l = GuestRef<IdList>(list);
  const uint32_t n = ReadableEntries(l);
  bool found = false;
  bool found_free_mark = false;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t e = Entry(l, i);
    if (e == set) {
      if (i < l.bound) l.removed_below_bound = l.removed_below_bound + 1;
      Entry(l, i) = set | kIdListFreeBit;
      l.tagged = l.tagged + 1;
      found = true;
      break;
    }
    if (set != 0 && e == (set | kIdListFreeBit)) found_free_mark = true;
  }
  // A second removal finds only its own free mark: the set was destroyed then, freeing it again
  // would corrupt the heap.
  if (!found && found_free_mark) {
    ORVIX_LOG_WARN(PhysicsLog(), "RemoveFromIdList: set {:#x} was removed already; left alone", set);
    return;
  }
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t e = Entry(l, i);
    if (!IdListEntryLive(e) || !IsRecord(e)) continue;
    if (be<uint32_t>* link = SetLinkOf(GuestRef<BoneControllerSet>(e).parent); link != nullptr && *link == set) {
      *link = 0;
    }
  }
  if (IsRecord(set)) DestroySet(set);
}

void IdListClear(uint32_t list) {
  IdList& l = GuestRef<IdList>(list);
  const uint32_t n = ReadableEntries(l);
  // Each removal marks one entry free, so the loop ends after at most n removals.
  for (uint32_t step = 0; step < n && l.count - l.tagged != 0; ++step) {
    uint32_t first_live = 0;
    for (uint32_t i = 0; i < n; ++i) {
      if (IdListEntryLive(Entry(l, i))) {
        first_live = Entry(l, i);
        break;
      }
    }
    RemoveFromIdList(list, first_live);
  }
}

// Visited once, so that a set two holders reach has its words relocated only once.
void BoneControllerSetGcMark(uint32_t set) {
  if (!core::GcVisitObject(set)) return;
  BoneControllerSet& s = GuestRef<BoneControllerSet>(set);
  core::GcRelocateField(s.owner);
  core::GcRelocateField(s.parent);
  const uint32_t controllers = core::GcRelocateField(s.controllers);
  if (!IsRecord(controllers)) return;
  for (uint32_t i = 0; i < s.controller_count; ++i) {
    be<uint32_t>& slot = GuestRef<be<uint32_t>>(controllers + 4 * i);
    if (!IsRecord(slot)) continue;
    BoneControllerCallGcMark(core::GcRelocateField(slot));
  }
}

// The list is a placed record here, not a heap block, so it carries no mark of its own.
void IdListGcMark(uint32_t list) {
  IdList& l = GuestRef<IdList>(list);
  core::GcRelocateField(l.data);
  const uint32_t n = ReadableEntries(l);
  for (uint32_t i = 0; i < n; ++i) {
    be<uint32_t>& entry = Entry(l, i);
    if (entry & kIdListFreeBit) continue;
    const uint32_t set = core::GcRelocateField(entry);
    if (IsRecord(set)) BoneControllerSetGcMark(set);
  }
}

}  // namespace tarn::physics
