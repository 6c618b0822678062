// Bringing an area's derived outline up to date with its change list: the base polygons, then one
// polygon per obstacle entry that is merged or waits for removal, in list order. Removed entries'
// polygons are dropped and the rest moved down, waiting entries merged, the rays that pointed into
// dropped polygons or that the new ones may cut cast again, and the extra polygons' circles
// recomputed.
#pragma once

#include <cstdint>

namespace tarn::areas {

// AreaChangeEntry::state of the change list (the occupancy switch's entered and leaving states are
// the waiting and removal states).
inline constexpr uint32_t kChangeMerged = 0;
inline constexpr uint32_t kChangeWaiting = 1;
inline constexpr uint32_t kChangeRemoval = 2;

// Rebuilds the derived outline of area (a TableRecord) from its change list. A list of nothing
// but removals empties the list and releases the derived outline (the record is its own again).
// Entries whose obstacle cannot be merged (no agent, no own outline, no transform, or a footprint
// the clip rejects) leave the list and the agent's areas. A base outline without a ray, ray edge
// index or circle for each of its vertices and polygons gets no derived outline (logged). The
// second argument is not read.
void AreaRebuildOutline(uint32_t area, uint32_t unused);

}  // namespace tarn::areas
