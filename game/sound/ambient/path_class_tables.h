// The class tables of the path layer's records whose deleting destructors are reached through
// them: slot 0 is the deleting destructor (flags bit 0 frees the storage, bit 1 the array form).
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

inline constexpr uint32_t kPathClassSlotCount = 4;
inline constexpr uint32_t kPathDeleteSlot = 0;
inline constexpr uint32_t kPathFreeFlag = 1;
inline constexpr uint32_t kPathArrayFlag = 2;
inline constexpr uint32_t kPathNodeAssignSlot = 0;
// Slot 1 of the placed, source and portal classes: the update pass's upkeep of a record (a
// source's range from its sounds, the listener's from the sources; nothing for a portal).
inline constexpr uint32_t kSoundPlacedUpkeepSlot = 1;

struct PathClassTable {
  orvix::be<uint32_t> slots[kPathClassSlotCount];
};

// Slot 0 of a node's table is its assign operation.
extern bridge::PlacedGuestGlobal<PathClassTable> g_path_node_table;
extern bridge::PlacedGuestGlobal<PathClassTable> g_outline_edge_table;
extern bridge::PlacedGuestGlobal<PathClassTable> g_outline_edge_set_table;
extern bridge::PlacedGuestGlobal<PathClassTable> g_slab_line_table;
// Slot 0 is SlabMapLocatePoint, slot 1 SlabMapSegmentQuery, slot 2 SlabMapUpdateNearestWalls: the
// map's queries reached by table.
extern bridge::PlacedGuestGlobal<PathClassTable> g_slab_map_table;
inline constexpr uint32_t kSlabMapLocateSlot = 0;
inline constexpr uint32_t kSlabMapSegmentQuerySlot = 1;
inline constexpr uint32_t kSlabMapNearestWallsSlot = 2;

// Fills the tables' slots; a start-up initialiser.
void PathClassTablesStaticInit();

// Calls the node's assign operation (slot 0 of its class table) with the other node.
uint32_t PathCallAssign(uint32_t node, uint32_t other);
// Calls slot 0 of the record's class table with the flags; the slot's result.
uint32_t PathCallDelete(uint32_t record, uint32_t flags);
// Calls slot 1 of the placed record's class table with the record.
void SoundPlacedCallUpkeep(uint32_t placed);

}  // namespace tarn::sound
