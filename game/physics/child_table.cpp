#include "game/physics/child_table.h"

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/least_form_calls.h"
#include "game/objects/game_object.h"
#include "game/objects/object_release.h"

namespace tarn::physics {

using core::GuestRef;

void ChildTableRelease(uint32_t table, uint32_t object) {
  core::LeastFormCallRecord("ChildTableRelease", table, object);
  if (table == 0) return;
  // A child's release may reach back into this table: each slot is emptied before its child goes,
  // and the count is read again for every slot.
  for (uint32_t i = 0; i < GuestRef<objects::ObjectChildTable>(table).count; ++i) {
    orvix::be<uint32_t>& slot = GuestRef<orvix::be<uint32_t>>(objects::ObjectChildAddress(table, i));
    const uint32_t child = slot;
    if (child == 0) continue;
    slot = 0;
    objects::GameObjectRelease(child, 0);
  }
  core::HeapFreeLocked(table);
}

void GcMarkChildTable(uint32_t table) {
  core::LeastFormCallRecord("GcMarkChildTable", table);
  core::GcVisitRecordBlock(table);
}

}  // namespace tarn::physics
