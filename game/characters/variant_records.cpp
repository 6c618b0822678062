/*
 * Loads, reads, releases and garbage-marks counted sets of variant records, which live in guest
 * memory and are named by 32-bit addresses. A set acquires its records by id into zeroed slots,
 * and release and marking later skip a slot left at 0. Releasing the last reference of a set drops
 * one reference per filled slot, and a record's last drop destroys its parts and frees it. A value
 * lookup goes from index to compacted map to row to column, so VariantRecordCompact has to run
 * before GetVariantRecordHalf. InstancePhysicsItemSync stands apart: it brings one game object's
 * physics item in line with another's.
 */
#include "game/characters/variant_records.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "game/characters/entry_block.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/load_stream.h"
#include "game/core/object_directory.h"
#include "game/core/ref_counted16.h"
#include "game/core/resource_registry.h"
#include "game/objects/game_object.h"
#include "game/objects/object_services.h"
#include "game/physics/physics_record.h"
#include "game/physics/shape_list.h"
#include "game/physics/variant_row_table.h"

namespace tarn::characters {

namespace {

using core::GuestRef;

// RegistryAcquireById's flag that takes a reference for the caller.
constexpr uint32_t kAcquireCounted = 2;
constexpr uint8_t kResetFlagB = 0xFF;
constexpr int32_t kResetWord6 = -1;

VariantRecord& Record(uint32_t record) { return GuestRef<VariantRecord>(record); }
VariantSet& Set(uint32_t set) { return GuestRef<VariantSet>(set); }
be<uint32_t>& Slot(uint32_t elements, uint32_t i) { return GuestRef<be<uint32_t>>(elements + 4 * i); }

void FreeIfSet(be<uint32_t>& field) {
  if (field != 0) core::HeapFreeLocked(field);
}

// RefCounted16Drop answers true at the last reference. VariantRecordDestroy runs first because it
// reads the record's fields, and it leaves the record's own block to the free here.
void RecordRelease(uint32_t record) {
  if (!core::RefCounted16Drop(record)) return;
  VariantRecordDestroy(record);
  core::HeapFreeLocked(record);
}

}  // namespace

uint32_t VariantSetLoad(uint32_t element, uint32_t) {
  if (!EntryBlockFetch(element, "VariantSetLoad")) return 0;
  const uint32_t set = core::NewLocked(sizeof(VariantSet));
  if (set == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "VariantSetLoad: no room for the set of element {}", element);
    return 0;
  }
  core::LoadStream s = core::LoadStream::Open();
  VariantSet& v = Set(set);
  v = VariantSet{};
  v.element_count = ReadU16Be(s);
  // Read only to move the stream past this field; the next line drops the value.
  v.reserved = ReadU16Be(s);
  v.reserved = 0;
  const uint32_t n = v.element_count;
  if (n != 0) {
    // Zeroed because the id loop may stop early: element_count stays at n, so the slots it did not
    // reach must read as no record.
    const uint32_t elements = core::NewLockedZeroed(4 * n);
    if (elements == 0) {
      ORVIX_LOG_ERROR(core::CoreLog(), "VariantSetLoad: no room for {} slots; the set is empty", n);
      // A count of 0 keeps the loop below and later walks off the null slot array.
      Set(set).element_count = 0;
    }
    Set(set).elements = elements;
  }
  for (uint32_t i = 0; i < Set(set).element_count; ++i) {
    if (s.ids_left() == 0) {
      ORVIX_LOG_ERROR(core::CoreLog(), "VariantSetLoad: ids for {} of {} slots", i, uint32_t(Set(set).element_count));
      break;
    }
    // The registry gets the address of slot i, and the counted flag gives the set the reference
    // that RefCounted16ReleaseI drops again.
    core::RegistryAcquireById(*core::g_resource_registry, s.Id(), kAcquireCounted, 0, Set(set).elements + 4 * i);
  }
  s.Commit();
  return set;
}
TARN_GUEST_FUNCTION(VariantSetLoad);

// Works from the inside out: the records, their slot array, the directory entry, then the set. The
// slots must be walked before their array is freed, and the entry goes before the memory it names.
void RefCounted16ReleaseI(uint32_t set) {
  if (!core::RefCounted16Drop(set)) return;
  const uint32_t elements = Set(set).elements;
  if (elements != 0) {
    for (uint32_t i = 0; i < Set(set).element_count; ++i) {
      if (const uint32_t record = Slot(elements, i); record != 0) RecordRelease(record);
    }
    core::HeapFreeLocked(elements);
    Set(set).elements = 0;
  }
  if (const uint32_t dir = *core::g_object_directory; dir != 0) core::RegistryReleaseById(dir, set);
  core::HeapFreeLocked(set);
}
TARN_GUEST_FUNCTION(RefCounted16ReleaseI);

