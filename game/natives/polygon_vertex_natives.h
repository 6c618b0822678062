// The polygon vertex natives: the vertices of a polygon of the area an object stands in (its owner
// link's area record), named by polygon id (table_record_links.h; an id that names nothing is
// polygon 0) and vertex number, and the polygon across one of its edges. The geometry is the
// record's derived outline's; an area whose record or arrays cannot be read has no polygons.
#pragma once

#include <cstdint>

#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::natives {

// What NativeGetEdgeNeighbour pushes: the table that owns the neighbouring polygon (the one whose
// area that polygon shares), the polygon's place among that area's link tables, the index of its
// edge across the shared one and that edge's first vertex.
struct EdgeNeighbourRecord {
  orvix::be<uint32_t> owner;
  orvix::be<uint32_t> polygon;
  orvix::be<uint32_t> edge;
  math::Vec3 vertex;
};
static_assert(sizeof(EdgeNeighbourRecord) == 24);

// k - 1, or for k = 0 the polygon's last vertex (0 when the object has no such polygon).
uint32_t NativePrevPolygonVertex(uint32_t object, uint32_t id, uint32_t k);
// 0 when k is the polygon's last vertex, else k + 1 (not held to the polygon).
uint32_t NativeNextPolygonVertex(uint32_t object, uint32_t id, uint32_t k);
// Result kind 7: vertex k of the polygon; the zero vector for a vertex past the polygon, or no
// polygon.
void NativeGetPolygonVertex(uint32_t result, uint32_t object, uint32_t id, uint32_t k);
// 1 when the object's area has a polygon of that id (0 is every area's).
uint32_t NativeAreaHasPolygon(uint32_t object, uint32_t id);
// Pushes the 52-byte edge record (objects::AreaEdgeInfo) of vertices j and k of the polygon and
// answers 52 (0 when it does not fit on the value stack). An id that names no polygon, a vertex
// past the polygon or an edge the area code cannot describe push a record that is all 0.
uint32_t NativeGetEdgeRecord(uint32_t object, uint32_t id, uint32_t j, uint32_t k);
// An edge's neighbour: the edge record's entry word names a link record in the polygon's link list
// (0xFFFF: none), whose two ends are the edge nodes of the two polygons it joins. 1 when edge j of
// the polygon of id has one (an edge past the polygon's edge list has none).
uint32_t NativeEdgeHasNeighbour(uint32_t object, uint32_t id, uint32_t j);
// Pushes the EdgeNeighbourRecord of the polygon across edge j and answers 24; 0 with nothing pushed
// for an edge without a neighbour, a far polygon that shares no owner's area or is not among that
// area's link tables, or a far edge past its polygon. The first word is not read.
uint32_t NativeGetEdgeNeighbour(uint32_t unused, uint32_t object, uint32_t id, uint32_t j);
// Sets (set not 0) or clears bit number bit (its low six bits; 32 or more is no bit) of a polygon's
// flag byte: for an id below the own contour count the link table's polygon byte, for an id above it
// the area flags of that object's agent; an id equal to the count, a missing link table or an
// object without an agent changes nothing.
void NativeSetPolygonFlag(uint32_t object, uint32_t id, uint32_t bit, uint8_t set);
// The same on the flags of edge j of own polygon index (a local index, not an id); an index at or
// past the own contours or an edge past the polygon's edge list changes nothing.
void NativeSetEdgeFlag(uint32_t object, uint32_t index, uint32_t j, uint32_t bit, uint8_t set);

}  // namespace tarn::natives
