/*
 * Finds the path of a source that has no clear direct one and turns finished paths into the point
 * the listener should hear them from. SoundSourcePropagate chooses by the two geometries: the same
 * one, two stacked ones, or a search through portals that can yield a best and an alternative
 * route. The results go into the source's path_a and path_b arrays with their lengths.
 * SoundSourcePathsResolve runs afterwards, since it reads those arrays and lengths to fill each
 * path's pair, float and route list.
 */
#include "game/sound/ambient/sound_propagation_dispatch.h"

#include <bit>
#include <cstddef>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/core/guest_view.h"
#include "game/sound/ambient/geometry_stack.h"
#include "game/sound/ambient/path_constants.h"
#include "game/sound/ambient/path_measures.h"
#include "game/sound/ambient/path_query.h"
#include "game/sound/ambient/path_region.h"
#include "game/sound/ambient/route_height.h"
#include "game/sound/ambient/sound_containers.h"
#include "game/sound/ambient/sound_source.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/apib/sound_propagation.h"
#include "game/sound/apib/sound_route_find.h"
#include "game/sound/apib/sound_route_path.h"
#include "orvix/console/memory_routines.h"

namespace tarn::sound {

namespace {

using core::GuestRef;
using orvix::be;

constexpr uint32_t kPropagationChannel = 8;

uint32_t Field(uint32_t record, size_t offset) { return record + uint32_t(offset); }
uint32_t Position(uint32_t placed) { return Field(placed, offsetof(SoundPlaced, position)); }
uint32_t ListenerB(uint32_t engine) { return Field(engine, offsetof(SoundProcEngine, listener_b)); }

// Makes no range check; the caller keeps i below the count.
uint32_t WordAt(const SoundWordArray& a, uint32_t i) { return GuestRef<be<uint32_t>>(a.data + 4 * i); }
// An array without storage counts as empty whatever its count word says, so loops bounded by this
// never read through a null address.
uint32_t Count(const SoundWordArray& a) { return a.data == 0 ? 0 : uint32_t(a.count); }
uint32_t Count(uint32_t array) { return Count(GuestRef<SoundWordArray>(array)); }

// Frees the route list's nodes; one already empty (most paths cross no link) is left as it is.
void RouteListClear(uint32_t list) {
  const SoundList& l = GuestRef<SoundList>(list);
  if (l.head == 0 && l.tail == 0 && l.count == 0) return;
  SoundListFreeAll(list);
}

bool Listed(uint32_t list, uint32_t value) {
  for (uint32_t n = GuestRef<SoundList>(list).head; n != 0; n = GuestRef<SoundListNode>(n).next) {
    if (GuestRef<SoundListNode>(n).payload == value) return true;
  }
  return false;
}

// The height of the path's image from the crossing of its last portal on.
float ImageHeight(uint32_t engine, uint32_t source, uint32_t path, uint32_t place) {
  const SoundSource& s = GuestRef<SoundSource>(source);
  // Starts as the node count, which stands if the place is not on the path. In a path of source,
  // place and listener the place is node 1, so the index becomes 2, the node after it.
  uint32_t index = Count(path);
  for (uint32_t i = 0; i < Count(path); ++i) {
    if (WordAt(GuestRef<SoundWordArray>(path), i) == place) index = i + 1;
  }
  return SoundRouteHeight(engine, s.path_word_b, path, index, s.height, s.path_length_a);
}

// A scratch place on the way through a portal: a point on no geometry's floor.
uint32_t PlaceFor(uint32_t source, size_t offset, uint32_t route) {
  const uint32_t place = Field(source, offset);
  const SoundWordArray& portals = GuestRef<SoundWorkRecord>(route).arrays[3];
  GuestRef<PathNode>(place).owner = kPathNodePortalOwner;
  // The last portal of the route becomes the place's owner object, or 0 for a route without
  // portals.
  GuestRef<PathNode>(place).owner_object = Count(Field(route, offsetof(SoundWorkRecord, arrays[3]))) != 0
                                               ? WordAt(portals, portals.count - 1)
                                               : 0;
  return place;
}

// The first word holds the bits of a float. A record still zeroed would pass the comparison with
// 0, so it is the portal count that rejects a route never filled in.
bool Usable(uint32_t route) {
  const SoundWorkRecord& r = GuestRef<SoundWorkRecord>(route);
  return Count(Field(route, offsetof(SoundWorkRecord, arrays[3]))) != 0 &&
         std::bit_cast<float>(uint32_t(r.word0)) < kSoundUnreached;
}

void PairSet(const core::GuestView& guest, uint32_t pair, float x, float y) {
  guest.At<be<uint32_t>>(pair) = std::bit_cast<uint32_t>(x);
  guest.At<be<uint32_t>>(pair + 4) = std::bit_cast<uint32_t>(y);
}

// The point at the path's length from the listener towards the corner.
void ApparentPoint(const PathNode& q, const PathNode& x, float length, float d2, float& px, float& py) {
  // The scale is the path length over the straight distance, so the point lies in the corner's
  // direction but as far away as the path is long. With the listener at (0, 0), a corner at (3, 4)
  // and a length of 10, d2 is 25, the scale 2 and the point (6, 8). d2 must not be 0.
  const float scale = SoundRoot((length * length) / d2);
  px = float(q.x) + (float(x.x) - float(q.x)) * scale;
  py = float(q.y) + (float(x.y) - float(q.y)) * scale;
}

// The direct path of a source that no route through portals reaches.
void PathUnrouted(uint32_t engine, uint32_t source) {
  SoundSlotFlagSettle(kPropagationChannel);
  SoundSource& s = GuestRef<SoundSource>(source);
  const uint32_t path_a = Field(source, offsetof(SoundSource, path_a));
  s.path_a.count = 0;
  SoundWordArrayPushValue(path_a, Position(source));
  SoundWordArrayPushValue(path_a, Position(ListenerB(engine)));
  s.path_length_a = SoundPointDistance(Position(source), Position(ListenerB(engine)));
}

}  // namespace

void SoundSourcePropagate(uint32_t engine, uint32_t source) {
  SoundSource& s = GuestRef<SoundSource>(source);
  const uint32_t gs = s.geometry;
  const uint32_t gl = GuestRef<SoundProcEngine>(engine).listener_b.geometry;
  // Without a geometry at either end this returns before the counts are cleared, so the paths stay
  // as they were.
  if (gs == 0 || gl == 0) {
    SoundSlotFlagSettle(kPropagationChannel);
    return;
  }
  s.output_level = kPathZero;
  s.path_a.count = 0;
  s.path_b.count = 0;
  if (gs == gl) {
    // Being stacked takes both regions' own words and the pair test; the words are read first, so
    // the call is made only when both are set.
    SoundSourcePropagateSame(engine, source);
  } else if (GuestRef<PathRegion>(gs).stacked != 0 && GuestRef<PathRegion>(gl).stacked != 0 &&
             SoundGeometryStacked(gl, gs) != 0) {
    SoundSourcePropagateStacked(engine, source);
  } else {
    SoundSourcePropagateRouted(engine, source);
  }
}

void SoundSourcePropagateRouted(uint32_t engine, uint32_t source) {
  SoundSource& s = GuestRef<SoundSource>(source);
  // Set before any search, so the second path counts as unreached on every way out that builds no
  // alternative.
  s.path_length_b = kSoundUnreached;
  // A search that can find nothing takes no records: the common case of a room of its own.
  if (!SoundRouteEndsHavePortals(source, ListenerB(engine))) {
    PathUnrouted(engine, source);
    return;
  }
  bridge::GuestStackFrame frame;
  // Both come zeroed from the frame.
  const uint32_t best = frame.Allocate(sizeof(SoundWorkRecord));
  const uint32_t alternative = frame.Allocate(sizeof(SoundWorkRecord));
  const uint32_t path_a = Field(source, offsetof(SoundSource, path_a));
  const uint32_t path_b = Field(source, offsetof(SoundSource, path_b));
  if (SoundRouteFind(engine, source, ListenerB(engine), best, alternative) == 0) {
    PathUnrouted(engine, source);
  } else {
    // The place is prepared before the build, which takes its address for use on the path; the
    // height is worked out after it, because it looks for that address among the path's nodes.
    const uint32_t place1 = PlaceFor(source, offsetof(SoundSource, place1), best);
    const uint32_t place2 = Field(source, offsetof(SoundSource, place2));
    SoundRoutePathBuild(engine, source, Field(source, offsetof(SoundSource, path_length_a)), path_a, place1, best,
                        place2);
    s.route_height_a = ImageHeight(engine, source, path_a, place1);
    // An alternative that was refused, or never found, has no portals to build along.
    if (float(s.placed.range) != kSoundUnreached && Usable(alternative)) {
      const uint32_t place3 = PlaceFor(source, offsetof(SoundSource, place3), alternative);
      SoundRoutePathBuild(engine, source, Field(source, offsetof(SoundSource, path_length_b)), path_b, place3,
                          alternative, 0);
      s.route_height_b = ImageHeight(engine, source, path_b, place3);
      const float a = s.path_length_a, b = s.path_length_b;
      // The level stays at zero until the first path is longer than the second by more than the
      // threshold ratio. From there it rises in a straight line with a / b, starting at 0, so
      // there is no jump at the threshold.
      if (b * kSoundRouteRatioThreshold < a) s.output_level = kSoundRouteLevelSlope * (a / b - kSoundRouteRatioThreshold);
    }
  }
  // Both records are destroyed whether or not a route was found; the early return above comes
  // before they exist.
  SoundWorkRecordDestroy(best);
  SoundWorkRecordDestroy(alternative);
}

void SoundSourcePathsResolve(uint32_t engine, uint32_t source) {
  const uint32_t geometry = GuestRef<SoundSource>(source).geometry;
  const uint32_t position = Position(source);
  SoundSourcePathResolve(engine, source, geometry, Field(source, offsetof(SoundSource, path_a)),
                         Field(source, offsetof(SoundSource, path_length_a)), position,
                         Field(source, offsetof(SoundSource, route_list_a)), Field(source, offsetof(SoundSource, pair_a)),
                         Field(source, offsetof(SoundSource, path_float_a)));
  // An empty second path is resolved too: its pair becomes the source's own position, its float
  // zero and its route list empty, so nothing of an earlier path remains.
  SoundSourcePathResolve(engine, source, geometry, Field(source, offsetof(SoundSource, path_b)),
                         Field(source, offsetof(SoundSource, path_length_b)), position,
                         Field(source, offsetof(SoundSource, route_list_b)), Field(source, offsetof(SoundSource, pair_b)),
                         Field(source, offsetof(SoundSource, path_float_b)));
}

void SoundSourcePathResolve(uint32_t engine, uint32_t source, uint32_t geometry, uint32_t path, uint32_t path_length,
                            uint32_t position, uint32_t route_list, uint32_t pair, uint32_t path_float) {
  // Emptied before any return, so links crossed by the previous path do not linger.
  RouteListClear(route_list);
  // The path's records through one view: guest memory's base read once, not at every node.
  const core::GuestView guest;
  const SoundWordArray& p = guest.At<SoundWordArray>(path);
  const uint32_t n = Count(p);
  const PathNode& own = guest.At<PathNode>(position);
  // With no corner between the ends, the sound comes from the source's own point. Fewer than two
  // nodes make no line, so no links are looked for.
  if (n < 3) {
    PairSet(guest, pair, own.x, own.y);
    guest.At<be<float>>(path_float) = kPathZero;
    if (n < 2) return;
    const SoundListener& listener = guest.At<SoundListener>(ListenerB(engine));
    const uint32_t gl = listener.geometry;
    const bool in_range = SoundNodeDistanceSquared(listener.placed.position, own) <=
                          float(guest.At<SoundSource>(source).placed.range);
    if (gl == 0) return;
    // In range and in different geometries, the links are tested only when the source has a
    // geometry and both are stacked. A source without one leaves here with an empty list, while
    // one out of range goes on to the test.
    if (gl != geometry && in_range &&
        (geometry == 0 || guest.At<PathRegion>(gl).stacked == 0 || guest.At<PathRegion>(geometry).stacked == 0)) {
      SoundSlotFlagSettle(kPropagationChannel);
      return;
    }
    const PathRegion& r = guest.At<PathRegion>(gl);
    // A geometry without links has none to cross: no scratch line for it.
    if (r.links == 0 || r.link_count == 0) return;
    bridge::GuestStackFrame frame;
    const uint32_t line = frame.Allocate(sizeof(PathSegment));
    // The segment holds the addresses of the two end nodes. Below, a link's address is passed in
    // the same role, so a SoundLink has to begin with the layout of a PathSegment.
    GuestRef<PathSegment>(line) = PathSegment{WordAt(p, 0), WordAt(p, 1)};
    for (uint32_t i = 0; i < r.link_count; ++i) {
      const uint32_t link = r.links + i * uint32_t(sizeof(SoundLink));
      if (PathSegmentsIntersect(link, line) != 0 && !Listed(route_list, link)) SoundListAppendB(route_list, link);
    }
    return;
  }
  guest.At<be<float>>(path_float) = PathEvaluate(engine, path, route_list);
  const auto node = [&](uint32_t i) -> const PathNode& {
    return guest.At<PathNode>(guest.At<be<uint32_t>>(p.data + 4 * i));
  };
  const PathNode& qn = node(n - 1);
  const float length = guest.At<be<float>>(path_length);
  // Corners at the listener's own point give no direction.
  uint32_t xi = n - 1;
  // Walks back from the listener's end to the nearest node that lies apart from it. If all
  // coincide, the last test fails at 0 and the decrement still wraps: for three nodes xi runs 2,
  // 1, 0, 4294967295. The check below catches that and leaves the pair unchanged.
  while (xi-- > 0 && SoundNodeDistanceSquared(node(xi), qn) == kPathZero) {
  }
  if (xi >= n) return;
  const PathNode& xn = node(xi);
  const float d2 = SoundNodeDistanceSquared(xn, qn);
  float px, py;
  ApparentPoint(qn, xn, length, d2, px, py);
  // A corner very close to the listener would swing the direction with every small step, so the
  // node before it is mixed in. The weight w grows with d2: the nearer the corner, the more the
  // farther node decides. xi must be above 0 for that node to exist.
  if (d2 < kSoundShortLegSquared && xi > 0) {
    const PathNode& yn = node(xi - 1);
    const float e2 = SoundNodeDistanceSquared(yn, qn);
    // A farther node at the listener's own point would mean a division by zero, so the first point
    // is kept alone.
    if (e2 != kPathZero) {
      float yx, yy;
      ApparentPoint(qn, yn, length, e2, yx, yy);
      const float w = d2 * kSoundShortLegWeight;
      px = w * px + (kPathUnit - w) * yx;
      py = w * py + (kPathUnit - w) * yy;
    }
  }
  PairSet(guest, pair, px, py);
}

}  // namespace tarn::sound