// Frees what the record holds but not the record itself, which is left to the caller. The block
// and map fields keep their old addresses after the free, so they must not be followed afterwards.
void VariantRecordDestroy(uint32_t record) {
  VariantRecord& v = Record(record);
  if (const uint32_t physics = v.physics_record; physics != 0) {
    physics::PhysicsRecordRelease(physics);
    core::HeapFreeLocked(physics);
    Record(record).physics_record = 0;
  }
  if (const uint32_t table = Record(record).row_table; table != 0) {
    physics::VariantRowTableFree(table, record);
    Record(record).row_table = 0;
  }
  FreeIfSet(Record(record).block_a);
  FreeIfSet(Record(record).block_b);
  FreeIfSet(Record(record).index_map);
  const uint32_t dir = *core::g_object_directory;
  // A record need not be listed in the directory; a negative answer means there is no entry to
  // release.
  if (dir != 0 && core::DirectoryFindObject(dir, record) >= 0) core::RegistryReleaseById(dir, record);
}
TARN_GUEST_FUNCTION(VariantRecordDestroy);

// Gives the record an empty row table and no map. The block, map and physics pointers are
// overwritten without a free, so they must own nothing on entry; row_table is the exception and
// must hold 0 or a live table.
void VariantRecordReset(uint32_t record) {
  {
    VariantRecord& v = Record(record);
    v.flag_a = 0;
    v.flag_b = kResetFlagB;
    v.value1 = 0;
    v.block_a = 0;
    v.entry_count = 0;
    v.block_b = 0;
    v.reference_count = 0;
    v.byte2 = 0;
    v.byte3 = 0;
  }
  if (const uint32_t old = Record(record).row_table; old != 0) physics::VariantRowTableFree(old, record);
  // If this fails, row_table becomes 0 and lookups answer kVariantNoValue.
  const uint32_t table = core::NewLocked(sizeof(VariantRowTable));
  if (table != 0) GuestRef<VariantRowTable>(table) = VariantRowTable{};
  VariantRecord& v = Record(record);
  v.row_table = table;
  v.index_map = 0;
  v.physics_record = 0;
  v.words4_5[0] = 0;
  v.words4_5[1] = 0;
  v.words6_7[0] = kResetWord6;
  v.words6_7[1] = kResetWord6;
}
TARN_GUEST_FUNCTION(VariantRecordReset);

uint32_t VariantRecordLinkLoad(uint32_t record) {
  // The old record goes; the field keeps its value until the acquisition answers.
  if (const uint32_t old = Record(record).physics_record; old != 0) {
    physics::PhysicsRecordRelease(old);
    core::HeapFreeLocked(old);
  }
  core::LoadStream s = core::LoadStream::Open();
  const uint32_t id = s.Id();
  s.Commit();
  const uint32_t slot = record + uint32_t(offsetof(VariantRecord, physics_record));
  // Flag 0 asks for no counted reference, and reload and destroy accordingly free the physics
  // record without a count check. When the stream or the acquisition fails, the field is cleared
  // below, since it may still name the record just freed.
  if (s.ok() && core::RegistryAcquireById(*core::g_resource_registry, id, 0, record, slot) != 0) return 1;
  Record(record).physics_record = 0;
  return 0;
}
TARN_GUEST_FUNCTION(VariantRecordLinkLoad);

// Turns 8-byte map entries into 2-byte rows under the same entry_count: with 3 entries, 24 bytes
// become 6, and the row at old + 22 moves to rows + 4. It must run once per map, because a second
// pass would read the 2-byte rows with the 8-byte stride.
void VariantRecordCompact(uint32_t record) {
  const uint32_t n = Record(record).entry_count;
  const uint32_t rows = n == 0 ? 0 : core::NewLocked(2 * n);
  if (n != 0 && rows == 0) {
    // Without room the map stays as it is rather than being lost.
    ORVIX_LOG_ERROR(core::CoreLog(), "VariantRecordCompact: no room for {} rows", n);
    return;
  }
  const uint32_t old = Record(record).index_map;
  for (uint32_t i = 0; i < n && old != 0; ++i) {
    GuestRef<be<uint16_t>>(rows + 2 * i) = GuestRef<VariantMapEntry>(old + i * uint32_t(sizeof(VariantMapEntry))).row;
  }
  FreeIfSet(Record(record).index_map);
  FreeIfSet(Record(record).block_b);
  FreeIfSet(Record(record).block_a);
  VariantRecord& v = Record(record);
  v.index_map = rows;
  v.block_b = 0;
  v.block_a = 0;
}
TARN_GUEST_FUNCTION(VariantRecordCompact);

uint16_t GetVariantRecordHalf(uint32_t record, uint16_t index, uint32_t column) {
  const VariantRecord* v = core::GuestRecordOrNull<VariantRecord>(record);
  // The map and the rows are game data: an index past either would read whatever follows them.
  if (v == nullptr || v->index_map == 0 || index >= v->entry_count || v->row_table == 0) return kVariantNoValue;
  const VariantRowTable& t = GuestRef<VariantRowTable>(v->row_table);
  if (t.rows == 0 || t.row_count == 0) return kVariantNoValue;
  const uint32_t mapped = GuestRef<be<uint16_t>>(v->index_map + 2u * index);
  // Row and column are clamped rather than refused. With 4 rows, a mapped row of 5 reads row 3 and
  // column 9 reads column 7, which is the value at byte 2 * (3 * 8 + 7) = 62.
  const uint32_t row = std::min<uint32_t>(mapped, uint32_t(t.row_count) - 1);
  const uint32_t at = std::min<uint32_t>(column, kVariantRowValues - 1);
  return GuestRef<be<uint16_t>>(t.rows + 2u * (row * kVariantRowValues + at));
}
TARN_GUEST_FUNCTION(GetVariantRecordHalf);

