/*
 * Walks the world controller and the worlds it lists for the heap collector, updating stored
 * addresses and marking what the worlds keep alive. WorldControllerGcRoots starts the pass and
 * hands each world to WorldGcVisit, which goes through the record and recurses into child worlds.
 * An address field is relocated before it is followed, since the block it names may have moved.
 * Some lists are relocated and marked while others are relocated alone; the second kind keeps no
 * object alive.
 */
#include <algorithm>
#include <cstddef>

#include "bridge/guest_function.h"
#include "game/app/hud_passes.h"
#include "game/app/world_controller.h"
#include "game/app/world_list_entries.h"
#include "game/app/world_record.h"
#include "game/app/world_services.h"
#include "game/app/world_teardown.h"
#include "game/characters/character_services.h"
#include "game/characters/object_sets.h"
#include "game/core/core_roots.h"
#include "game/core/guest_ref.h"
#include "game/core/heap_block.h"
#include "game/core/heap_collector.h"
#include "game/objects/app_entry_marks.h"
#include "game/objects/counted_record40.h"
#include "game/objects/object_release.h"
#include "game/objects/world_entry_lookup.h"
#include "game/render/engine_services.h"
#include "game/render/ref_object.h"
#include "game/render/render_system.h"
#include "game/render/render_utilities.h"
#include "game/scene/meshgroups/mesh_group_gc.h"

