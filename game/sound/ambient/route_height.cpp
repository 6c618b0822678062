/*
 * Unrolls a route's corners into one horizontal distance and tests the line from source to
 * listener against the portal's opening, upright at distance zero. SoundRouteWalk sums the length
 * and finds the meeting point or the opening's nearer end, and SoundRouteHeight turns that into a
 * height. The scratch nodes live in guest stack frames because the geometry calls take addresses.
 */
#include "game/sound/ambient/route_height.h"

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/ambient/geometry_stack.h"
#include "game/sound/ambient/path_constants.h"
#include "game/sound/ambient/path_measures.h"
#include "game/sound/ambient/path_node.h"
#include "game/sound/ambient/sound_containers.h"
#include "game/sound/ambient/sound_source.h"

namespace tarn::sound {

namespace {

using core::GuestRef;
using orvix::be;

// The segment holds the addresses of its end nodes, not copies, so both nodes must live as long as
// it does.
uint32_t SegmentOf(bridge::GuestStackFrame& frame, uint32_t a, uint32_t b) {
  const auto segment = frame.Local<PathSegment>();
  segment->a = a;
  segment->b = b;
  return segment.address();
}

uint32_t NodeAt(bridge::GuestStackFrame& frame, float x, float y) {
  const uint32_t node = frame.Allocate(sizeof(PathNode));
  PathNodeCtorXY(node, x, y);
  return node;
}

}  // namespace

uint32_t SoundRouteWalk(uint32_t engine, uint32_t start, uint32_t corners, uint32_t index, uint32_t, uint32_t,
                        uint32_t out_position, uint32_t out_length, float height, float distance) {
  // Written before the early return, so the caller gets zero there and not a stale length.
  GuestRef<be<float>>(out_length) = kPathZero;
  const SoundPortal& portal = GuestRef<SoundPortal>(start);
  bridge::GuestStackFrame frame;
  const uint32_t low = NodeAt(frame, kPathZero, portal.value1);
  const uint32_t high = NodeAt(frame, kPathZero, portal.value2);
  const uint32_t opening = SegmentOf(frame, low, high);
  const SoundWordArray& path = GuestRef<SoundWordArray>(corners);
  if (index >= path.count) return 0;
  const uint32_t previous = frame.Allocate(sizeof(PathNode));
  PathNodeCtor(previous);
  PathNodeAssign(previous, start + uint32_t(offsetof(SoundPlaced, position)));
  float length = kPathZero;
  for (uint32_t i = index; i < path.count; ++i) {
    const uint32_t corner = GuestRef<be<uint32_t>>(path.data + 4 * i);
    length += SoundPointDistance(previous, corner);
    PathNodeAssign(previous, corner);
  }
  GuestRef<be<float>>(out_length) = length;
  const float listener_level = GuestRef<SoundProcEngine>(engine).listener_b.level;
  // With length 10 and distance 15 the source stands at -5, beyond the opening at 0, and the
  // listener at 10.
  const uint32_t sight =
      SegmentOf(frame, NodeAt(frame, length - distance, height), NodeAt(frame, length, listener_level));
  if (PathSegmentIntersectionPoint(opening, sight, out_position) != 0) return 1;
  // This relies on the point the intersection call leaves in out_position when it answers 0; a tie
  // picks low.
  const uint32_t nearer =
      SoundPointDistanceSquared(low, out_position) <= SoundPointDistanceSquared(high, out_position) ? low : high;
  PathNodeAssign(out_position, nearer);
  return 0;
}

float SoundRouteHeight(uint32_t engine, uint32_t start, uint32_t corners, uint32_t index, float height,
                       float distance) {
  // The walk would also answer 0 here but leave edge unset, so this case must be settled first.
  if (index >= GuestRef<SoundWordArray>(corners).count) return height;
  bridge::GuestStackFrame frame;
  const uint32_t edge = frame.Allocate(sizeof(PathNode));
  PathNodeCtor(edge);
  const auto length = frame.Local<be<float>>();
  if (SoundRouteWalk(engine, start, corners, index, 0, 0, edge, length.address(), height, distance) != 0) {
    return height;
  }
  const float level = GuestRef<SoundProcEngine>(engine).listener_b.level;
  const float y = GuestRef<PathNode>(edge).y;
  const float t = *length;
  // A zero length cannot be divided by, so a constant stands in for the ratio.
  if (t == kPathZero) return level + (y - level) * kPathUnit;
  // Level 2, edge height 4, length 10 and distance 15 give 2 + 1.5 * 2 = 5.
  return level + (distance / t) * (y - level);
}

}  // namespace tarn::sound
