// Small routines over one area record's outline: a vertex's neighbours in its polygon, the
// vertices near a point, the outline moved by a matrix, and the segment tests over the record's
// derived outline.
#pragma once

#include <cstdint>

#include "game/math/outline_corridor.h"
#include "game/math/shapes.h"
#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::areas {

// The ring neighbours of vertex in its polygon of the record's own outline; a vertex in no polygon
// is its own neighbour on both sides.
void TableRecordAdjacentVertices(uint32_t record, uint32_t vertex, orvix::be<uint32_t>* previous,
                                 orvix::be<uint32_t>* next);
// When the sphere reaches the box of the child object of the record's first object, appends to
// indices (an AreaVector of u16) every vertex of the derived outline whose planar squared distance to
// the centre is at most radius². No object, child or box: nothing is appended. False when the heap
// cannot grow the vector (the indices found until then stay).
bool TableRecordVerticesInSphere(uint32_t record, const math::Sphere* sphere, uint32_t indices);
// Moves the record's vertices by m (row vectors, translation in row 3) and turns its vertex rays
// by m's axes.
void TableRecordTransform(uint32_t record, const math::Matrix44* m);
// math::OutlineSegmentCrosses over the derived outline, its change table included.
uint32_t TableRecordSegmentQuery(uint32_t record, const math::Vec3* start, const math::Vec3* end);
// math::OutlineCorridorNearestCorner over the derived outline, its change table included.
uint32_t TableRecordRadiusSegmentQuery(uint32_t record, math::CorridorCornerResult* out, const math::Vec3* start,
                                       const math::Vec3* end, const orvix::be<uint32_t>* skip, float radius);

}  // namespace tarn::areas
