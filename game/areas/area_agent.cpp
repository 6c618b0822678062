/*
 * Fills a raw block as an agent, loads its parameters, takes it apart again and lets the collector
 * follow what it holds. The agent owns its outline, vectors, steps and route search, while the
 * area objects it names are only references. The route status is a cached reading of the search,
 * so setup and release compute it again after their last change to the search. Release leaves the
 * block itself to its caller.
 */
#include "game/areas/area_agent.h"

#include <algorithm>
#include <bit>

#include "game/areas/area_gc.h"
#include "game/areas/area_links.h"
#include "game/areas/area_reach.h"
#include "game/areas/area_vectors.h"
#include "game/areas/path_points.h"
#include "game/areas/path_request_queue.h"
#include "game/areas/route_node.h"
#include "game/areas/route_search.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/math/curves/curve_arrays.h"
#include "game/objects/object_area.h"

namespace tarn::areas {

namespace {

using core::GcRelocateField;
using core::GuestRef;

AreaAgent& Agent(uint32_t agent) { return GuestRef<AreaAgent>(agent); }
AreaVector& Detours(uint32_t agent) { return GuestRef<AreaVector>(AgentDetours(agent)); }

void SetZero(math::Vec3& v) { v = {kAgentZero, kAgentZero, kAgentZero}; }

// Elements a vector's storage holds and counts both.
uint32_t Held(const AreaVector& v) { return std::min<uint32_t>(v.count, v.capacity); }
// The collector's array walks stop at this bound, so a count above the capacity cannot lead them
// past the storage: count 9 with capacity 6 gives 6.
uint32_t Held(const core::ShortArray& a) { return std::min<uint32_t>(a.count, a.capacity); }

void GcRelocateSteps(core::ShortArray& steps) {
  if (GcRelocateField(steps.data) < core::kGcPlainNumberLimit) return;
  for (uint32_t i = 0; i < Held(steps); ++i) {
    PathStep& s = GuestRef<PathStep>(steps.data + i * uint32_t(sizeof(PathStep)));
    GcRelocateField(s.object);
    // Only in these two kinds is second followed as a reference. A corner step keeps a vertex
    // number there, which must not be changed as an address would be.
    if (s.kind == kPathPlain || s.kind == kPathLink) GcRelocateField(s.second);
  }
}

void GcRelocateWords(AreaVector& v) {
  if (GcRelocateField(v.data) < core::kGcPlainNumberLimit) return;
  for (uint32_t i = 0; i < Held(v); ++i) GcRelocateField(GuestRef<orvix::be<uint32_t>>(v.data + 4 * i));
}

}  // namespace

// Meant for a block that owns nothing yet: outline, vectors, steps and search are overwritten
// without being freed.
void AreaAgentInit(uint32_t agent) {
  Detours(agent) = {};
  AreaAgent& a = Agent(agent);
  a.route_changed = 1;
  // Example: 0x80000005 in the default word becomes 0x80FFFFFF in both words, so a pending request
  // survives while the lower bits start afresh.
  const uint32_t word = (uint32_t(a.parameter_word_default) & kAgentReevaluate) | kAgentParameterWordStart;
  a.parameter_word_default = word;
  a.parameter_word = word;
  a.parameter_float = kAgentZero;
  a.parameter_float_default = kAgentZero;
  a.parameter_byte = 0;
  a.parameter_byte_default = 0;
  a.parameter_half = kAgentAnyAreaKind;
  a.outline = 0;
  a.outline_failed = 0;
  a.obstacle_active = 0;
  a.areas = {};
  a.current_area = 0;
  SetZero(a.last_position);
  a.near_area = 0;
  a.previous_area = 0;
  SetZero(a.left_position);
  a.time_outside = kAgentZero;
  SetZero(a.exit_point);
  a.exit_edge = kNoExitEdge;
  a.search_steps = 1;
  a.creation_byte = 0;
  a.reference_p = 0;
  a.reference_q = 0;
  a.search_value = kAgentSearchValueStart;
  a.search_radius = kAgentZero;
  a.search = 0;
  a.steps = {};
  a.route_status = AreaAgentRouteStatus(agent);
}

uint32_t AreaAgentCreate() {
  uint32_t agent = 0;
  {
    core::HeapLockScope lock;
    agent = core::HeapNew(sizeof(AreaAgent));
  }
  if (agent != 0) AreaAgentInit(agent);
  return agent;
}

std::optional<AgentParams> AgentParamsRead(core::LoadStream& s) {
  AgentParams p;
  p.word = s.U32();
  p.scalar_bits = s.U32();
  if (p.word & kAgentReevaluate) s.Id();
  // The float's sign bit serves as a presence flag: 0xBF800000 means that mask and flags follow
  // and, once the reader of the value has masked the bit off, that the value is 1.0.
  p.with_kind = (p.scalar_bits & kAgentReevaluate) != 0;
  if (p.with_kind) {
    p.kind_mask = s.U16();
    p.flags = uint8_t(s.U16());  // the first byte of the little-endian half
  }
  if (!s.ok()) return std::nullopt;
  return p;
}

bool AreaAgentReadParams(uint32_t agent) {
  core::LoadStream s = core::LoadStream::Open();
  const std::optional<AgentParams> p = AgentParamsRead(s);
  // A missing id leaves the bytes after the words unread: what follows them is no longer in step.
  if (!p && s.bytes_left() != 0) s.End("agent parameters whose id the block does not hold");
  s.Commit();
  if (!p) return false;
  AreaAgent& a = Agent(agent);
  // Masking bit 31 out of both words also drops a re-evaluation request the agent held before the
  // load.
  a.parameter_word_default = p->word & kAgentParameterBits;
  a.parameter_word = p->word & kAgentParameterBits;
  const float scalar = std::bit_cast<float>(p->scalar_bits & kAgentParameterBits);
  a.parameter_float_default = scalar;
  a.parameter_float = scalar;
  if (p->with_kind) {
    a.parameter_half = p->kind_mask != 0 ? p->kind_mask : kAgentAnyAreaKind;
    a.parameter_byte = p->flags;
    a.parameter_byte_default = p->flags;
  }
  return true;
}

void AreaAgentRelease(uint32_t agent, uint32_t object) {
  if (agent == 0) return;
  // Out of the areas first: their change entries name the outline and the object.
  AreaAgentSetActive(agent, object, 0, 0, 0);
  AreaAgent& a = Agent(agent);
  if (a.current_area != 0) {
    // An owner link of 0 means there is no area whose tracking has to end; the reference is then
    // just cleared.
    if (const uint32_t area = objects::GetOwnerLink(a.current_area); area != 0) AreaTrackObject(area, object, 0);
    a.current_area = 0;
  }
  a.previous_area = 0;
  a.reference_p = 0;
  a.reference_q = 0;
  math::ShortArrayFree(agent + uint32_t(offsetof(AreaAgent, steps)));
  PathRequestQueueDropAgent(agent);
  AreaAgentDropRoute(agent);
  a.route_status = AreaAgentRouteStatus(agent);
  if (a.outline != 0) {
    OutlineDestroy(a.outline);
    a.outline = 0;
    a.obstacle_active = 0;
    a.outline_failed = 0;
  }
  U32VectorFree(agent + uint32_t(offsetof(AreaAgent, areas)));
  U32VectorFree(AgentDetours(agent));
}

// The cached route_status is not refreshed here, so a caller that keeps the agent has to do it.
// The counter is reset even when there is no search.
void AreaAgentDropRoute(uint32_t agent) {
  AreaAgent& a = Agent(agent);
  a.search_step_count = 0;
  if (a.search == 0) return;
  // The array headers lie inside the search block, so their storage has to go before the block
  // does.
  math::ShortArrayFree(a.search + uint32_t(offsetof(RouteSearch, nodes)));
  math::ShortArrayFree(a.search + uint32_t(offsetof(RouteSearch, open_list)));
  core::HeapFreeLocked(a.search);
  a.search = 0;
}

// A found node outranks the rest. Without one the search still runs while the open list has
// entries or a node is pending: an empty list with pending node 7 is kRouteSearching, an empty
// list with none is kRouteNone.
RouteStatus AreaAgentRouteStatus(uint32_t agent) {
  const uint32_t search = Agent(agent).search;
  if (search == 0) return kRouteNone;
  const RouteSearch& s = GuestRef<RouteSearch>(search);
  if (s.found_node != kNoRouteNode) return kRouteFound;
  if (s.open_list.count != 0) return kRouteSearching;
  if (s.pending_node == kNoRouteNode) return kRouteNone;
  return kRouteSearching;
}

void AreaAgentGcMark(uint32_t agent) {
  // An agent already visited returns at once, so its fields are not relocated a second time.
  if (!core::GcVisitObject(agent)) return;
  AreaAgent& a = Agent(agent);
  // Area objects are marked by the object code; the agent only follows their moves.
  for (orvix::be<uint32_t>* reference : {&a.current_area, &a.near_area, &a.previous_area, &a.reference_p, &a.reference_q}) {
    GcRelocateField(*reference);
  }
  if (GcRelocateField(a.search) >= core::kGcPlainNumberLimit) RouteSearchCollect(a.search);
  GcRelocateSteps(a.steps);
  GcRelocateWords(a.areas);
  // Only the storage pointer needs to follow a move; the circles are made of floats and hold no
  // references.
  GcRelocateField(Detours(agent).data);
  if (GcRelocateField(a.outline) >= core::kGcPlainNumberLimit && core::GcVisitObject(a.outline)) {
    TableRecordGcRelocate(a.outline);
  }
}

}  // namespace tarn::areas
