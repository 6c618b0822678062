#include "game/physics/slot_table.h"

#include <algorithm>

#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"
#include "game/objects/game_object.h"
#include "game/physics/physics_log.h"
#include "orvix/console/memory_routines.h"

namespace tarn::physics {

using core::GuestRef;

bridge::PlacedGuestGlobal<be<uint32_t>> g_slot_table{"physics.slot_table"};

namespace {

// The free list 0, 1, ..., 127; every slot forgets its body chain.
void LinkSlots(SlotTable& t) {
  for (uint32_t k = 0; k < kSlotCount; ++k) {
    TubeInstance& s = t.slots[k];
    s.start_chain_id = kTubeNoChain;
    s.next = k + 1 < kSlotCount ? uint8_t(k + 1) : kSlotListEnd;
    s.previous = k == 0 ? kSlotNoPrevious : uint8_t(k - 1);
  }
}

bool IsSlot(uint8_t index) { return index < kSlotCount; }

}  // namespace

void SlotTableReset(uint32_t table) {
  SlotTable& t = GuestRef<SlotTable>(table);
  orvix::console::GuestMemset(table + uint32_t(offsetof(SlotTable, chains)), 0, sizeof(t.chains));
  LinkSlots(t);
  t.free_head = 0;
  t.used_head = kSlotListEnd;
  t.chain_count = 0;
  t.started = 0;
}

void SlotTableClearSlots(uint32_t table) {
  orvix::console::GuestMemset(table + uint32_t(offsetof(SlotTable, slots)), 0, sizeof(SlotTable::slots));
  LinkSlots(GuestRef<SlotTable>(table));
}

uint8_t SlotTableAcquire(uint32_t table, uint32_t render_object, uint8_t strand_count, uint8_t points_per_strand,
                         uint8_t force_source_count, uint8_t links_per_point, uint8_t id_count) {
  SlotTable& t = GuestRef<SlotTable>(table);
  const uint8_t s = t.free_head;
  if (!IsSlot(s)) {
    if (s != kSlotListEnd) ORVIX_LOG_WARN(PhysicsLog(), "slot table {:08X}: free head {} names no slot", table, s);
    return kSlotListEnd;
  }
  TubeInstance& slot = t.slots[s];
  t.free_head = slot.next;
  const uint8_t head = t.used_head;
  slot.next = head;
  if (IsSlot(head)) t.slots[head].previous = s;
  slot.previous = kSlotNoPrevious;
  t.used_head = s;
  if (points_per_strand == 0) {
    slot.render_object = render_object;
  } else {
    TubeInstanceCreate(SlotAddress(table, s), render_object, strand_count, points_per_strand, force_source_count,
                       links_per_point, id_count);
  }
  slot.own_index = s;
  return s;
}

void SlotTableAttachObject(uint32_t object) {
  if (object == 0) return;
  const objects::GameObject& o = GuestRef<objects::GameObject>(object);
  objects::ObjectExtension* e = (o.type & objects::ObjectTypeBits::kExtension) && o.ext != 0
                                    ? &GuestRef<objects::ObjectExtension>(o.ext)
                                    : nullptr;
  // An object that has its slot already keeps it: a second slot would be driven beside the first.
  if (e != nullptr && e->instance_entry != 0) {
    GuestRef<TubeInstance>(e->instance_entry).owner = object;
    return;
  }
  const uint32_t table = *g_slot_table;
  const uint8_t s = table != 0 ? SlotTableAcquire(table, o.render, 0, 0, 0, 0, 0) : kSlotListEnd;
  if ((s & kSlotNoneBit) != 0) {
    ORVIX_LOG_WARN(PhysicsLog(), "object {:08X}: the slot table has no free slot", object);
    if (e != nullptr) e->instance_entry = 0;
    return;
  }
  if (e != nullptr) e->instance_entry = SlotAddress(table, s);
  GuestRef<SlotTable>(table).slots[s].owner = object;
}

void SlotTableGcMark(uint32_t table) {
  if (!core::GcVisitObject(table)) return;
  const SlotTable& t = GuestRef<SlotTable>(table);
  // The list is walked by index; at most every slot once, whatever its links say.
  uint32_t steps = 0;
  for (uint8_t s = t.used_head; IsSlot(s) && steps < kSlotCount; s = t.slots[s].next, ++steps) {
    TubeInstanceRelocate(SlotAddress(table, s));
  }
  const uint32_t chains = std::min<uint32_t>(t.chain_count, kBodyChainCount);
  for (uint32_t id = 0; id < chains; ++id) TubeBodyChainGcMark(BodyChainAddress(table, id));
}

}  // namespace tarn::physics
