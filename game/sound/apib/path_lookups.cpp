#include "game/sound/apib/path_lookups.h"

#include "game/core/guest_ref.h"
#include <bit>
#include <cmath>

#include "bridge/guest_stack_frame.h"
#include "game/sound/ambient/geometry_routes.h"
#include "game/sound/ambient/geometry_stack.h"
#include "game/sound/ambient/outline_queries.h"
#include "game/sound/ambient/path_line_query.h"
#include "game/sound/ambient/path_measures.h"
#include "game/sound/ambient/path_region.h"
#include "game/sound/ambient/path_placement.h"
#include "game/sound/ambient/sound_source.h"
#include "game/sound/api_a/sound_heap.h"
#include "orvix/log.h"

namespace tarn::sound {

uint32_t PathLineCheck(uint32_t engine, uint32_t work) {
  const SoundProcEngine& e = core::GuestRef<SoundProcEngine>(engine);
  const uint32_t geometry = core::GuestRef<SoundSource>(work).geometry;
  if (geometry == 0 || e.listener_b.geometry == 0) {
    ORVIX_LOG_DEBUG(orvix::log::core(), "line check of source {:08X} without a geometry", work);
    return 0;
  }
  SoundWordArrayDeleteAll(work + uint32_t(offsetof(SoundSource, aux_objects)));
  if (geometry != uint32_t(e.listener_b.geometry)) return 1;
  return PathPlacementLineClear(work, engine + uint32_t(offsetof(SoundProcEngine, listener_b))) != 0 ? 0 : 1;
}

uint32_t SoundGeometryListed(uint32_t engine, uint32_t geometry) {
  if (geometry == 0) return 0;
  const SoundList& list = core::GuestRef<SoundProcEngine>(engine).geometries;
  for (uint32_t n = list.head; n != 0; n = core::GuestRef<SoundListNode>(n).next) {
    if (core::GuestRef<SoundListNode>(n).payload == geometry) return 1;
  }
  return 0;
}

int32_t PathEdgeFind(uint32_t engine, int32_t id, uint32_t region_out) {
  if (id == kPathNodeNoEdge) return kPathEdgeNotFound;
  const SoundList& list = core::GuestRef<SoundProcEngine>(engine).geometries;
  for (uint32_t n = list.head; n != 0; n = core::GuestRef<SoundListNode>(n).next) {
    const uint32_t region = core::GuestRef<SoundListNode>(n).payload;
    const PathRegion& r = core::GuestRef<PathRegion>(region);
    for (uint32_t i = 0; r.links != 0 && i < r.link_count; ++i) {
      if (core::GuestRef<SoundLink>(r.links + i * uint32_t(sizeof(SoundLink))).id != id) continue;
      if (region_out != 0) core::GuestRef<orvix::be<uint32_t>>(region_out) = region;
      return int32_t(i);
    }
  }
  return kPathEdgeNotFound;
}

namespace {

struct Leg {
  float length;
  bool in_sight;
};

// The way between two nodes inside the region: straight when in sight, else around its walls.
Leg LegIn(uint32_t region, uint32_t a, uint32_t b) {
  if (LineQueryIsClear(region, a, b) != 0) return {std::sqrt(SoundPointDistanceSquared(a, b)), true};
  bridge::GuestStackFrame frame;
  const uint32_t corners = frame.Allocate(sizeof(SoundWordArray));
  core::GuestRef<SoundWordArray>(corners) = SoundWordArray{0, 0, 0};
  const float length = SoundRouteLength(region, a, b, corners, 0, 0);
  SoundHeapFree(core::GuestRef<SoundWordArray>(corners).data);
  return {length, false};
}

}  // namespace

namespace {

uint32_t WordAt(const SoundWordArray& a, uint32_t i) { return core::GuestRef<orvix::be<uint32_t>>(a.data + 4 * i); }
uint32_t PortalNode(uint32_t portal) { return portal + uint32_t(offsetof(SoundPortal, placed.position)); }

// The route table's entry from one portal to another, or 0 outside the table or in a null row.
uint32_t TableEntry(const SoundProcEngine& e, uint32_t from, uint32_t to) {
  const uint32_t i = core::GuestRef<SoundPortal>(from).route_index, j = core::GuestRef<SoundPortal>(to).route_index;
  if (e.route_table == 0 || i >= e.route_table_count) return 0;
  const uint32_t row = core::GuestRef<orvix::be<uint32_t>>(e.route_table + 4 * i);
  if (row == 0 || j >= uint32_t(core::GuestRef<orvix::be<uint32_t>>(row - 4))) return 0;
  return row + j * uint32_t(sizeof(SoundWorkRecord));
}

void PushWord(uint32_t array, uint32_t value) {
  bridge::GuestStackFrame frame;
  const uint32_t word = frame.Allocate(4);
  core::GuestRef<orvix::be<uint32_t>>(word) = value;
  SoundWordArrayPush(array, word);
}

struct Pair {
  uint32_t from = 0, to = 0;
  float total = kSoundUnreached, in_sight = 0;
};

// The portals of the two geometries joined directly: the one with the shortest way.
Pair DirectPortal(uint32_t from, uint32_t to, uint32_t start, uint32_t end) {
  const SoundWordArray& portals = core::GuestRef<PathRegion>(from).portals;
  Pair best;
  for (uint32_t i = 0; portals.data != 0 && i < portals.count; ++i) {
    const uint32_t portal = WordAt(portals, i);
    const SoundPortal& p = core::GuestRef<SoundPortal>(portal);
    const uint32_t other = uint32_t(p.home) == from ? uint32_t(p.linked) : uint32_t(p.home);
    if (other != to) continue;
    const Leg in = LegIn(from, start, PortalNode(portal)), out = LegIn(to, PortalNode(portal), end);
    const float length = in.length + out.length;
    if (!(length < best.total)) continue;
    best = {portal, portal, length, (in.in_sight ? in.length : 0.0f) + (out.in_sight ? out.length : 0.0f)};
  }
  return best;
}

// Through the route table: the pair of a portal of the start's geometry and one of the end's
// whose legs and table cost are the least (the first of equal ones). A pair that meets only in
// the start's own geometry is passed by.
Pair TablePair(const SoundProcEngine& e, uint32_t from, uint32_t to, uint32_t start, uint32_t end) {
  const SoundWordArray& sa = core::GuestRef<PathRegion>(from).portals;
  const SoundWordArray& la = core::GuestRef<PathRegion>(to).portals;
  Pair best;
  for (uint32_t i = 0; sa.data != 0 && i < sa.count; ++i) {
    const uint32_t cs = WordAt(sa, i);
    const Leg in = LegIn(from, start, PortalNode(cs));
    for (uint32_t k = 0; la.data != 0 && k < la.count; ++k) {
      const uint32_t cl = WordAt(la, k);
      const uint32_t entry = TableEntry(e, cs, cl);
      if (entry == 0) continue;
      const float cost = std::bit_cast<float>(uint32_t(core::GuestRef<SoundWorkRecord>(entry).word0));
      const Leg out = LegIn(to, PortalNode(cl), end);
      const float total = (out.length + cost) + in.length;
      if (!(total < best.total)) continue;
      if (cs != cl && SoundPortalCommonGeometry(cs, cl) == from) continue;
      best = {cs, cl, total, cost + (in.in_sight ? in.length : 0.0f) + (out.in_sight ? out.length : 0.0f)};
    }
  }
  return best;
}

}  // namespace

uint32_t PathRouteFind(uint32_t engine, uint32_t start, uint32_t end, uint32_t route, uint32_t) {
  const uint32_t from = core::GuestRef<PathNode>(start).owner, to = core::GuestRef<PathNode>(end).owner;
  if (from == 0 || to == 0 || from == kPathNodePortalOwner || to == kPathNodePortalOwner) return 0;
  const SoundProcEngine& e = core::GuestRef<SoundProcEngine>(engine);
  // Without a built table only a portal that joins the two geometries is a route.
  const Pair best = e.route_table != 0 ? TablePair(e, from, to, start, end) : DirectPortal(from, to, start, end);
  if (best.from == 0 || !(best.total < kSoundUnreached)) return 0;
  SoundWorkRecord& r = core::GuestRef<SoundWorkRecord>(route);
  r.word0 = std::bit_cast<uint32_t>(best.in_sight);
  const uint32_t portals = route + uint32_t(offsetof(SoundWorkRecord, arrays[3]));
  const uint32_t hops = route + uint32_t(offsetof(SoundWorkRecord, arrays[2]));
  PushWord(portals, best.from);
  if (best.from == best.to) return 1;
  // The hops from portal to portal, each filed with its corners and the next portal's midpoint;
  // the first portal's own node leads them. At most one hop per portal: a table loaded wrong
  // cannot send the walk round a ring.
  PushWord(hops, best.from + uint32_t(offsetof(SoundPortal, midpoint)));
  uint32_t current = best.from;
  for (uint32_t steps = 0; current != best.to && steps < e.route_table_count; ++steps) {
    const uint32_t entry = TableEntry(e, current, best.to);
    const uint32_t next = entry == 0 ? 0 : uint32_t(core::GuestRef<SoundWorkRecord>(entry).word68);
    if (next == 0 || next == current) break;
    const uint32_t hop = TableEntry(e, current, next);
    if (hop != 0) SoundWordArrayAppend(hops, hop + uint32_t(offsetof(SoundWorkRecord, arrays[2])));
    PushWord(portals, next);
    current = next;
  }
  if (current != best.to) {
    PushWord(portals, best.to);
    PushWord(hops, best.to + uint32_t(offsetof(SoundPortal, midpoint)));
  }
  return 1;
}

}  // namespace tarn::sound
