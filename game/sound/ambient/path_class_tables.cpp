/*
 * Fills the class tables with routine addresses and makes the calls that go through them. A
 * record's first word is the address of its class table; the call helpers read that word, pick a
 * slot and invoke what it holds without checking it. PathClassTablesStaticInit must therefore run
 * before the first such call. The tables of placed records, sources and portals also get slots
 * here, though they are not defined here.
 */
#include "game/sound/ambient/path_class_tables.h"

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/sound/ambient/geometry_routes.h"
#include "game/sound/ambient/outline_edge_set.h"
#include "game/sound/ambient/path_node.h"
#include "game/sound/ambient/path_placement.h"
#include "game/sound/ambient/slab_map.h"
#include "game/sound/ambient/sound_source.h"
#include "game/sound/apib/sound_engine_queries.h"
#include "game/sound/apib/sound_placed_upkeep.h"

namespace tarn::sound {

bridge::PlacedGuestGlobal<PathClassTable> g_path_node_table{"sound.path_node_table"};
bridge::PlacedGuestGlobal<PathClassTable> g_outline_edge_table{"sound.outline_edge_table"};
bridge::PlacedGuestGlobal<PathClassTable> g_outline_edge_set_table{"sound.outline_edge_set_table"};
bridge::PlacedGuestGlobal<PathClassTable> g_slab_line_table{"sound.slab_line_table"};
bridge::PlacedGuestGlobal<PathClassTable> g_slab_map_table{"sound.slab_map_table"};

// Slots hold 32-bit guest addresses, not host pointers, so these routines are declared as guest
// functions before their addresses are taken below.
TARN_GUEST_FUNCTION(PathNodeAssign);
TARN_GUEST_FUNCTION(OutlineEdgeDelete);
TARN_GUEST_FUNCTION(OutlineEdgeSetDelete);
TARN_GUEST_FUNCTION(SlabLineDelete);
TARN_GUEST_FUNCTION(SlabMapLocatePoint);
TARN_GUEST_FUNCTION(SlabMapSegmentQuery);
TARN_GUEST_FUNCTION(SlabMapUpdateNearestWalls);
TARN_GUEST_FUNCTION(SoundPlacedCorners);
TARN_GUEST_FUNCTION(SoundPortalCorners);

void PathClassTablesStaticInit() {
  // Slot 0 means assignment for a node but deletion for edges, edge sets and slab lines.
  // PathCallDelete on a node would run the assignment with the flags taken as the other node's
  // address.
  g_path_node_table->slots[kPathNodeAssignSlot] = TARN_GUEST_ADDRESS(PathNodeAssign);
  g_outline_edge_table->slots[kPathDeleteSlot] = TARN_GUEST_ADDRESS(OutlineEdgeDelete);
  g_outline_edge_set_table->slots[kPathDeleteSlot] = TARN_GUEST_ADDRESS(OutlineEdgeSetDelete);
  g_slab_line_table->slots[kPathDeleteSlot] = TARN_GUEST_ADDRESS(SlabLineDelete);
  g_slab_map_table->slots[kSlabMapLocateSlot] = TARN_GUEST_ADDRESS(SlabMapLocatePoint);
  g_slab_map_table->slots[kSlabMapSegmentQuerySlot] = TARN_GUEST_ADDRESS(SlabMapSegmentQuery);
  g_slab_map_table->slots[kSlabMapNearestWallsSlot] = TARN_GUEST_ADDRESS(SlabMapUpdateNearestWalls);
  g_sound_placed_table->slots[kSoundCornerSetSlot] = TARN_GUEST_ADDRESS(SoundPlacedCorners);
  g_sound_source_table->slots[kSoundCornerSetSlot] = TARN_GUEST_ADDRESS(SoundPlacedCorners);
  g_sound_portal_table->slots[kSoundCornerSetSlot] = TARN_GUEST_ADDRESS(SoundPortalCorners);
  for (auto* table : {&g_sound_placed_table, &g_sound_source_table, &g_sound_portal_table}) {
    (*table)->slots[kPathVisiblePortalsSlot] = TARN_GUEST_ADDRESS(PathPlacementVisiblePortals);
  }
  g_sound_placed_table->slots[kSoundPlacedUpkeepSlot] = TARN_GUEST_ADDRESS(SoundPlacedRangeFromSources);
  g_sound_source_table->slots[kSoundPlacedUpkeepSlot] = TARN_GUEST_ADDRESS(SoundSourceRangeUpdate);
  // The empty routine lets SoundPlacedCallUpkeep invoke the slot for a portal too, without asking
  // for the record's class.
  g_sound_portal_table->slots[kSoundPlacedUpkeepSlot] = TARN_GUEST_ADDRESS(SoundProcNoOp);
  g_sound_portal_table->slots[kPathPortalDumpSlot] = TARN_GUEST_ADDRESS(PathPortalDumpToFile);
}
TARN_GUEST_FUNCTION(PathClassTablesStaticInit);

// The table comes from the node being assigned to; the other node's class plays no part in the
// choice.
uint32_t PathCallAssign(uint32_t node, uint32_t other) {
  const uint32_t table = core::GuestRef<orvix::be<uint32_t>>(node);
  const uint32_t target = core::GuestRef<PathClassTable>(table).slots[kPathNodeAssignSlot];
  return bridge::GuestInvoke<uint32_t>(target, node, other);
}

// For an array the record is its first element, whose class table must still be intact. Flags 3 on
// an edge array reach OutlineEdgeDelete, which frees the block and returns its address, by then no
// longer usable.
uint32_t PathCallDelete(uint32_t record, uint32_t flags) {
  const uint32_t table = core::GuestRef<orvix::be<uint32_t>>(record);
  const uint32_t target = core::GuestRef<PathClassTable>(table).slots[kPathDeleteSlot];
  return bridge::GuestInvoke<uint32_t>(target, record, flags);
}

void SoundPlacedCallUpkeep(uint32_t placed) {
  const uint32_t table = core::GuestRef<orvix::be<uint32_t>>(placed);
  bridge::GuestInvoke<void>(core::GuestRef<PathClassTable>(table).slots[kSoundPlacedUpkeepSlot], placed);
}

}  // namespace tarn::sound