namespace {

constexpr uint32_t kPhysicsItemBit = objects::ObjectTypeBits::kPhysicsSide;

uint32_t TypeWord(uint32_t object) { return GuestRef<objects::GameObject>(object).type; }

void SetPhysicsItemBit(uint32_t object, bool on) {
  const uint32_t type = TypeWord(object);
  objects::GameObjectApplyTypeWord(object, on ? type | kPhysicsItemBit : type & ~kPhysicsItemBit);
}

objects::ObjectExtension* Extension(uint32_t object) {
  return core::GuestRecordOrNull<objects::ObjectExtension>(GuestRef<objects::GameObject>(object).ext);
}

uint32_t PhysicsItem(uint32_t object) {
  const objects::ObjectExtension* e = Extension(object);
  return e == nullptr ? 0 : uint32_t(e->physics_side);
}

// A gets the bit and its own instance of B's item, with the reference it holds.
void SharePhysicsItem(uint32_t a, uint32_t item) {
  // The extension is looked up after the type word is applied, so a change that call makes to it
  // is seen here.
  SetPhysicsItemBit(a, true);
  objects::ObjectExtension* e = Extension(a);
  if (e == nullptr) return;
  const uint32_t copy = physics::ShapeListInstance(item);
  e->physics_side = copy;
  if (copy != 0) core::RefCounted16Add(copy);
}

}  // namespace

// The source's bit alone is not enough: a source with the bit but no item loses the bit too, and
// both objects end without it. Otherwise the instance's bit is taken off, if set, and put on
// again, so the type word is applied afresh even when the instance already had an item.
void InstancePhysicsItemSync(uint32_t a, uint32_t b) {
  const bool a_has = (TypeWord(a) & kPhysicsItemBit) != 0, b_has = (TypeWord(b) & kPhysicsItemBit) != 0;
  if (!b_has) {
    if (a_has) SetPhysicsItemBit(a, false);
    return;
  }
  const uint32_t item = PhysicsItem(b);
  if (item == 0) {
    SetPhysicsItemBit(b, false);
    if (a_has) SetPhysicsItemBit(a, false);
    return;
  }
  if (a_has) SetPhysicsItemBit(a, false);
  SharePhysicsItem(a, item);
}
TARN_GUEST_FUNCTION(InstancePhysicsItemSync);

// Values below kGcPlainNumberLimit are not followed as addresses, here and in the marking
// functions below. The first field is relocated but nothing behind it is marked from here.
void VariantSetHolderGcMark(uint32_t holder) {
  if (!core::GcVisitObject(holder)) return;
  VariantSetHolder& h = GuestRef<VariantSetHolder>(holder);
  core::GcRelocateField(h.first);
  const uint32_t set = core::GcRelocateField(h.set);
  if (set >= core::kGcPlainNumberLimit) VariantSetGcMark(set);
}
TARN_GUEST_FUNCTION(VariantSetHolderGcMark);

// Visits itself before its fields, and ends there when GcVisitObject answers false. The slots are
// walked through the address that GcRelocateField returned, not one read earlier.
void VariantSetGcMark(uint32_t set) {
  if (!core::GcVisitObject(set)) return;
  const uint32_t elements = core::GcRelocateField(Set(set).elements);
  if (elements < core::kGcPlainNumberLimit) return;
  for (uint32_t i = 0; i < Set(set).element_count; ++i) {
    be<uint32_t>& slot = Slot(elements, i);
    if (slot < core::kGcPlainNumberLimit) continue;
    const uint32_t record = core::GcRelocateField(slot);
    if (core::GcVisitObject(record)) VariantRecordGcMark(record);
  }
}
TARN_GUEST_FUNCTION(VariantSetGcMark);

// Does not visit the record itself: the caller does that first, as VariantSetGcMark does, and
// calls this only on a true answer. Only the row table is marked further; the other fields are
// just relocated.
void VariantRecordGcMark(uint32_t record) {
  VariantRecord& v = Record(record);
  core::GcRelocateField(v.block_a);
  core::GcRelocateField(v.index_map);
  core::GcRelocateField(v.block_b);
  if (const uint32_t table = core::GcRelocateField(v.row_table); table >= core::kGcPlainNumberLimit) {
    physics::VariantRowTableGcMark(table);
  }
  core::GcRelocateField(Record(record).physics_record);
}
TARN_GUEST_FUNCTION(VariantRecordGcMark);

}  // namespace tarn::characters