namespace tarn::app {

using core::GcRelocateField;
using core::GuestRef;
using core::kGcPlainNumberLimit;
using orvix::be;

namespace {

using Mark = void (*)(uint32_t);

// A word below the limit is taken for a plain number and is not followed as an address.
bool IsPointer(uint32_t value) { return value >= kGcPlainNumberLimit; }

bool Marked(uint32_t object) { return core::Block(core::BlockOfPayload(object)).header.get().marked(); }

// A pointer field relocated, then what it names marked.
void RelocateAndMark(be<uint32_t>& field, Mark mark) {
  // The mark gets the value GcRelocateField returns, so it works on the block's present address
  // rather than the one stored before.
  if (const uint32_t value = GcRelocateField(field); IsPointer(value)) mark(value);
}

// WorldRecordVisit hands the HUD pass list to PairArrayGcRelocate, which reads it as a PairArray.
// If the entry or count layouts drifted apart, it would change the wrong words; the build stops
// instead.
static_assert(sizeof(HudPassEntry) == sizeof(PairArrayItem) && offsetof(HudPassEntry, panel) == offsetof(PairArrayItem, pointer) &&
              offsetof(HudPassEntry, word_a) == offsetof(PairArrayItem, tagged_pointer) &&
              offsetof(core::ShortArray, count) == offsetof(PairArray, count));

// A world list is a GrowVector: the collector's own routines relocate its storage and entries.
static_assert(sizeof(core::GrowVector) <= sizeof(WorldListRecord) && offsetof(WorldListRecord, count) == 12 &&
              kWorldListTag == core::kGrowVectorTagBit);

// The list's storage relocated; every live entry's first word relocated, pairs or words.
void ListRelocate(uint32_t list, uint32_t entry_size) {
  if (entry_size == kPairEntry) {
    core::GcRelocateGrowVector8(list);
  } else {
    core::GcRelocateGrowVector4(list);
  }
}

// The same, then every live entry's object marked.
void ListRelocateAndMark(uint32_t address, uint32_t entry_size, Mark mark) {
  // Relocation comes first so that the data address and entries read below are the updated ones.
  // Tagged entries and plain numbers are passed over, and the walk ends at the smaller of count
  // and capacity.
  ListRelocate(address, entry_size);
  const WorldListRecord& list = GuestRef<WorldListRecord>(address);
  const uint32_t data = list.data;
  if (!IsPointer(data)) return;
  const uint32_t count = std::min<uint32_t>(list.count, list.capacity);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t entry = GuestRef<be<uint32_t>>(data + i * entry_size);
    if ((entry & kWorldListTag) == 0 && IsPointer(entry)) mark(entry);
  }
}

template <size_t N>
void SourcesRelocate(be<int32_t>& count, WorldSourceEntry (&entries)[N]) {
  // The count is signed: a negative one becomes 0 and one beyond the array is cut to N, so with N
  // of 8 a count of -1 visits none and 12 visits 8. The objects are relocated without being
  // marked.
  const uint32_t n = std::min<uint32_t>(uint32_t(std::max<int32_t>(count, 0)), N);
  for (uint32_t i = 0; i < n; ++i) GcRelocateField(entries[i].object);
}

void ViewSlotsVisit(WorldRecord& w) {
  const uint32_t data = GcRelocateField(w.view_slots.data);
  if (!IsPointer(data)) return;
  const uint32_t count = std::min<uint32_t>(w.view_slots.count, w.view_slots.capacity);
  for (uint32_t i = 0; i < count; ++i) {
    ViewSlotRecord& slot = GuestRef<ViewSlotRecord>(data + i * uint32_t(sizeof(ViewSlotRecord)));
    // The slot keeps its view alive, but its lists are relocated alone. List 0 has pair entries
    // and the later ones single words; with the wrong entry size the wrong words would be
    // relocated.
    RelocateAndMark(slot.view, render::GcMarkEngineRoot);
    const uint32_t slot_address = data + i * uint32_t(sizeof(ViewSlotRecord));
    const auto at = [&](const WorldListRecord& list) { return core::GuestFieldAddress<ViewSlotRecord>(slot_address, list); };
    ListRelocate(at(slot.lists[0]), kPairEntry);
    for (uint32_t k = 1; k < kViewSlotListCount; ++k) ListRelocate(at(slot.lists[k]), kWordEntry);
  }
}

uint32_t ListAt(uint32_t world, const WorldListRecord& list) { return core::GuestFieldAddress<WorldRecord>(world, list); }

void BandSetsVisit(uint32_t world) {
  WorldRecord& w = GuestRef<WorldRecord>(world);
  // The activity lists mark their objects, while the view bands, the shown and hidden lists and
  // the kind lists just follow moved addresses. An object on view lists alone is therefore not
  // kept alive by this method.
  for (WorldListRecord& list : w.activity_bands) ListRelocateAndMark(ListAt(world, list), kWordEntry, objects::GcMarkChildren);
  ListRelocateAndMark(ListAt(world, w.active_list), kPairEntry, objects::GcMarkChildren);
  ListRelocateAndMark(ListAt(world, w.dormant_list), kWordEntry, objects::GcMarkChildren);
  for (WorldListRecord& list : w.view_bands) ListRelocate(ListAt(world, list), kWordEntry);
  ListRelocate(ListAt(world, w.shown_list), kPairEntry);
  ListRelocate(ListAt(world, w.hidden_list), kWordEntry);
  for (WorldListRecord& list : w.kind_lists) ListRelocate(ListAt(world, list), kWordEntry);
  // It points into the world itself (a list of the record), which may have moved.
  GcRelocateField(w.source_pair_list, 1);
}

void WorldRecordVisit(uint32_t world) {
  WorldRecord& w = GuestRef<WorldRecord>(world);
  SourcesRelocate(w.source_count, w.sources);
  SourcesRelocate(w.second_source_count, w.second_sources);
  ViewSlotsVisit(w);
  GcRelocateField(w.free_view_slots.data);
  GcRelocateField(w.hud_passes.data);
  // The HUD passes are a pair array: each pass's panel and tagged block move with their blocks.
  PairArrayGcRelocate(world + uint32_t(offsetof(WorldRecord, hud_passes)));
  render::GcRelocateMarkRefC(world + uint32_t(offsetof(WorldRecord, render_record_a)));
  render::GcRelocateMarkRefC(world + uint32_t(offsetof(WorldRecord, render_record_b)));
  GcRelocateField(w.hide_requests.data);
  ListRelocateAndMark(ListAt(world, w.area_list), kWordEntry, objects::GcMarkObjectKind23609);
  ListRelocateAndMark(ListAt(world, w.registration_list), kPairEntry, objects::GcMarkChildren);
  ListRelocateAndMark(ListAt(world, w.script_list), kPairEntry, objects::GcMarkChildren);
  ListRelocateAndMark(ListAt(world, w.placed_list), kPairEntry, objects::GcMarkChildren);
  BandSetsVisit(world);
  GcRelocateField(w.short_array.data);
  // Neither this set nor the next marks anything, so what these slots name has to be kept alive
  // through some other reference.
  for (be<uint32_t>& object : w.marked_objects) GcRelocateField(object);
  for (be<uint32_t>& object : w.object_slots) GcRelocateField(object);
  const uint32_t sections = std::min<uint32_t>(w.section_count, kWorldSectionCount);
  for (uint32_t i = 0; i < sections; ++i) {
    if (const uint32_t child = GcRelocateField(GuestRef<WorldRecord>(world).sections[i]); IsPointer(child)) {
      WorldGcVisit(child);
    }
  }
  WorldRecord& after = GuestRef<WorldRecord>(world);
  for (be<uint32_t>& slot : after.character_slots) RelocateAndMark(slot, characters::GcMarkObjectSet);
  GcRelocateField(after.map_tree);
  GcRelocateField(after.lighting.colour);
  GcRelocateField(after.lighting.mirror_colour);
  GcRelocateField(after.owned_buffer);
  GcRelocateField(after.deferred_activations);
  RelocateAndMark(after.batch_mesh, scene::GcMarkMeshGroupList);
}

// The alias and keyed tables relocated, and what each entry holds marked.
void TablesVisit(be<uint32_t>& alias_table, uint32_t alias_count, be<uint32_t>& keyed_table, uint32_t keyed_count) {
  if (const uint32_t table = GcRelocateField(alias_table); IsPointer(table)) {
    for (uint32_t i = 0; i < ControllerTableCount(table, alias_count); ++i) {
      objects::GcMarkAppEntry32(table + i * uint32_t(sizeof(ControllerAliasEntry)));
    }
  }
  if (const uint32_t table = GcRelocateField(keyed_table); IsPointer(table)) {
    for (uint32_t i = 0; i < ControllerTableCount(table, keyed_count); ++i) {
      objects::GcMarkAppEntry16(table + i * uint32_t(sizeof(ControllerKeyedEntry)));
    }
  }
}

}  // namespace

