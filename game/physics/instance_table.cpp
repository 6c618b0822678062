/*
 * Hands out entries of a fixed table to game objects and drops an object's children along with the
 * block that lists them. The table threads two lists through its entries by byte index, one of
 * free entries and one of used, and an entry moves from the head of the first to the head of the
 * second. Only the used list keeps its previous links up to date here.
 */
#include "game/physics/instance_table.h"

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/least_form_calls.h"
#include "game/objects/game_object.h"
#include "game/objects/object_release.h"
#include "game/physics/physics_log.h"

namespace tarn::physics {

using core::GuestRef;

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_instance_table{"physics.instance_table"};

void InstanceTableAdd(uint32_t table, uint32_t object) {
  core::LeastFormCallRecord("InstanceTableAdd", table, object);
  if (object == 0) return;
  const objects::GameObject& o = GuestRef<objects::GameObject>(object);
  if (!(o.type & objects::ObjectTypeBits::kExtension) || o.ext == 0) return;
  objects::ObjectExtension& e = GuestRef<objects::ObjectExtension>(o.ext);
  // Tested before the table, so relinking works even with table 0 and leaves both lists as they
  // are.
  if (const uint32_t entry = e.instance_entry; entry != 0) {
    GuestRef<InstanceEntry>(entry).object = object;
    return;
  }
  if (table == 0) return;
  InstanceTable& t = GuestRef<InstanceTable>(table);
  const uint8_t i = t.free_head;
  if (i >= kInstanceEntryCount) {
    ORVIX_LOG_WARN(PhysicsLog(), "object {:08X}: the instance table has no free entry (head {})", object, i);
    return;
  }
  InstanceEntry& entry = t.entries[i];
  // The same byte links both lists, so the free head must move on before next is overwritten. With
  // free head 5 (next 9) and used head 2, this ends with free head 9, used head 5, entry 5
  // followed by 2, and entry 2 preceded by 5.
  t.free_head = entry.next;
  const uint8_t head = t.used_head;
  if (head < kInstanceEntryCount) t.entries[head].previous = i;
  entry.next = head < kInstanceEntryCount ? head : kInstanceNoNext;
  entry.previous = kInstanceNoPrevious;
  t.used_head = i;
  // Indices stop at 127, so the cast never turns one negative, which would read as none.
  entry.index = int8_t(i);
  entry.enable = 1;
  entry.object = object;
  e.instance_entry = InstanceEntryAddress(table, i);
}

void InstanceDataRelease(uint32_t entry) { core::LeastFormCallRecord("InstanceDataRelease", entry); }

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
  // Freed last, since the loop reads the count and the slots from this block.
  core::HeapFreeLocked(table);
}

void GcMarkChildTable(uint32_t table) {
  core::LeastFormCallRecord("GcMarkChildTable", table);
  core::GcVisitRecordBlock(table);
}

}  // namespace tarn::physics
