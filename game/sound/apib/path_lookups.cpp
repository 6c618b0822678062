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

uint32_t PathRouteFind(uint32_t, uint32_t start, uint32_t end, uint32_t route, uint32_t) {
  const uint32_t from = core::GuestRef<PathNode>(start).owner, to = core::GuestRef<PathNode>(end).owner;
  if (from == 0 || to == 0 || from == kPathNodePortalOwner || to == kPathNodePortalOwner) return 0;
  const SoundWordArray& portals = core::GuestRef<PathRegion>(from).portals;
  uint32_t best = 0;
  float best_length = kSoundUnreached, best_cost = 0;
  for (uint32_t i = 0; portals.data != 0 && i < portals.count; ++i) {
    const uint32_t portal = core::GuestRef<orvix::be<uint32_t>>(portals.data + 4 * i);
    const SoundPortal& p = core::GuestRef<SoundPortal>(portal);
    const uint32_t other = uint32_t(p.home) == from ? uint32_t(p.linked) : uint32_t(p.home);
    if (other != to) continue;
    const uint32_t node = portal + uint32_t(offsetof(SoundPortal, placed.position));
    const Leg in = LegIn(from, start, node), out = LegIn(to, node, end);
    const float length = in.length + out.length;
    if (!(length < best_length)) continue;
    best = portal;
    best_length = length;
    best_cost = (in.in_sight ? in.length : 0.0f) + (out.in_sight ? out.length : 0.0f);
  }
  if (best == 0) return 0;
  SoundWorkRecord& r = core::GuestRef<SoundWorkRecord>(route);
  r.word0 = std::bit_cast<uint32_t>(best_cost);
  bridge::GuestStackFrame frame;
  const uint32_t word = frame.Allocate(4);
  core::GuestRef<orvix::be<uint32_t>>(word) = best;
  SoundWordArrayPush(route + uint32_t(offsetof(SoundWorkRecord, arrays[3])), word);
  return 1;
}

}  // namespace tarn::sound
