// The polygon vertex natives: the vertices of a polygon of the area an object stands in (its owner
// link's area record), named by polygon id (table_record_links.h; an id that names nothing is
// polygon 0) and vertex number. The geometry is the record's derived outline's.
#pragma once

#include <cstdint>

namespace tarn::natives {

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
// Sets (set not 0) or clears bit number bit (its low six bits; 32 or more is no bit) of a polygon's
// flag byte: for an id below the link-table count the link table's polygon byte, for an id above it
// the area flags of that object's agent; an id equal to the count, a missing link table or an
// object without an agent changes nothing.
void NativeSetPolygonFlag(uint32_t object, uint32_t id, uint32_t bit, uint8_t set);
// The same on the flags of edge j of own polygon index (a local index, not an id); an index at or
// past the link tables or an edge past the polygon's edge list changes nothing.
void NativeSetEdgeFlag(uint32_t object, uint32_t index, uint32_t j, uint32_t bit, uint8_t set);

}  // namespace tarn::natives
