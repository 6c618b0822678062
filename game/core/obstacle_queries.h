// The avoidance queries over the obstacle map (obstacle_map.h), in the ground plane: push a circle
// out of the first obstacle it overlaps, and route a segment swept by a circle around every
// obstacle in its way. Both work on the map of ObstacleMapInstance and refresh its tree first; they
// run on a guest thread. An obstacle (or a query radius) with a NaN in it overlaps nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::core {

// The detour query's input; the caller fills every field.
struct DetourSegment {
  orvix::be<float> ax, ay;
  orvix::be<float> radius;
  orvix::be<float> bx, by;
  orvix::be<float> dx, dy;  // B − A, not normalised
  orvix::be<float> nx, ny;  // left unit normal (−dy, dx) / |D|
  orvix::be<float> offset;  // −(nx·ax + ny·ay): n·p + offset is the signed distance from the line
};
static_assert(offsetof(DetourSegment, bx) == 12 && offsetof(DetourSegment, offset) == 36);
static_assert(sizeof(DetourSegment) == 40);

struct DetourHit {
  orvix::be<float> t;          // the obstacle centre's position along D
  orvix::be<uint32_t> circle;  // its ObstacleCircle
};
static_assert(sizeof(DetourHit) == 8);

struct DetourPoint {
  orvix::be<float> x, y;
};
static_assert(sizeof(DetourPoint) == 8);

// The circle {x, y, radius} at circle moves out of the first obstacle it overlaps by more than
// nothing; its radius is never written.
void ObstacleMapPushOut(uint32_t circle);
// Fills the vector of DetourPoints at out (count reset first): four points per obstacle in the
// way, in the order of their t, with A first and B last when with_ends is set and any obstacle is
// in the way. A segment of zero (or not finite) length produces no point.
void ObstacleMapDetour(uint32_t segment, uint32_t out, uint32_t with_ends);
// Appends the four points around the obstacle at circle, whose centre lies at t along the segment.
// Nothing is appended when the segment has no length or the combined radius is not positive.
void ObstacleDetourEmit(uint32_t circle, float t, uint32_t segment, uint32_t out);
// Stable ascending bubble sort of a vector of 8-byte {float key, u32 value} pairs.
void FloatKeyPairSort(uint32_t vector);

}  // namespace tarn::core
