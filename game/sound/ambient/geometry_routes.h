// Routes around the walls of one geometry: the pair table of shortest routes between its corners,
// the corner sets of placed records and portals, the route between two points or two placed
// records read from the table, and the distance between two portals.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "game/sound/ambient/path_class_tables.h"

namespace tarn::sound {

// The portals' class; slot 0 is SoundPortalCorners, as slot 0 of the placed records' classes is
// SoundPlacedCorners.
extern bridge::PlacedGuestGlobal<PathClassTable> g_sound_portal_table;
inline constexpr uint32_t kSoundCornerSetSlot = 0;

// Marks every pair unreached (no route, the unreached length, 0 on the diagonal), then searches
// from every corner, outline by outline.
void SoundPairTableFill(uint32_t geometry);
// Appends the corners of the table's route from corner a to corner b, both ends included (b once
// when a is b). A route word outside the vertices ends it, and it takes at most one step per
// vertex, so that a table loaded from an image cannot hold it.
void SoundRouteTrace(uint32_t geometry, uint32_t a, uint32_t b, uint32_t out);
// The length of the shortest route from point a to point b around the walls (kSoundUnreached for
// none) with its corners into best; when second is not 0 the runner-up's corners into it and its
// length through second_length. Equal lengths keep the earlier pair.
float SoundRouteLength(uint32_t geometry, uint32_t a, uint32_t b, uint32_t best, uint32_t second,
                       uint32_t second_length);
// The placed record's corner set for the geometry, searched again unless it is valid and was made
// for the geometry, which its position lies in.
uint32_t SoundPlacedCorners(uint32_t placed, uint32_t geometry);
// The same between two placed records or portals, through slot 0 of their classes; without a
// corner of a it reports on channel 8.
float SoundGeometryPathFind(uint32_t geometry, uint32_t a, uint32_t b, uint32_t best, uint32_t second,
                            uint32_t second_length);
// A portal in the block: its base, zero corner sets and its three positions; the geometries and
// the word after them are the set-up's. Returns the portal.
uint32_t SoundPortalInit(uint32_t portal);
// The corner set for the geometry: set 1 without a home geometry, set 2 without a linked one,
// else the cached set, searched again when it was made for another geometry.
uint32_t SoundPortalCorners(uint32_t portal, uint32_t geometry);
// The geometry in which the way between two portals is tested: a's linked geometry when b stands
// in neither of a's home geometry nor opens into it, else a's home geometry.
uint32_t SoundPortalHopGeometry(uint32_t a, uint32_t b);
// The straight distance between two portals when no wall stands between them, else the route
// length around the walls of their geometry.
float SoundPortalDistance(uint32_t a, uint32_t b);

}  // namespace tarn::sound
