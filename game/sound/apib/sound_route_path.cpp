/*
 * Turns a found route into a list of point addresses running from the source to the listener, and
 * works out where the way passes through the last portals. SoundRoutePathBuild first lays the
 * points out in order, since SoundPortalCrossing needs a crossing's neighbours in the path before
 * it can place it. The last leg is then checked once against the walls of the listener's geometry.
 * The path holds addresses and not copies, so writing a place moves a point that is already in the
 * path.
 */
#include "game/sound/apib/sound_route_path.h"

#include <cstddef>
#include <vector>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/ambient/geometry_routes.h"
#include "game/sound/ambient/geometry_stack.h"
#include "game/sound/ambient/outline_queries.h"
#include "game/sound/ambient/path_class_tables.h"
#include "game/sound/ambient/path_constants.h"
#include "game/sound/ambient/path_measures.h"
#include "game/sound/ambient/path_node.h"
#include "game/sound/ambient/sound_containers.h"
#include "game/sound/ambient/sound_source.h"
#include "game/sound/apib/path_node_equals.h"
#include "game/sound/apib/sound_placed_upkeep.h"

namespace tarn::sound {

namespace {

using core::GuestRef;
using orvix::be;

uint32_t WordAt(uint32_t array, uint32_t i) {
  return GuestRef<be<uint32_t>>(GuestRef<SoundWordArray>(array).data + 4 * i);
}
void SetWordAt(uint32_t array, uint32_t i, uint32_t value) {
  GuestRef<be<uint32_t>>(GuestRef<SoundWordArray>(array).data + 4 * i) = value;
}
// An array without storage counts as empty whatever its count word says, so loops bounded by this
// do not read through address 0.
uint32_t Count(uint32_t array) {
  const SoundWordArray& a = GuestRef<SoundWordArray>(array);
  return a.data == 0 ? 0 : uint32_t(a.count);
}
uint32_t RecordArray(uint32_t record, uint32_t i) {
  return record + uint32_t(offsetof(SoundWorkRecord, arrays)) + i * uint32_t(sizeof(SoundWordArray));
}
// Positions of the word arrays inside a SoundWorkRecord, as RecordArray indexes them.
constexpr uint32_t kListenerCorners = 0, kSourceCorners = 1, kHopCorners = 2, kPortals = 3;
constexpr uint32_t kNotFound = 0xFFFFFFFFu;

// Compares addresses, not coordinates: two nodes at the same spot are different entries. The first
// match wins.
uint32_t IndexOf(uint32_t array, uint32_t value) {
  for (uint32_t i = 0; i < Count(array); ++i) {
    if (WordAt(array, i) == value) return i;
  }
  return kNotFound;
}

// A value equal to kPathZero counts as the positive side, so there are two sides and no third
// answer for a point on the line.
float Sign(float value) { return value < kPathZero ? -1.0f : 1.0f; }

// The side of p against the line from e1 through the segment's direction.
float SideOf(uint32_t opening, uint32_t e1, uint32_t p) {
  bridge::GuestStackFrame frame;
  const uint32_t to_p = frame.Allocate(sizeof(PathSegment));
  GuestRef<PathSegment>(to_p) = PathSegment{e1, p};
  return Sign(PathSegmentCross(opening, to_p));
}

// 1 when every collected meeting point is the leg's end itself.
bool OnlyMeetsAtEnd(uint32_t points, uint32_t end) {
  for (uint32_t i = 0; i < Count(points); ++i) {
    if (PathNodeEquals(WordAt(points, i), end) == 0) return false;
  }
  return true;
}

// Once: the leg from the last crossing to the next point goes around the listener geometry's
// walls when it meets one short of its end. The inserted corners are the geometry's own records.
void RefineLastLeg(uint32_t geometry, uint32_t path, uint32_t place_a) {
  // The leg needs a point after place_a; a path cut short by a failed push is left alone.
  const uint32_t at = IndexOf(path, place_a);
  if (geometry == 0 || at == kNotFound || at + 1 >= Count(path)) return;
  const uint32_t next = WordAt(path, at + 1);
  SoundWordArrayScratch points;
  SoundRouteBlocked(geometry, next, place_a, points.address());
  if (Count(points.address()) == 0 || OnlyMeetsAtEnd(points.address(), next)) {
    SoundWordArrayDeleteAll(points.address());
    return;
  }
  // The meeting points are cleared out before the same array takes the corners of the way around.
  SoundWordArrayDeleteAll(points.address());
  SoundRouteLength(geometry, place_a, next, points.address(), 0, 0);
  // Without corners the path stays as it is. With them they go in right after the crossing: S, c,
  // A, L with at = 2 and corners p, q becomes S, c, A, p, q, L.
  if (Count(points.address()) != 0) {
    SoundWordArrayScratch rebuilt;
    for (uint32_t i = 0; i <= at; ++i) SoundWordArrayPushValue(rebuilt.address(), WordAt(path, i));
    SoundWordArrayAppend(rebuilt.address(), points.address());
    for (uint32_t i = at + 1; i < Count(path); ++i) SoundWordArrayPushValue(rebuilt.address(), WordAt(path, i));
    SoundWordArrayAssign(path, rebuilt.address());
  }
  // Not DeleteAll as above: these records belong to the geometry, and the path now refers to them.
  points.Empty();
}

}  // namespace

// Compares the sides of before and after to choose a straight or a mirrored way. With an opening
// from (0,0) to (0,4), before (-2,1) and after (2,3) meet it at (0,2). With after at (-2,3) both
// are on one side, so before is mirrored to (2,1) and the way again meets the opening at (0,2).
void SoundPortalCrossing(uint32_t, uint32_t portal, uint32_t place, uint32_t before, uint32_t after) {
  const uint32_t e1 = portal + uint32_t(offsetof(SoundPortal, first_end));
  const uint32_t e2 = portal + uint32_t(offsetof(SoundPortal, second_end));
  bridge::GuestStackFrame frame;
  const uint32_t opening = frame.Allocate(sizeof(PathSegment));
  const uint32_t way = frame.Allocate(sizeof(PathSegment));
  GuestRef<PathSegment>(opening) = PathSegment{e1, e2};
  uint32_t on_both;
  if (SideOf(opening, e1, before) != SideOf(opening, e1, after)) {
    PathCallAssign(place, e1);
    GuestRef<PathSegment>(way) = PathSegment{before, after};
    on_both = PathSegmentIntersectionPoint(way, opening, place);
  } else {
    // Both on one side: towards the mirror image of before, the way a reflection goes.
    const uint32_t mirror = frame.Allocate(sizeof(PathNode));
    PathNodeCtor(mirror);
    SoundPointReflect(before, opening, mirror);
    GuestRef<PathSegment>(way) = PathSegment{mirror, after};
    on_both = PathSegmentIntersectionPoint(way, opening, place);
  }
  if (on_both == 0) {
    // Squared distances are enough to compare; at equal distance the second end is taken.
    PathCallAssign(place, SoundPointDistanceSquared(e1, place) < SoundPointDistanceSquared(e2, place) ? e1 : e2);
  }
  // Written last, so it holds whichever branch filled place, even after an assignment from one of
  // the opening's ends.
  GuestRef<PathNode>(place).owner = kPathNodePortalOwner;
}

void SoundRoutePathBuild(uint32_t engine, uint32_t source, uint32_t length_out, uint32_t path, uint32_t place_a,
                         uint32_t route, uint32_t place_b) {
  const SoundWorkRecord& r = GuestRef<SoundWorkRecord>(route);
  // Written before the portal check: a route without portals still gives its cost, with an empty
  // path.
  GuestRef<be<uint32_t>>(length_out) = uint32_t(r.word0);
  GuestRef<SoundWordArray>(path).count = 0;
  const uint32_t portals = RecordArray(route, kPortals);
  const uint32_t n = Count(portals);
  if (n == 0) return;
  const uint32_t listener = engine + uint32_t(offsetof(SoundProcEngine, listener_b));
  SoundWordArrayPushValue(path, source + uint32_t(offsetof(SoundPlaced, position)));
  SoundWordArrayAppend(path, RecordArray(route, kSourceCorners));
  SoundWordArrayAppend(path, RecordArray(route, kHopCorners));
  // place_a goes in before its coordinates are known; they are computed once both neighbours are
  // in the path.
  SoundWordArrayPushValue(path, place_a);
  const uint32_t listener_corners = RecordArray(route, kListenerCorners);
  // Read from the back, because the path runs towards the listener.
  for (uint32_t i = Count(listener_corners); i-- > 0;) SoundWordArrayPushValue(path, WordAt(listener_corners, i));
  SoundWordArrayPushValue(path, listener + uint32_t(offsetof(SoundPlaced, position)));
  const uint32_t last = WordAt(portals, n - 1);
  GuestRef<SoundSource>(source).path_word_b = last;
  const uint32_t a = IndexOf(path, place_a);
  if (a == kNotFound || a == 0 || a + 1 >= Count(path)) return;  // a push without storage
  SoundPortalCrossing(engine, last, place_a, WordAt(path, a - 1), WordAt(path, a + 1));
  if (place_b != 0 && n >= 2) {
    const uint32_t second = WordAt(portals, n - 2);
    const uint32_t record = second + uint32_t(offsetof(SoundPortal, midpoint));
    // The second-to-last portal is found by the address of its midpoint record among the points.
    // If that is not there, place_b stays unwritten.
    const uint32_t k = IndexOf(path, record);
    if (k != kNotFound && k != 0 && k + 1 < Count(path)) {
      PathNode& b = GuestRef<PathNode>(place_b);
      b.x = kPathZero;
      b.y = kPathZero;
      b.owner = kPathNodePortalOwner;
      b.owner_object = uint32_t(GuestRef<PathNode>(record).owner_object);
      // The entry is exchanged rather than the midpoint moved, so the portal's own record keeps
      // its position.
      SetWordAt(path, k, place_b);
      // Comes after the first crossing because the next point may be place_a itself: in source,
      // midpoint, place_a, listener, k is 1 and k + 1 is the crossing just placed.
      SoundPortalCrossing(engine, second, place_b, WordAt(path, k - 1), WordAt(path, k + 1));
    }
  }
  RefineLastLeg(GuestRef<SoundProcEngine>(engine).listener_b.geometry, path, place_a);
}

}  // namespace tarn::sound
