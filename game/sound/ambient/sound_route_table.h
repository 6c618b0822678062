// The engine's portal-to-portal route table: numbered by the portals' order in the engine's
// array, one row of route records per portal, filled by a route search from each portal.
#pragma once

#include <cstdint>

namespace tarn::sound {

// More portals than this leave the table empty (logged): rows of 4 + 72·n bytes stay small.
inline constexpr uint32_t kSoundRouteTableMaxPortals = 4096;

// The table's entry for the best route from one portal to another, or 0 outside the table or in
// a row that was never had.
uint32_t SoundRouteTableEntry(uint32_t engine, uint32_t from, uint32_t to);
// Frees every row (its records from the last to the first) and the row array; the table is empty.
void SoundRouteTableFree(uint32_t engine);
// Numbers the portals, frees the old table and builds one row per portal: cost zero to itself,
// unreached to the others, then the search's routes. A row whose block cannot be had stays 0 and
// every reader passes it by. Takes the engine's inner section, under which the step reads it.
void SoundRouteTableRebuild(uint32_t engine);

}  // namespace tarn::sound
