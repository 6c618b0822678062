/*
 * Keeps an agent's current area in step with its object's position and remembers how the last area
 * was left. An update first decides whether to search; a search tries the current area, records
 * the crossed edge if the point has left it, then looks through the object's attached areas. A
 * change goes through AreaAgentSetArea, which also moves the object between the areas' lists. The
 * saved previous area and exit edge later give the exit normal. last_position is written last,
 * because the exit test and left_position need the position of the update before.
 */
#include "game/areas/area_membership.h"

#include <cmath>

#include "game/areas/area_agent.h"
#include "game/areas/area_lookup.h"
#include "game/areas/area_object.h"
#include "game/areas/area_reach.h"
#include "game/areas/table_record.h"
#include "game/core/guest_ref.h"
#include "game/math/aabb.h"
#include "game/math/object_transform.h"
#include "game/math/outline_intersect.h"
#include "game/math/vec3.h"
#include "game/objects/game_object.h"
#include "game/objects/object_area.h"

namespace tarn::areas {

using core::GuestRef;
using objects::GameObject;
using orvix::be;

namespace {

// Whether p lies within the area object's box and its area record.
bool StillInside(uint32_t area_object, const math::Vec3& p) {
  const uint32_t box = AreaObjectChildBox(area_object);
  if (box == 0 || math::AabbContainsPoint(&GuestRef<math::Aabb>(box), &p) == 0) return false;
  const uint32_t record = objects::GetOwnerLink(area_object);
  return record != 0 && TableRecordContainsPoint(record, &p) != 0;
}

// Records where and through which edge the move from the last position to p crossed the outline
// of the area object's record; both stay as they were without a crossing.
void RecordExit(AreaAgent& a, uint32_t area_object, const math::Vec3& p) {
  const uint32_t record = objects::GetOwnerLink(area_object);
  if (record == 0) return;
  math::OutlineInfo info{};
  // The edge index found belongs to the forwarded outline, so AreaAgentExitNormal has to resolve
  // the record the same way.
  TableRecordGetInfo(ForwardOrSelf(record), &info, ChangeTable::kWith);
  const math::Vec3 last = a.last_position;
  math::Vec3 hit{};
  be<uint32_t> edge_start = 0, edge_end = 0;
  if (math::OutlineSegmentIntersect(&info, &last, &p, &hit, &edge_start, &edge_end) == 0) return;
  a.exit_point = hit;
  a.exit_edge = uint16_t(uint32_t(edge_start));
}

// The area the position p falls in after a search; the near area is noted on the way.
uint32_t SearchArea(uint32_t agent, uint32_t object, uint32_t current, const math::Vec3& p) {
  AreaAgent& a = GuestRef<AreaAgent>(agent);
  a.near_area = 0;
  // The current area wins while it still holds the point, so overlapping areas do not make the
  // agent switch back and forth.
  if (current != 0 && StillInside(current, p)) return current;
  if (current != 0) RecordExit(a, current, p);
  uint8_t near = 0;
  const uint32_t found = ObjectFindAreaAtPoint(agent, object, &p, &near);
  // A near hit does not count as standing in the area: it goes to near_area and the agent is
  // reported as outside.
  if (near == 0) return found;
  GuestRef<AreaAgent>(agent).near_area = found;
  return 0;
}

void WriteZero(uint32_t out) { GuestRef<math::Vec3>(out) = {kAgentZero, kAgentZero, kAgentZero}; }

}  // namespace

void AreaAgentUpdateArea(uint32_t agent, uint32_t object, float elapsed) {
  const GameObject& o = GuestRef<GameObject>(object);
  if (o.transform == 0) return;
  const math::Vec3 p = GuestRef<math::Vec3>(math::ObjectPositionPtr(object));
  AreaAgent& a = GuestRef<AreaAgent>(agent);
  const uint32_t current = a.current_area;
  bool search;
  // A requested re-evaluation outranks the rule below; the flag is cleared once the search has
  // run.
  if (a.parameter_word & kAgentReevaluate) {
    search = true;
  } else if (a.outline != 0 && a.obstacle_active == 1) {
    // An agent whose own outline is active keeps its area even while it moves.
    search = false;
  } else {
    const math::Vec3 last = a.last_position;
    // Without a current area the search runs on each update, moved or not.
    search = current == 0 || math::Vec3WithinTolerance(&p, &last, kAreaMoveTolerance) == 0;
  }
  uint32_t found = current;
  if (search) {
    found = SearchArea(agent, object, current, p);
    a.parameter_word = a.parameter_word & ~kAgentReevaluate;
  }
  if (found == current) {
    if (a.previous_area != 0 && found == 0) a.time_outside = a.time_outside + elapsed;
  } else {
    if (current != 0) {
      // The update that leaves the area already counts as time outside: with updates of 0.5 s the
      // time reads 0.5 now and 1.0 after the next one without an area.
      a.time_outside = elapsed;
      a.previous_area = current;
      a.left_position = a.last_position;
    }
    AreaAgentSetArea(agent, found, object);
  }
  GuestRef<AreaAgent>(agent).last_position = p;
}

void AreaAgentSetArea(uint32_t agent, uint32_t area, uint32_t object) {
  AreaAgent& a = GuestRef<AreaAgent>(agent);
  const uint32_t current = a.current_area;
  if (area == current) return;
  const uint32_t left = current != 0 ? objects::GetOwnerLink(current) : 0u;
  // The object leaves the old list before current_area changes and joins the new one after. An
  // area object without an area record has no list to update.
  if (left != 0) AreaTrackObject(left, object, 0);
  GuestRef<AreaAgent>(agent).current_area = area;
  const uint32_t entered = area != 0 ? objects::GetOwnerLink(area) : 0u;
  if (entered != 0) AreaTrackObject(entered, object, 1);
}

void AreaAgentExitNormal(uint32_t agent, uint32_t out) {
  const AreaAgent& a = GuestRef<AreaAgent>(agent);
  const uint32_t record = a.previous_area != 0 ? objects::GetOwnerLink(a.previous_area) : 0u;
  // A height-only exit leaves no edge; an edge past the outline or without length has no normal.
  const uint32_t e = a.exit_edge;
  if (record == 0 || e == kNoExitEdge) return WriteZero(out);
  const uint32_t outline = ForwardOrSelf(record);
  be<uint32_t> first = 0;
  const uint32_t polygon = FindCumulativeIndex(outline, e, &first);
  if (polygon == kNoPolygon) return WriteZero(out);
  const AreaOutline& o = GuestRef<AreaOutline>(outline);
  const uint32_t length = GuestRef<be<uint16_t>>(o.polygon_sizes.data + 2 * polygon);
  // The polygon's last vertex closes to its first: with first 4 and length 3, edge 5 runs from
  // vertex 5 to 6 and edge 6 from 6 back to 4.
  const uint32_t n = e >= first + length - 1 ? uint32_t(first) : e + 1;
  // The index was stored at the exit and the outline can be rebuilt since, so both ends are
  // checked before they are read.
  if (e >= o.vertices.count || n >= o.vertices.count) return WriteZero(out);
  const math::Vec3f from = math::Load(GuestRef<math::Vec3>(o.vertices.data + 12 * e));
  const math::Vec3f to = math::Load(GuestRef<math::Vec3>(o.vertices.data + 12 * n));
  const float dx = to.x - from.x, dy = to.y - from.y;
  const float length_sq = dx * dx + dy * dy;
  // The negated comparison also refuses a NaN length, and isfinite one that overflowed.
  if (!(length_sq > 0.0f) || !std::isfinite(length_sq)) return WriteZero(out);
  const float scale = std::sqrt(kExitNormalLengthSq / length_sq);
  // Turns the edge a quarter turn clockwise and scales it to length one: an edge of (3, 4) gives
  // (0.8, -0.6).
  GuestRef<math::Vec3>(out) = {dy * scale, -dx * scale, kAgentZero};
}

}  // namespace tarn::areas
