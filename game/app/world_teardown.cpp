/*
 * Ends the world controller and gives back what its keyed and alias tables hold. With
 * keyed_tables_present set the content goes at once; with it clear the two tables move into a
 * global record, which holds one set until WorldControllerKeptTablesRelease empties it. Both
 * routes pass a small record of addresses and counts, so TablesContentRelease serves the
 * controller's tables and the kept ones alike. WorldControllerDestroy goes from the tables to the
 * held world, the kept tables, the texture and the remaining records, and frees the controller's
 * memory after its directory entry is gone.
 */
#include "game/app/world_teardown.h"

#include <algorithm>
#include <cstddef>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/step_order_log.h"
#include "game/app/grow_vector.h"
#include "game/app/time_stamp_table.h"
#include "game/app/world_controller.h"
#include "game/app/world_destroy.h"
#include "game/app/world_lookups.h"
#include "game/app/world_record.h"
#include "game/app/world_services.h"
#include "game/characters/character_services.h"
#include "game/characters/variant_records.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/object_directory.h"
#include "game/core/ref_counted16.h"
#include "game/core/vectors.h"
#include "game/objects/game_object.h"
#include "game/objects/counted_record40.h"
#include "game/objects/object_release.h"
#include "game/physics/physics_materials.h"
#include "game/render/engine_services.h"
#include "game/render/mesh_set.h"
#include "game/render/text_mesh_state.h"
#include "game/render/resources/texture.h"
#include "orvix/console/memory_routines.h"
#include "orvix/log.h"

