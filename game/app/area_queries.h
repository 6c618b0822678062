// The script layer's spatial questions about the current world's areas: which area holds a point,
// which area edge lies nearest to one, which outline vertices lie within a radius, and which areas
// carry given flags. An area is an area object of the world's area list (areas::AreaObject) whose
// owner link is its areas::TableRecord. Each query reads the world through the current-world
// pointer; its world argument is not read. Points and outputs are guest addresses.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::app {

// The nearest-edge search's distance before any edge (squared), and the offset from the edge at
// which the test segment of AreaNearestEdge starts.
inline constexpr float kAreaEdgeSearchStart = 1.0e30f;
inline constexpr float kAreaEdgeTestOffset = 0.01f;

// An element of AreaVerticesInRadius's vector; the scripts' arrays take the same layout.
struct AreaVertexRecord {
  orvix::be<uint32_t> area_object;
  orvix::be<uint32_t> outline_tag;
  orvix::be<uint32_t> vertex;  // within its outline
  orvix::be<float> x, y, z;
};
static_assert(offsetof(AreaVertexRecord, vertex) == 8 && sizeof(AreaVertexRecord) == 24);

// A qualifying area object is untagged, linked (link flag 0x02), not excluded (0x04) and shares a
// bit of its query mask with the query's mask; the walks go in list order.

// whole_area non-zero: the first qualifying area whose whole area holds point; zero: the innermost
// one whose first outline holds it. 0 when none does.
uint32_t AreaObjectFindAtPoint(uint32_t world, uint32_t point, uint16_t mask, uint8_t whole_area);
// The innermost qualifying area whose whole area holds point, or 0.
uint32_t AreaObjectFindInnermost(uint32_t world, uint32_t point, uint16_t mask);
// The qualifying area whose outline edge lies nearest to point in the plane, or 0. on_edge (a u8,
// may be 0) is set to 1; out (a Vec3, may be 0; not written when no area is found) receives the
// point of the edge's line nearest to point, and when a step of push from there along the edge's
// normal crosses no outline of the area, that step's end at point's height clamped to the area's
// range instead, with on_edge set to 0. The fifth argument is not read.
uint32_t AreaNearestEdge(uint32_t world, uint32_t point, uint32_t out, uint16_t mask, uint32_t unused,
                         uint32_t on_edge, float push);
// The qualifying area whose outline edge lies nearest to point in the plane, or 0 (also for areas
// without polygons). When out (a Vec3, may be 0) is given and an area is found, it receives the
// edge's point nearest to point moved by distance along the direction blended from the edge's vertex
// rays, at point's height clamped to the area's range; where the outline has no rays or they cancel
// out, the edge's point itself. The flag output that callers pass as 0 is not taken.
uint32_t WorldAreaQuery(uint32_t world, uint32_t point, uint32_t out, uint16_t mask, float distance);
// circle: {x, y, z, radius}. Appends to vector ({data, capacity, count} of AreaVertexRecords) one
// record for every outline vertex of every qualifying area within the radius in the plane. A
// vertex that lies in no outline is passed over; when the vector cannot grow the records appended
// until then stay (logged).
void AreaVerticesInRadius(uint32_t world, uint32_t circle, uint32_t vector, uint16_t mask);
// A new WorldListRecord (the caller's) of every linked area object, excluded ones included, whose
// area flags F give (F & mask_k) == value_k for one of the three pairs; 0 when none matches (or the
// heap has no room for the list, logged).
uint32_t AreaObjectsMatchingFlags(uint32_t world, uint16_t mask_1, uint16_t value_1, uint16_t mask_2,
                                  uint16_t value_2, uint16_t mask_3, uint16_t value_3);

}  // namespace tarn::app
