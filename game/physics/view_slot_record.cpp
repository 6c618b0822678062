#include "game/physics/view_slot_record.h"

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/objects/object_release.h"
#include "game/render/view_record.h"

namespace tarn::physics {

namespace {

using app::WorldListRecord;

// Bytes of an entry of list k: the first list holds pairs.
uint32_t EntrySize(uint32_t k) { return k == 0 ? 8 : 4; }

void ReleaseListObjects(const WorldListRecord& list, uint32_t entry_size) {
  if (list.data == 0) return;
  const uint32_t count = list.count <= list.capacity ? uint32_t(list.count) : uint32_t(list.capacity);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t object = core::GuestRef<orvix::be<uint32_t>>(list.data + i * entry_size);
    if (object != 0 && (object & app::kWorldListTag) == 0) objects::GameObjectRelease(object, 0);
  }
}

// Empty, keeping the storage and the growth factor.
void ListReset(WorldListRecord& list) {
  list.tagged_count = 0;
  list.count = 0;
  list.sweep_read = 0;
  list.sweep_write = 0;
  list.tagged_below_write = 0;
}

}  // namespace

void ViewSlotRecordInit(uint32_t record) {
  ViewSlotRecord& r = core::GuestRef<ViewSlotRecord>(record);
  r.view = 0;
  for (WorldListRecord& list : r.lists) app::WorldListMakeEmpty(list);
}

void ViewSlotRecordRelease(uint32_t record) {
  ViewSlotRecord& r = core::GuestRef<ViewSlotRecord>(record);
  if (const uint32_t view = r.view; view != 0) {
    render::ViewDelete(view);
    r.view = 0;
  }
  for (uint32_t k = 0; k < kViewSlotListCount; ++k) {
    ReleaseListObjects(r.lists[k], EntrySize(k));
    // Entries kept past their release would be released again by a later free, and walked by the
    // slot's next view.
    ListReset(r.lists[k]);
  }
}

void ViewSlotRecordFree(uint32_t record) {
  ViewSlotRecordRelease(record);
  ViewSlotRecordFreeLists(record);
}

void ViewSlotRecordFreeLists(uint32_t record) {
  ViewSlotRecord& r = core::GuestRef<ViewSlotRecord>(record);
  for (WorldListRecord& list : r.lists) {
    if (list.data != 0) core::HeapFreeLocked(list.data);
    list.data = 0;
    list.capacity = 0;
    ListReset(list);
  }
}

}  // namespace tarn::physics
