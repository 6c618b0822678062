// Stacked geometries and the portals between geometries: the stack walks, the floor and ceiling
// queries, the geometry two portals share and the portals one step away from a portal.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/ambient/path_node.h"
#include "game/sound/ambient/sound_source.h"
#include "game/sound/ambient/sound_word_array.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

// The opening between two geometries.
struct SoundPortal {
  SoundPlaced placed;  // its position is the portal's point, its range the corner search's radius
  SoundCornerSet home_corners;    // set up with the portal
  SoundCornerSet linked_corners;
  SoundCornerSet cached_corners;  // of cached_geometry, searched on demand
  orvix::be<uint32_t> cached_geometry;
  orvix::be<uint32_t> home;    // the geometry it stands in
  orvix::be<uint32_t> linked;  // the geometry it opens into
  orvix::be<uint32_t> portal_word;
  PathNode midpoint;
  PathNode first_end;
  PathNode second_end;
  orvix::be<float> value1;
  orvix::be<float> value2;
  orvix::be<uint32_t> word304;
  orvix::be<uint32_t> route_index;  // its row and column in the engine's route table
};
static_assert(offsetof(SoundPortal, home_corners) == 100 && offsetof(SoundPortal, linked_corners) == 124);
static_assert(offsetof(SoundPortal, cached_corners) == 148 && offsetof(SoundPortal, cached_geometry) == 172);
static_assert(offsetof(SoundPortal, home) == 176);
static_assert(offsetof(SoundPortal, linked) == 180 && offsetof(SoundPortal, midpoint) == 188);
static_assert(offsetof(SoundPortal, first_end) == 224 && offsetof(SoundPortal, second_end) == 260);
static_assert(offsetof(SoundPortal, value1) == 296 && offsetof(SoundPortal, word304) == 304);
static_assert(offsetof(SoundPortal, route_index) == 308 && sizeof(SoundPortal) == 312);

// How near a height must be to a floor or ceiling to lie on it.
inline constexpr float kSoundStoreyTolerance = 1.0f;

uint32_t SoundGeometryId(uint32_t geometry);
// 1 when other is reached from the geometry by below links only or by above links only.
uint32_t SoundGeometryStacked(uint32_t geometry, uint32_t other);
// The geometry below when z lies on the floor, else the one above when on the ceiling, else 0.
uint32_t SoundGeometryNeighbourAt(uint32_t geometry, float z);
// 1 when a's ceiling is at least as high as b's: of two stacked geometries, a is the upper.
uint32_t SoundGeometryAbove(uint32_t a, uint32_t b);
// The distance to the nearer of ceiling and floor; negative outside them.
float SoundGeometryClearance(uint32_t geometry, float z);
// A geometry both portals stand in or open into, or of two stacked ones the upper; 0 for none.
uint32_t SoundPortalCommonGeometry(uint32_t a, uint32_t b);
// Appends the portal arrays of the geometries below (nearest first), then above.
void SoundGeometryStackPortals(uint32_t geometry, uint32_t out);
// The portals one step from the portal, each once and never itself; parent's shared geometry
// contributes nothing.
void SoundNeighbourGather(uint32_t portal, uint32_t out, uint32_t parent);

}  // namespace tarn::sound