namespace tarn::app {

using core::GuestRef;
using orvix::be;

bridge::PlacedGuestGlobal<KeptControllerTables> g_kept_controller_tables{"app.kept_controller_tables"};

namespace {

constexpr uint32_t kCollectedReserve = 40;
constexpr uint8_t kCollectingKind = 1;  // alias objects of this kind name a record to drop
constexpr uint32_t kReferencingAliasType = objects::ObjectTypeBits::kBoundsBox;  // 0x200

// The controller's tables, or the ones it keeps: the release reads either through one record.
using Tables = KeptControllerTables;

// Copies addresses and counts, not entries: after a release through the copy, the source still
// names freed tables until its owner zeroes the fields.
Tables TablesOf(const WorldController& c) { return {c.alias_table, c.alias_count, c.keyed_table, c.keyed_count}; }

// The index is not checked; callers stay below ControllerTableCount for the same table.
ControllerKeyedEntry& Keyed(const Tables& t, uint32_t i) {
  return GuestRef<ControllerKeyedEntry>(t.keyed_table + i * uint32_t(sizeof(ControllerKeyedEntry)));
}
ControllerAliasEntry& Alias(const Tables& t, uint32_t i) {
  return GuestRef<ControllerAliasEntry>(t.alias_table + i * uint32_t(sizeof(ControllerAliasEntry)));
}

// The elements an entry's arrays hold: one less than its count; none for a count of 0.
uint32_t KeyedElementCount(const ControllerKeyedEntry& e) {
  // The count shares its field with other bits, so it is masked first. A masked count of 3 means
  // elements 0 and 1; the test for 0 keeps the subtraction from wrapping to a huge number.
  const uint32_t n = e.count & kKeyedCountMask;
  return n == 0 ? 0 : n - 1;
}

// The plain mode leaves the whole release to one call. In the other modes the count is dropped
// here, and at the last reference the record is destroyed before its memory is freed.
void SharedRecordRelease(uint32_t record, uint8_t mode) {
  if (mode == kPlainSharedRecords) {
    characters::RefCounted16ReleaseI(record);
  } else if (core::RefCounted16Drop(record)) {
    characters::SharedRecordDestroy(record);
    core::HeapFreeLocked(record);
  }
}

// Elements are released before the array that lists them, and an array is freed even when its
// element count is 0. The entry's two array fields keep their old addresses, so this may run once
// per entry; the table itself is freed later in the same release.
void KeyedArraysRelease(ControllerKeyedEntry& e) {
  const uint32_t n = KeyedElementCount(e);
  if (e.mesh_sets != 0) {
    for (uint32_t j = 0; j < n; ++j) {
      if (const uint32_t set = GuestRef<be<uint32_t>>(e.mesh_sets + 4 * j); set != 0) render::MeshSetRelease(set);
    }
    core::HeapFreeLocked(e.mesh_sets);
  }
  if (e.shared_records != 0) {
    for (uint32_t j = 0; j < n; ++j) {
      const uint32_t record = GuestRef<be<uint32_t>>(e.shared_records + 4 * j);
      if (record != 0) SharedRecordRelease(record, e.release_mode);
    }
    core::HeapFreeLocked(e.shared_records);
  }
}

// The record an alias entry's object names, when it is one to drop.
uint32_t CollectableRecord(const Tables& c, uint32_t i, uint32_t current) {
  // The record qualifies when neither another alias object with the bounds-box type bit nor the
  // current world still refers to it. Every alias is compared with the others, so the collecting
  // cost grows with the square of the alias count.
  const uint32_t object = Alias(c, i).target_key;
  if (object == 0) return 0;
  const objects::GameObject& o = GuestRef<objects::GameObject>(object);
  if (o.kind != kCollectingKind || o.ext == 0) return 0;
  const uint32_t record = GuestRef<objects::ObjectExtension>(o.ext).counted_record;
  if (record == 0) return 0;
  for (uint32_t j = 0; j < ControllerTableCount(c.alias_table, c.alias_count); ++j) {
    const uint32_t other = Alias(c, j).target_key;
    // The entry's own object is skipped because it is the one that names the record.
    if (j == i || other == 0) continue;
    if ((GuestRef<objects::GameObject>(other).type & kReferencingAliasType) && ObjectReferencesRecord(other, record)) {
      return 0;
    }
  }
  return WorldReferencesObject(current, record) != 0 ? 0 : record;
}

void KeyReleaseAndClear(be<uint32_t>& key) {
  if (key != 0) objects::GameObjectRelease(key, 1);
  key = 0;
}

// Works in a fixed order: arrays, collection of records, keys, collected records, tables. Without
// a current world nothing is collected and the vector stays empty and unallocated.
void TablesContentRelease(const Tables& c) {
  const uint32_t current = *kCurrentWorld;
  const uint32_t keyed = ControllerTableCount(c.keyed_table, c.keyed_count);
  const uint32_t aliases = ControllerTableCount(c.alias_table, c.alias_count);
  for (uint32_t i = 0; i < keyed; ++i) KeyedArraysRelease(Keyed(c, i));
  bridge::GuestStackFrame frame;
  auto collected = frame.Local<core::U32Vector>();
  auto value = frame.Local<be<uint32_t>>();
  *collected = core::U32Vector{};
  if (current != 0) {
    core::VectorGrow32(collected.address(), kCollectedReserve);
    // Collecting must precede the key releases below: CollectableRecord reads the objects through
    // target_key, which those loops release and set to 0.
    for (uint32_t i = 0; i < aliases; ++i) {
      const uint32_t record = CollectableRecord(c, i, current);
      if (record == 0) continue;
      *value = record;
      // The push takes the value's address, hence the frame local. Duplicates are left out, so
      // aliases naming records A, B, A lead to one drop of A and one of B.
      VectorPushUnique32(collected.address(), value.address());
    }
  }
  for (uint32_t i = 0; i < keyed; ++i) KeyReleaseAndClear(Keyed(c, i).key);
  for (uint32_t i = 0; i < aliases; ++i) {
    KeyReleaseAndClear(Alias(c, i).target_key);
    KeyReleaseAndClear(Alias(c, i).alias_key);
  }
  if (current != 0) {
    const core::U32Vector& v = *collected;
    // The vector holds bare addresses, so this loop does not need the alias objects that named the
    // records and can run after their keys are gone.
    for (int32_t i = 0; i < v.count; ++i) objects::RefCounted16ReleaseH(GuestRef<be<uint32_t>>(v.data + 4 * uint32_t(i)));
    if (v.data != 0) core::HeapFreeLocked(v.data);
  }
  // The tables are freed last because the loops above read and clear keys inside their entries.
  if (c.alias_table != 0) core::HeapFreeLocked(c.alias_table);
  if (c.keyed_table != 0) core::HeapFreeLocked(c.keyed_table);
}

// Only the addresses are tested: a table with storage but a count of 0 is not empty, so that its
// storage still gets freed.
bool TablesEmpty(const Tables& t) { return t.alias_table == 0 && t.keyed_table == 0; }

// The tables the release leaves alone are kept until the quit. Only the archive's controller
// arrives with tables while the flag is clear; a second set while one is kept is logged and left
// as it is.
void TablesKeep(const WorldController& c) {
  const Tables tables = TablesOf(c);
  if (TablesEmpty(tables)) return;
  Tables& kept = *g_kept_controller_tables;
  if (!TablesEmpty(kept)) {
    ORVIX_LOG_ERROR(orvix::log::core(),
                    "WorldControllerTablesRelease: tables {:#010x} and {:#010x} come while others are kept; "
                    "their entries' counts are not given back",
                    uint32_t(tables.alias_table), uint32_t(tables.keyed_table));
    return;
  }
  // The caller zeroes the controller's fields next, which leaves this record as the one that names
  // the tables.
  kept = tables;
}

// Drops the controller's reference of a counted registry record; ends it at the last.
void CountedRecordDrop(uint32_t record) {
  if (record != 0) core::RefCounted16Release(record);
}

}  // namespace

void WorldControllerKeptTablesRelease() {
  Tables& kept = *g_kept_controller_tables;
  if (TablesEmpty(kept)) return;
  const Tables tables = kept;
  // The record is emptied before the content is released, so a call that arrives meanwhile finds
  // nothing and cannot release the same tables twice.
  kept = {};
  TablesContentRelease(tables);
}

void WorldControllerTablesRelease(uint32_t controller) {
  WorldController& c = GuestRef<WorldController>(controller);
  if (c.keyed_tables_present != 0) {
    TablesContentRelease(TablesOf(c));
  } else {
    // Nothing the entries hold is released on this path; the tables pass to the kept record as
    // they are.
    TablesKeep(c);
  }
  // Cleared on both paths, since the addresses now name freed or handed-over storage.
  c.tables_byte = 0;
  c.keyed_count = 0;
  c.alias_count = 0;
  c.keyed_table = 0;
  c.alias_table = 0;
}
TARN_GUEST_FUNCTION(WorldControllerTablesRelease);

void WorldControllerDestroy(uint32_t) {
  const uint32_t controller = *kWorldController;
  // The global is set to 0 at the end, so a second call stops here.
  if (controller == 0) return;
  WorldControllerTablesRelease(controller);
  {
    // The scope ends the guest frame, and with it the timing table, as soon as the world is dealt
    // with. The table is zeroed first because WorldDestroy is given its address.
    bridge::GuestStackFrame frame;
    auto timing = frame.Local<TimeStampTable>();
    orvix::console::GuestMemset(timing.address(), 0, sizeof(TimeStampTable));
    if (const uint32_t world = GuestRef<WorldController>(controller).held_world; world != 0) {
      // The world is destroyed when the controller held the last reference; otherwise it lives on
      // with its other holders. The field is cleared in both cases.
      if (core::RefCounted16Drop(world)) WorldDestroy(world, timing.address(), 1);
      GuestRef<WorldController>(controller).held_world = 0;
    }
  }
  // The shutdown has given them back already; a controller destroyed on another path ends them.
  WorldControllerKeptTablesRelease();
  WorldController& c = GuestRef<WorldController>(controller);
  if (c.frame_draw_object != 0) {
    // The step is logged before the drop, while the field still holds the texture's address.
    core::StepOrderLogStep("TextureDropRef", uint32_t(c.frame_draw_object));
    render::TextureDropRef(c.frame_draw_object);
  }
  c.frame_draw_object = 0;
  // The controller's physics-side record is the world's material list: its entries, storage and
  // registry entry go with it.
  if (c.physics_record != 0) physics::MaterialListDestroy(c.physics_record);
  c.physics_record = 0;
  // A field of 0 is accepted here and for the slot-id table below; a record that others still
  // count survives the drop.
  CountedRecordDrop(c.aux_record);
  c.aux_record = 0;
  CountedRecordDrop(c.slot_id_table);
  // The entry is found by the controller's address, so it has to go before the memory does;
  // otherwise the directory would name a freed block. A missing directory or an unregistered
  // controller is passed over.
  if (const uint32_t dir = *core::g_object_directory; dir != 0) {
    if (const int32_t e = core::DirectoryFindObject(dir, controller); e != core::kIdHashNotFound) {
      core::RegistryReleaseIndex(dir, uint32_t(e));
    }
  }
  // The last use of the controller's fields lies above this line.
  core::HeapFreeLocked(controller);
  *kWorldController = 0;
}
TARN_GUEST_FUNCTION(WorldControllerDestroy);

}  // namespace tarn::app
