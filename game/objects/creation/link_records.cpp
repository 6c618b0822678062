/*
 * Ends and marks two kinds of counted record. Both releases go through Drop and carry on only when
 * the last reference has gone; then whatever the record owns is freed first and the record's own
 * memory last. For a link record the kind byte picks which fields count, and the collector routine
 * switches on the same byte, so a new kind needs a case in both places.
 */
#include "game/objects/creation/link_records.h"

#include <atomic>

#include "bridge/guest_function.h"
#include "game/areas/area_vectors.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/object_directory.h"
#include "game/core/ref_counted16.h"
#include "game/math/relocate_mark.h"
#include "game/objects/object_marks.h"
#include "game/objects/object_release.h"
#include "game/objects/sound_records.h"

namespace tarn::objects {

using core::GuestRef;

namespace {

std::atomic<bool> g_zero_release_logged{false};

// Drops one reference; true when it was the last. A release from 0 is the game's wrap to 0xFFFF.
bool Drop(uint32_t record, const char* routine) {
  // The count is tested before the drop because a drop from 0 leaves 0xFFFF, which would look like
  // an ordinary count. The flag is exchanged only when the count is 0, so normal releases never
  // use up the single log entry.
  if (GuestRef<be<uint16_t>>(record) == 0u && !g_zero_release_logged.exchange(true)) {
    ORVIX_LOG_ERROR(core::CoreLog(), "{}: record {:#x} released at count 0; it is kept (logged once)", routine, record);
  }
  return core::RefCounted16Drop(record);
}

void FreeIfSet(uint32_t block) {
  if (block != 0) core::HeapFreeLocked(block);
}

// Relocates the field and, when it still holds a pointer, hands it to mark.
template <typename Mark>
void RelocateAndMark(be<uint32_t>& field, Mark mark) {
  // Values below the limit, 0 included, are plain numbers and not addresses; relocating one would
  // corrupt it.
  if (field < core::kGcPlainNumberLimit) return;
  mark(core::GcRelocateField(field));
}

}  // namespace

void RefCounted16ReleaseL(uint32_t record) {
  if (!Drop(record, "RefCounted16ReleaseL")) return;
  LinkRecord& r = GuestRef<LinkRecord>(record);
  switch (r.kind) {
    case LinkRecordKind::kGameObject:
      r.borrowed_object = 0;
      break;
    case LinkRecordKind::kSoundSide:
      if (r.sound_side != 0u) RefCounted16ReleaseB(r.sound_side);
      break;
    case LinkRecordKind::kObjectAndParameters:
      if (r.object != 0u) GameObjectRelease(r.object, 0);
      if (GuestRef<LinkRecord>(record).parameters != 0u) RefCounted16ReleaseD(GuestRef<LinkRecord>(record).parameters);
      break;
    default:
      break;
  }
  // Runs for every kind, also for a kind byte that matches no case above.
  FreeIfSet(GuestRef<LinkRecord>(record).owned_block);
  core::RefCounted16End(record);
}
TARN_GUEST_FUNCTION(RefCounted16ReleaseL);

void GcMarkLinkedRecord(uint32_t record) {
  if (!core::GcVisitObject(record)) return;
  LinkRecord& r = GuestRef<LinkRecord>(record);
  core::GcRelocateField(r.owned_block);
  switch (r.kind) {
    case LinkRecordKind::kGameObject:
      // The object is marked although the release never gives it back: the field holds its
      // address, which must follow a move.
      RelocateAndMark(r.borrowed_object, GcMarkChildren);
      break;
    case LinkRecordKind::kSoundSide:
      RelocateAndMark(r.sound_side, math::GcMarkRelocateB);
      break;
    case LinkRecordKind::kObjectAndParameters:
      RelocateAndMark(r.object, GcMarkChildren);
      RelocateAndMark(GuestRef<LinkRecord>(record).parameters, GcMarkObjectKind20179);
      break;
    default:
      break;
  }
}
TARN_GUEST_FUNCTION(GcMarkLinkedRecord);

void CountedAreaRecordRelease(uint32_t record) {
  if (!Drop(record, "CountedAreaRecordRelease")) return;
  const CountedAreaRecord& r = GuestRef<CountedAreaRecord>(record);
  FreeIfSet(r.block);
  // The flag, not the pointer, decides ownership: a non-zero first_block with first_owned at 0 is
  // left to whoever owns it.
  if (r.first_owned != 0u) FreeIfSet(r.first_block);
  if (r.second_owned != 0u) FreeIfSet(r.second_block);
  // The vector is embedded in the record at offset 100, so its storage must go before the record
  // does.
  areas::U32VectorFree(record + uint32_t(offsetof(CountedAreaRecord, words)));
  core::HeapFreeLocked(record);
}
TARN_GUEST_FUNCTION(CountedAreaRecordRelease);

}  // namespace tarn::objects