void WorldGcVisit(uint32_t world) {
  // Both tests must pass before the record is touched. GcVisitObject also gates the recursion
  // through sections: when it returns false, neither the world nor its children are walked from
  // here.
  if (!IsPointer(world) || !core::GcVisitObject(world)) return;
  WorldRecordVisit(world);
}
TARN_GUEST_FUNCTION(WorldGcVisit);

void WorldControllerGcRoots(uint32_t controller) {
  if (!IsPointer(controller) || Marked(controller)) return;
  objects::GcMarkWorldEntryList(controller);
  WorldController& c = GuestRef<WorldController>(controller);
  const uint32_t count = std::min<uint32_t>(c.world_count, kWorldControllerWorldCapacity);
  for (uint32_t i = 0; i < count; ++i) {
    if (const uint32_t world = GcRelocateField(c.worlds[i]); IsPointer(world)) WorldGcVisit(world);
  }
  // These three are updated but not marked or visited; it is an entry in worlds that gets a world
  // walked.
  GcRelocateField(c.loaded_world);
  GcRelocateField(c.pending_world);
  GcRelocateField(c.held_world);
  RelocateAndMark(c.frame_draw_object, render::GcMarkBlock);
  if (c.keyed_tables_present != 0) TablesVisit(c.alias_table, c.alias_count, c.keyed_table, c.keyed_count);
  // The kept tables sit in a global of their own, so they are visited even when the controller has
  // no keyed tables.
  KeptControllerTables& kept = *g_kept_controller_tables;
  TablesVisit(kept.alias_table, kept.alias_count, kept.keyed_table, kept.keyed_count);
  // Nothing inside these two blocks is followed here, so the result of GcVisitObject is not used.
  RelocateAndMark(c.slot_id_table, [](uint32_t block) { core::GcVisitObject(block); });
  RelocateAndMark(c.aux_record, [](uint32_t block) { core::GcVisitObject(block); });
}
TARN_GUEST_FUNCTION(WorldControllerGcRoots);

}  // namespace tarn::app
