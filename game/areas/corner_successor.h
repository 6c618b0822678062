// Corner turns at the corners of a merged outline (the union of neighbouring areas): built around
// the owning area's own vertex, then with the exit pulled in where the area's own polygon turns
// away from the merged outline.
#pragma once

#include <cstdint>

#include "game/math/outline_corridor.h"
#include "game/math/outline_silhouette.h"
#include "game/math/types.h"

namespace tarn::areas {

// How far a clamped exit is pushed towards the merged neighbour.
inline constexpr float kCornerExitPush = 0.05f;

// The turn at record's merged corner, owned by (area, vertex), oriented by reference (the position
// of the node being expanded), its exit clamped to the own polygon. 0 when not built.
uint32_t CornerSuccessorOriented(uint32_t turn, uint32_t area, uint32_t vertex,
                                 const math::CorridorCornerResult* record, uint32_t merged,
                                 const math::Vec3* reference, uint32_t context, uint32_t predecessor);
// The same, oriented by the candidate record's side word: as built when it names the record's
// next neighbour, the other way round otherwise.
uint32_t CornerSuccessorBySide(uint32_t turn, uint32_t area, uint32_t vertex, const math::SilhouetteRecord* record,
                               uint32_t merged, uint32_t context, uint32_t predecessor);
// Moves sample 3 onto the own-polygon edge e (from the corner cv) where the tangent of the radius
// circle at offset 3 meets it, pushed towards d, and pins the turn; or only pins it when e turns
// across offset 2. sign is +1 or -1 by the turn's orientation.
void CornerTurnClampExit(uint32_t turn, const math::Vec3f& cv, const math::Vec3f& d, const math::Vec3f& e, float sign,
                         uint32_t context, uint32_t predecessor);

}  // namespace tarn::areas
