/*
 * Prepares a view slot record and empties it again, with each release handing back the listed
 * objects first and the list storage second.
 */
#include "game/physics/view_slot_record.h"

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/physics/section_release.h"

namespace tarn::physics {

void ViewSlotRecordInit(uint32_t record) {
  ViewSlotRecord& r = core::GuestRef<ViewSlotRecord>(record);
  r.view = 0;
  for (app::WorldListRecord& list : r.lists) app::WorldListMakeEmpty(list);
}

void ViewSlotRecordRelease(uint32_t record) {
  // Has to run while the lists still hold their entries; clearing them first would leave nothing
  // to release.
  WorldSectionReleaseObjects(record);
  ViewSlotRecord& r = core::GuestRef<ViewSlotRecord>(record);
  for (app::WorldListRecord& list : r.lists) {
    if (list.capacity != 0 && list.data != 0) core::HeapFreeLocked(list.data);
    // The entries were released: a list that kept them would release them again.
    list.data = 0;
    list.capacity = 0;
    list.count = 0;
    list.tagged_count = 0;
    list.sweep_read = 0;
    list.sweep_write = 0;
    list.tagged_below_write = 0;
  }
}

}  // namespace tarn::physics
