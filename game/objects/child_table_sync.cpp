#include "game/objects/child_table_sync.h"

#include <algorithm>

#include "game/core/guest_ref.h"
#include "game/objects/counted_record40.h"
#include "game/objects/game_object.h"
#include "game/script/component_set.h"

namespace tarn::objects {

namespace {

using core::GuestRef;
using Bits = ObjectTypeBits;

// The object's child table, or 0 when its type word names none.
uint32_t ChildTableOf(uint32_t object) {
  const GameObject& o = GuestRef<GameObject>(object);
  if (!(o.type & Bits::kChildTable) || o.ext == 0) return 0;
  return GuestRef<ObjectExtension>(o.ext).child_table;
}

uint32_t SlotAt(uint32_t table, uint32_t index) {
  return GuestRef<orvix::be<uint32_t>>(ObjectChildAddress(table, index));
}

ObjectExtension* ExtensionOf(uint32_t object) {
  const uint32_t ext = GuestRef<GameObject>(object).ext;
  return ext != 0 ? &GuestRef<ObjectExtension>(ext) : nullptr;
}

bool HasBits(uint32_t object, uint32_t bits) { return (GuestRef<GameObject>(object).type & bits) == bits; }

// The two tables as far as both reach: the fixed slots and the children that each of them holds.
struct SharedExtent {
  uint32_t fixed;
  uint32_t children;
};

SharedExtent SharedExtentOf(uint32_t table, uint32_t source) {
  const ObjectChildTable& q = GuestRef<ObjectChildTable>(table);
  const ObjectChildTable& t = GuestRef<ObjectChildTable>(source);
  return {std::min<uint32_t>(q.count, t.count), std::min<uint32_t>(q.counted, t.counted)};
}

// The default state of the entry that stands for object in its own CountedRecord40, or null.
orvix::be<uint16_t>* OwnEntryState(uint32_t object) {
  const ObjectExtension* e = ExtensionOf(object);
  if (e == nullptr || e->counted_record == 0) return nullptr;
  const uint32_t entry = FindChildById(e->counted_record, object);
  return entry != 0 ? &GuestRef<CountedRecord40Entry>(entry).default_state : nullptr;
}

}  // namespace

void ChildTableSyncComponents(uint32_t object, uint32_t source_table) {
  const uint32_t table = ChildTableOf(object);
  if (table == 0 || source_table == 0) return;
  const SharedExtent shared = SharedExtentOf(table, source_table);
  // The reference map is the slot arrays themselves, so it reaches no further than the shorter
  // table: a source with fewer slots is never read past its end.
  const ObjectChildTable& q = GuestRef<ObjectChildTable>(table);
  const ObjectChildTable& t = GuestRef<ObjectChildTable>(source_table);
  const uint32_t slots = std::min<uint32_t>(uint32_t(q.count) + q.counted, uint32_t(t.count) + t.counted);
  for (uint32_t i = 0; i < shared.fixed; ++i) {
    const uint32_t target = SlotAt(table, i);
    const uint32_t source = SlotAt(source_table, i);
    if (target == 0 || source == 0) continue;
    if (!HasBits(target, Bits::kComponentSet) || !HasBits(source, Bits::kExtension | Bits::kComponentSet)) continue;
    const ObjectExtension* te = ExtensionOf(target);
    const ObjectExtension* se = ExtensionOf(source);
    if (te == nullptr || se == nullptr || te->component_set == 0 || se->component_set == 0) continue;
    // A slot object both tables share (one whose copy could not be made) is in line already.
    if (te->component_set == se->component_set) continue;
    script::ComponentSetCopyFrom(te->component_set, se->component_set, int32_t(slots), ObjectChildAddress(table, 0),
                                 ObjectChildAddress(source_table, 0));
  }
}

void ChildTableCopyState(uint32_t object, uint32_t source_table) {
  const uint32_t table = ChildTableOf(object);
  if (table == 0 || source_table == 0) return;
  const SharedExtent shared = SharedExtentOf(table, source_table);
  for (uint32_t i = 0; i < shared.fixed; ++i) {
    const uint32_t source = SlotAt(source_table, i);
    const uint32_t target = SlotAt(table, i);
    if (source == 0 || target == 0 || GuestRef<GameObject>(source).kind != GameObjectKind::kCountedEntry) continue;
    const orvix::be<uint16_t>* from = OwnEntryState(source);
    orvix::be<uint16_t>* to = OwnEntryState(target);
    if (from != nullptr && to != nullptr) *to = uint16_t(*from);
  }
  const uint32_t source_first = GuestRef<ObjectChildTable>(source_table).count;
  const uint32_t first = GuestRef<ObjectChildTable>(table).count;
  for (uint32_t j = 0; j < shared.children; ++j) {
    const uint32_t from = SlotAt(source_table, source_first + j);
    const uint32_t to = SlotAt(table, first + j);
    if (from == 0 || to == 0) continue;
    CountedRecord40& d = GuestRef<CountedRecord40>(to);
    const uint8_t current = GuestRef<CountedRecord40>(from).current_byte;
    d.default_byte = current;
    d.current_byte = current;
  }
}

}  // namespace tarn::objects
