// The derived outline of an area gets one extra polygon per obstacle standing in it: the
// obstacle's footprint moved by its world matrix and clipped to the area, with its vertex rays.
#pragma once

#include <cstdint>

#include "game/math/types.h"

namespace tarn::areas {

// A footprint vertex within this of an outline vertex on both axes is that vertex: below the
// spacing of any real outline's vertices.
inline constexpr float kDuplicateTolerance = 1.0e-3f;
// The part of its ray that a footprint vertex moves by when the first clip finds no polygon.
inline constexpr float kNudgeFactor = 0.01f;

// Makes destination's vertices, vertex rays, ray edge indices, polygon sizes and polygon circles
// copies of source's (rays and circles as many as source has vertices and polygons), and copies
// the height range and the change table words. The index list is not touched. False, destination
// left partly copied, when the heap cannot hold the copies.
bool OutlineCopy(uint32_t destination, uint32_t source);
// Appends to the derived outline the footprint (an AreaOutline in the object's frame) moved by
// matrix and clipped to the outline, with a vertex ray and ray edge index per added vertex; its
// polygon circle is left to the caller. 1 when a polygon was added; 0, the outline unchanged,
// when the footprint has no vertex inside the outline, duplicates the outline's vertices or
// cannot be clipped to a polygon even after a nudge along its rays.
uint8_t OutlineAddObjectPolygon(uint32_t derived, uint32_t footprint, const math::Matrix44* matrix);

}  // namespace tarn::areas
