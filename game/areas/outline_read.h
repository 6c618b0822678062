// Reading an area outline from the level data (little-endian, unaligned, at the load stream's byte
// cursor) and the bounding circles of its polygons:
//   u16 N, N x {f32 x, y, z}, u16 M, M x u16 polygon size, u16 K, K x u16 index,
//   [with per-vertex data: N x {f32 ray x, ray y, ray edge index as a float}], 2 bytes skipped.
#pragma once

#include <cstdint>

#include "game/core/load_stream.h"

namespace tarn::areas {

// Reads one outline into the AreaOutline at outline (initialised empty by TableRecordInit), then
// computes its polygon circles. A block that does not fit what is left of the stream, whose polygon
// sizes do not add up to N, or whose ray edge index names no vertex (other than kNoRayEdge, a ray
// that met nothing) is refused: the outline is left with no arrays, one line is logged and the
// result is false.
bool OutlineRead(core::LoadStream& stream, uint32_t outline, uint8_t with_per_vertex_data);
// The same at the object directory's cursors, which it leaves behind what it read.
bool OutlineRead(uint32_t outline, uint8_t with_per_vertex_data);

// One circle per polygon: polygon 0's element the filler, every other one the circle around its
// planar bounding box {centre x, centre y, squared radius}.
void OutlinePolygonCircles(uint32_t outline);
void OutlinePolygonCircle(uint32_t outline, uint32_t polygon, uint32_t first_vertex);

}  // namespace tarn::areas
