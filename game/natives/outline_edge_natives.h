// The outline edge queries of scripts: the edge of an object's area that lies within a radius of a
// point, handed back as a record on the script value stack. Distances are planar. A search that
// finds nothing hands back a record whose first byte is 0 and whose other bytes are cleared.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::natives {

struct EdgeNearRecord {
  uint8_t found;
  uint8_t padding1[3];
  orvix::be<uint32_t> polygon_id;   // TableRecordIdOfIndex of the edge's polygon
  orvix::be<uint32_t> first_index;  // within its polygon
  math::Vec3 first_position;
  orvix::be<uint32_t> second_index;
  math::Vec3 second_position;
};
static_assert(offsetof(EdgeNearRecord, polygon_id) == 4 && offsetof(EdgeNearRecord, first_index) == 8 &&
              offsetof(EdgeNearRecord, first_position) == 12 && offsetof(EdgeNearRecord, second_index) == 24 &&
              offsetof(EdgeNearRecord, second_position) == 28);
static_assert(sizeof(EdgeNearRecord) == 40);

struct SegmentCrossingRecord {
  uint8_t crossed;
  uint8_t padding1[3];
  math::Vec3 crossing;              // the first crossing seen from the start
  orvix::be<uint32_t> polygon_id;   // of the crossed polygon
  orvix::be<uint32_t> first_index;  // within its polygon
  math::Vec3 first_position;
  orvix::be<uint32_t> second_index;
  math::Vec3 second_position;
  uint8_t flags;  // of the edge record built for the two vertices
  uint8_t padding53;
  orvix::be<uint16_t> edge_flags;
  orvix::be<uint32_t> words[3];  // the edge record's three words after its vertex position
};
static_assert(offsetof(SegmentCrossingRecord, crossing) == 4 && offsetof(SegmentCrossingRecord, polygon_id) == 16 &&
              offsetof(SegmentCrossingRecord, first_index) == 20 && offsetof(SegmentCrossingRecord, first_position) == 24 &&
              offsetof(SegmentCrossingRecord, second_index) == 36 &&
              offsetof(SegmentCrossingRecord, second_position) == 40 && offsetof(SegmentCrossingRecord, flags) == 52 &&
              offsetof(SegmentCrossingRecord, edge_flags) == 54 && offsetof(SegmentCrossingRecord, words) == 56);
static_assert(sizeof(SegmentCrossingRecord) == 68);

// Pushes the EdgeNearRecord of the edge of the object's area (with the polygons of its leaving
// occupants) that lies strictly within radius of *point (a radius that is not positive reaches
// nothing), and answers 40; 0 when the record does not
// fit on the value stack.
uint32_t NativeFindEdgeNear(uint32_t object, uint32_t point, float radius);

// Pushes the SegmentCrossingRecord of where the segment from *a to *b first crosses the outline of
// the object's area (the polygons of its leaving occupants passed through) and answers 68; 0 when
// the record does not fit on the value stack.
uint32_t NativeGetSegmentCrossing(uint32_t object, uint32_t a, uint32_t b);

// The squared distance that stands for no edge at all.
inline constexpr float kFlaggedEdgeFarDistance = 1.0e30f;

// The planar distance from *point to the nearest edge of a polygon object (a link table) that
// carries one of the mask's flags, edge i running from outline vertex i to i + 1 (the last back to
// vertex 0); mask 0 measures against every edge of the area's outline. The far distance itself for
// polygon object 0; its square root when no edge qualifies.
float NativeFlaggedEdgeDistance(uint32_t polygon_object, uint32_t point, uint16_t mask);

}  // namespace tarn::natives
