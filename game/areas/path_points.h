// Path points (the waypoints of a route search and of the paths built from it), path steps (the
// agent's record of one step of a found path) and the agent's obstacle spheres, with the small
// routines that read and append points and the test of a straight move against the agent's
// obstacle spheres (AgentObstacle, area_agent.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::areas {

// PathPoint::kind. Kind 3 and any other value read as a plain point.
enum PathPointKind : uint32_t { kPathPlain = 0, kPathCorner = 1, kPathLink = 2, kPathPlainAlt = 3 };

inline constexpr uint32_t kPathCornerSamples = 4;

// A link point's view of the samples: it enters at sample 0, leaves at sample 1, and keeps the
// area it arrives in, the object at which the link is entered and the link's length where a
// corner keeps sample 2.
struct PathLinkSamples {
  math::Vec3 entry;
  math::Vec3 exit;
  orvix::be<uint32_t> target_area;  // TableRecord
  orvix::be<uint32_t> object;       // the game object at the entered end of the chain
  orvix::be<float> length;
  uint8_t unused36[12];
};
static_assert(offsetof(PathLinkSamples, target_area) == 24 && offsetof(PathLinkSamples, length) == 32);
static_assert(sizeof(PathLinkSamples) == 48);

union PathSamples {
  math::Vec3 at[kPathCornerSamples];  // a corner's samples; a plain point's position is sample 0
  PathLinkSamples link;
};
static_assert(sizeof(PathSamples) == 48);

// 32 words, copied by value; a plain point uses only kind, area and sample 0, a link only the
// first 44 bytes.
struct PathPoint {
  orvix::be<uint32_t> kind;  // PathPointKind
  orvix::be<uint32_t> area;  // TableRecord the point lies in (a link: the area it is entered from)
  PathSamples samples;
  math::Vec3 offsets[kPathCornerSamples];  // corner: each sample's planar offset from the vertex
  orvix::be<uint32_t> entry_index;         // corner: the sample through which the path arrives
  orvix::be<uint32_t> exit_index;          // corner: the sample through which it leaves
  orvix::be<uint32_t> vertex;              // corner: the outline vertex it turns around
  orvix::be<uint32_t> polygon;             // corner, extracted paths: the vertex's polygon, or 0xFFFF
  orvix::be<uint32_t> polygon_first;       // corner, extracted paths: that polygon's first vertex
  uint8_t pinned;                          // corner: run it to sample 3
  uint8_t padding125[3];
};
static_assert(offsetof(PathPoint, samples) == 8 && offsetof(PathPoint, offsets) == 56 &&
              offsetof(PathPoint, entry_index) == 104 && offsetof(PathPoint, exit_index) == 108 &&
              offsetof(PathPoint, vertex) == 112 && offsetof(PathPoint, polygon) == 116 &&
              offsetof(PathPoint, polygon_first) == 120 && offsetof(PathPoint, pinned) == 124);
static_assert(offsetof(PathPoint, samples) + offsetof(PathLinkSamples, target_area) == 32 &&
              offsetof(PathPoint, samples) + offsetof(PathLinkSamples, object) == 36 &&
              offsetof(PathPoint, samples) + offsetof(PathLinkSamples, length) == 40);
static_assert(sizeof(PathPoint) == 128);

// One step of a found path, in the agent's steps array (a core::ShortArray).
struct PathStep {
  orvix::be<uint32_t> kind;  // kPathPlain, kPathCorner or kPathLink
  math::Vec3 position;
  orvix::be<uint32_t> word16;
  orvix::be<uint32_t> object;  // corner: the area object whose outline holds the corner
  orvix::be<uint32_t> second;  // corner: cumulative outline vertex; link: corner entry; plain: a reference
  orvix::be<uint16_t> tag;     // compared between neighbouring steps
  uint8_t padding30[2];
};
static_assert(offsetof(PathStep, position) == 4 && offsetof(PathStep, object) == 20 &&
              offsetof(PathStep, second) == 24 && offsetof(PathStep, tag) == 28);
static_assert(sizeof(PathStep) == 32);

// Addresses of a point's entry and exit positions: sample 0, except a corner's entry and exit
// samples and a link's exit position. RouteNodePoint (route_node.h) is the exit position.
uint32_t PathPointEntryPosition(uint32_t point);
// The area a point leads into: a link's target area, else its area word.
uint32_t PathPointTargetArea(uint32_t point);
// Appends a copy of the 128-byte point at point to a core::ShortArray of points; false, nothing
// appended, when the array holds 0xFFFF points already or the heap cannot grow it.
bool PathPointArrayAppend(uint32_t array, uint32_t point);
// 1 when the straight move from a's exit position to b's crosses one of the obstacles of the agent
// whose obstacle list the search (a RouteSearch) names; an obstacle that holds a already is passed
// over.
uint8_t PathSegmentBlocked(uint32_t a, uint32_t search, uint32_t b);

}  // namespace tarn::areas
