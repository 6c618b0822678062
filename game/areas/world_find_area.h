// The area lookups of path requests over the world's area list: the area that holds a point, and
// the area whose outline passes nearest to it within a radius. An area takes part when its object
// is linked, not excluded and shares a bit of its query mask with the caller's kind mask.
#pragma once

#include <cstdint>

#include "game/math/types.h"

namespace tarn::areas {

// The first area object of the world's area list (world: a WorldRecord, may be 0) whose child's
// box and whole area hold point; 0 when none does.
uint32_t WorldFindAreaAt(uint32_t world, const math::Vec3& point, uint16_t kind_mask);
// The area object whose outline edge lies nearest to point in the plane, strictly within radius;
// 0 when none does (always for a radius that is not positive). out receives the nearest point of that edge, its height clamped into the
// area's height range; no_point (may be null) ends 0 when out was written, else 1. out may be
// point itself.
uint32_t WorldFindNearestArea(uint32_t world, const math::Vec3& point, math::Vec3* out, uint16_t kind_mask,
                              uint8_t* no_point, float radius);

}  // namespace tarn::areas
