/*
 * Answers spatial questions about the current world's areas by walking its area list once per
 * query. ForEachAreaObject reads the list, ForEachQualifyingArea adds the flag and mask test, and
 * the query's own lambda ends the walk by returning true. Point queries go through AreaHolds, edge
 * queries through NearestAreaEdge and then EdgeNormalAt, and the vertex query gathers indices in a
 * scratch vector that AppendVertexRecords turns into records. Edge and vertex data are read
 * through ForwardOrSelf, while heights and tags come from the area's own record.
 */
#include "game/app/area_queries.h"

#include <algorithm>
#include <cmath>

#include "bridge/guest_stack_frame.h"
#include "game/app/grow_vector.h"
#include "game/app/world_list_entries.h"
#include "game/app/world_record.h"
#include "game/areas/area_object.h"
#include "game/areas/record_geometry.h"
#include "game/areas/table_record.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/math/aabb.h"
#include "game/math/object_transform.h"
#include "game/math/outline_intersect.h"
#include "game/math/outline_nearest_edge.h"
#include "game/math/segment_distance.h"
#include "game/core/vectors.h"
#include "game/objects/game_object.h"
#include "game/objects/object_area.h"

namespace tarn::app {

using areas::AreaObject;
using areas::TableRecord;
using core::GuestRef;
using math::Vec3;
using math::Vec3f;
using orvix::be;

namespace {

constexpr uint32_t kAreaList = offsetof(WorldRecord, area_list);

// Both link bits are judged before the mask, and an object passes on one shared bit: query_mask
// 0x06 passes for mask 0x02. A mask of 0 shares no bit with anything, so such a query finds no
// area.
bool Qualifies(uint32_t object, uint16_t mask) {
  const AreaObject& o = GuestRef<AreaObject>(object);
  const uint8_t flags = o.link_flags;
  if (!(flags & areas::AreaLinkBits::kLinked) || (flags & areas::AreaLinkBits::kExcluded)) return false;
  return (o.query_mask & mask) != 0;
}

// visit(object) for every untagged, non-null area object of the current world's area list, in
// order, until it returns true.
template <typename Visit>
void ForEachAreaObject(Visit&& visit) {
  const uint32_t world = *kCurrentWorld;
  if (world == 0) return;
  const uint32_t list = world + kAreaList;
  // Taken once before the walk, whereas the data address is read again for each entry, so a
  // visitor must not shorten the list.
  const uint32_t count = WorldListReadableCount(list);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t object = GuestRef<be<uint32_t>>(GuestRef<WorldListRecord>(list).data + i * kWordEntry);
    // Tagged entries are not plain object addresses and must be dropped before a visitor uses the
    // word as one.
    if (object == 0 || (object & kWorldListTag)) continue;
    if (visit(object)) return;
  }
}

template <typename Visit>
void ForEachQualifyingArea(uint16_t mask, Visit&& visit) {
  // An object that does not qualify yields false here, which also means "go on", so visit's own
  // true is what ends the walk early.
  ForEachAreaObject([&](uint32_t object) { return Qualifies(object, mask) && visit(object); });
}

using AreaTest = uint32_t (*)(uint32_t record, const Vec3* point);

// The checks of the point queries: a child object, the point inside its box, then the area test on
// the area record.
bool AreaHolds(uint32_t object, const Vec3* point, AreaTest test) {
  const uint32_t box = areas::AreaObjectChildBox(object);
  // The box test comes before the area test, so a point outside the box is turned away without
  // looking at the outlines.
  if (box == 0 || math::AabbContainsPoint(&GuestRef<math::Aabb>(box), point) == 0) return false;
  const uint32_t record = objects::GetOwnerLink(object);
  return record != 0 && test(record, point) != 0;
}

// Of two areas that both hold a point, the candidate is the inner one when its child's position
// lies inside the best one's first outline.
bool LiesInside(uint32_t candidate, uint32_t best) {
  const uint32_t child = areas::AreaObjectChild(candidate);
  if (GuestRef<objects::GameObject>(child).transform == 0) return false;
  const Vec3& position = GuestRef<Vec3>(math::ObjectPositionPtr(child));
  return areas::TableRecordContainsPointOuter(objects::GetOwnerLink(best), &position) != 0;
}

// Goes through the whole list once, keeping the innermost holder so far. With a large area L and a
// small one S inside it, the order L, S replaces L by S, and the order S, L keeps S because L's
// position is not inside S. Where neither lies inside the other, the earlier one in the list
// stays.
uint32_t FindInnermost(const Vec3* point, uint16_t mask, AreaTest test) {
  uint32_t best = 0;
  ForEachQualifyingArea(mask, [&](uint32_t object) {
    if (!AreaHolds(object, point, test)) return false;
    // The nesting test uses the first outline whichever test was passed in; test decides just
    // whether the point is held.
    if (best == 0 || LiesInside(object, best)) best = object;
    return false;
  });
  return best;
}

}  // namespace

uint32_t AreaObjectFindAtPoint(uint32_t, uint32_t point, uint16_t mask, uint8_t whole_area) {
  const Vec3* p = &GuestRef<Vec3>(point);
  if (whole_area == 0) return FindInnermost(p, mask, areas::TableRecordContainsPointOuter);
  uint32_t found = 0;
  ForEachQualifyingArea(mask, [&](uint32_t object) {
    if (AreaHolds(object, p, areas::TableRecordContainsPoint)) found = object;
    // Ends the walk at the first hit, so list order decides between overlapping areas in this
    // mode.
    return found != 0;
  });
  return found;
}

uint32_t AreaObjectFindInnermost(uint32_t, uint32_t point, uint16_t mask) {
  return FindInnermost(&GuestRef<Vec3>(point), mask, areas::TableRecordContainsPoint);
}

namespace {

Vec3f VertexOf(const math::OutlineInfo& info, uint32_t index) {
  return math::Load(GuestRef<Vec3>(info.vertices + index * uint32_t(sizeof(Vec3))));
}
// Uses the same index as VertexOf on a second array that runs parallel to the vertices. The array
// may be absent, so vertex_records must be checked for 0 first, as EdgeNormalAt does.
Vec3f RayOf(const math::OutlineInfo& info, uint32_t index) {
  return math::Load(GuestRef<Vec3>(info.vertex_records + index * uint32_t(sizeof(Vec3))));
}

// The planar unit normal of the edge a → b at q, blended from the vertices' normals by the
// fraction of the edge at q; false when the outline has no normals or they cancel out there.
bool EdgeNormalAt(const math::OutlineInfo& info, const math::NearestOutlineRecord& edge, const Vec3f& q,
                  float* nx, float* ny) {
  // On a false return nx and ny are left unwritten, so a caller must not read them then.
  if (info.vertex_records == 0) return false;
  const uint32_t ia = edge.edge_start, ib = edge.edge_end;
  const Vec3f a = VertexOf(info, ia), b = VertexOf(info, ib);
  const Vec3f na = RayOf(info, ia), nb = RayOf(info, ib);
  const float qx = q.x - a.x, qy = q.y - a.y, ex = b.x - a.x, ey = b.y - a.y;
  // The fraction is the planar distance from a to q over the edge's length. With a = (0, 0), b =
  // (4, 0) and q = (1, 0) it is sqrt(1 / 16) = 0.25, so normals (0, 1) and (1, 0) blend to (0.25,
  // 0.75) before scaling to length 1.
  const float s = std::sqrt((qx * qx + qy * qy) / (ex * ex + ey * ey));
  const float x = na.x + s * (nb.x - na.x), y = na.y + s * (nb.y - na.y);
  const float length = std::sqrt(x * x + y * y);
  // Written as a negated comparison so that NaN fails too: an edge of zero length in the plane
  // gives 0 / 0 above and ends here.
  if (!(length > 0.0f) || !std::isfinite(length)) return false;
  *nx = x / length;
  *ny = y / length;
  return true;
}

// The edge nearest to query over the qualifying areas that have polygons; its id is the area
// object, 0 when none qualified.
math::NearestOutlineRecord NearestAreaEdge(const Vec3& query, uint16_t mask) {
  // One record is carried through all the areas, so an edge has to beat the best of the areas
  // before it. The start distance is large enough for ordinary edges to replace it, and id 0
  // remains when none does.
  math::NearestOutlineRecord nearest{0, kAreaEdgeSearchStart, 0, 0};
  ForEachQualifyingArea(mask, [&](uint32_t object) {
    const uint32_t record = objects::GetOwnerLink(object);
    if (record == 0) return false;
    math::OutlineInfo info;
    // The edge indices stored in nearest refer to the vertices of this info. Whoever reads them
    // back must ask with the same ForwardOrSelf and kWithout.
    areas::TableRecordGetInfo(areas::ForwardOrSelf(record), &info, areas::ChangeTable::kWithout);
    if (info.contour_count != 0) math::OutlineNearestEdgeUpdate(&info, &query, &nearest, object);
    return false;
  });
  return nearest;
}

// z held to the area record's own height range, whichever outline its polygons come from.
float ClampToHeights(uint32_t record, float z) {
  // A z between the bounds passes unchanged; with a range of 0 to 5, a z of 7 becomes 5 and a z of
  // -1 becomes 0.
  const areas::AreaOutline& heights = GuestRef<areas::AreaOutline>(record);
  return z < float(heights.min_height) ? float(heights.min_height)
         : z > float(heights.max_height) ? float(heights.max_height)
                                         : z;
}

}  // namespace

uint32_t WorldAreaQuery(uint32_t, uint32_t point, uint32_t out, uint16_t mask, float distance) {
  // A copy, since out may name the same address as point and the height is still needed when out
  // is written.
  const Vec3 query = GuestRef<Vec3>(point);
  const math::NearestOutlineRecord nearest = NearestAreaEdge(query, mask);
  const uint32_t best = nearest.id;
  if (out == 0 || best == 0) return best;

  const uint32_t record = objects::GetOwnerLink(best);
  math::OutlineInfo info;
  // Fetched again for the winning area in the same form as during the search, so that edge_start
  // and edge_end pick the same vertices.
  areas::TableRecordGetInfo(areas::ForwardOrSelf(record), &info, areas::ChangeTable::kWithout);
  Vec3 foot;
  const Vec3 a = GuestRef<Vec3>(info.vertices + nearest.edge_start * uint32_t(sizeof(Vec3)));
  const Vec3 b = GuestRef<Vec3>(info.vertices + nearest.edge_end * uint32_t(sizeof(Vec3)));
  math::ClosestPointOnSegment(&foot, &query, &a, &b);
  const Vec3f on_line = math::Load(foot);
  float nx = 0.0f, ny = 0.0f;
  // Without a normal there is no direction to move in, so the edge's point is written as it is,
  // with its own height and no clamping.
  if (!EdgeNormalAt(info, nearest, on_line, &nx, &ny)) {
    GuestRef<Vec3>(out) = foot;
    return best;
  }
  // From an edge point (10, 4) with normal (0, 1), a distance of 2 gives (10, 6). A negative
  // distance moves to the other side of the edge.
  GuestRef<Vec3>(out) = {on_line.x + distance * nx, on_line.y + distance * ny, ClampToHeights(record, query.z)};
  return best;
}

uint32_t AreaNearestEdge(uint32_t, uint32_t point, uint32_t out, uint16_t mask, uint32_t, uint32_t on_edge,
                         float push) {
  const Vec3 query = GuestRef<Vec3>(point);
  const math::NearestOutlineRecord nearest = NearestAreaEdge(query, mask);
  // Set before the early returns, so they all report 1, also when no area was found; the one path
  // that clears it is the completed push at the end.
  if (on_edge != 0) GuestRef<uint8_t>(on_edge) = 1;
  const uint32_t best = nearest.id;
  if (out == 0 || best == 0) return best;

  const uint32_t record = objects::GetOwnerLink(best);
  math::OutlineInfo info;
  areas::TableRecordGetInfo(areas::ForwardOrSelf(record), &info, areas::ChangeTable::kWithout);
  // Refers straight to the caller's output, so the edge's point written through it is the result
  // of both later early returns. The copy in query keeps the input height if out and point are the
  // same address.
  Vec3& q = GuestRef<Vec3>(out);
  const Vec3 a = GuestRef<Vec3>(info.vertices + nearest.edge_start * uint32_t(sizeof(Vec3)));
  const Vec3 b = GuestRef<Vec3>(info.vertices + nearest.edge_end * uint32_t(sizeof(Vec3)));
  math::ClosestPointOnSegment(&q, &query, &a, &b);
  const Vec3f on_line = math::Load(q);
  float nx, ny;
  if (!EdgeNormalAt(info, nearest, on_line, &nx, &ny)) return best;

  // The test starts a little off the edge so that the edge being left does not count as crossed.
  // With the edge point at x = 10, nx = 1 and a push of 0.5, the segment runs from x = 10.01 to
  // 10.5.
  const Vec3 from{on_line.x + kAreaEdgeTestOffset * nx, on_line.y + kAreaEdgeTestOffset * ny, on_line.z};
  const Vec3 to{on_line.x + push * nx, on_line.y + push * ny, on_line.z};
  // Overwrites info with the form that takes the change entries in. The edge's indices belong to
  // the earlier form, so they must not be used after this.
  areas::TableRecordGetInfo(areas::ForwardOrSelf(record), &info, areas::ChangeTable::kWith);
  Vec3 crossing;
  if (math::OutlineSegmentIntersect(&info, &from, &to, &crossing, nullptr, nullptr) != 0) return best;

  q.x = float(to.x);
  q.y = float(to.y);
  q.z = ClampToHeights(record, query.z);
  if (on_edge != 0) GuestRef<uint8_t>(on_edge) = 0;
  return best;
}

namespace {

// The capacity that holds need records: twice the capacity (need from empty), doubled until it
// does, 0xFFFFFFFF where doubling leaves 32 bits.
uint32_t GrownVertexCapacity(uint32_t capacity, uint32_t need) {
  // Kept in 64 bits so that doubling cannot wrap. A capacity of 8 with a need of 9 gives 16, an
  // empty vector with a need of 1 gives 1, and 0x80000000 doubles past 32 bits and is held to
  // 0xFFFFFFFF.
  uint64_t grown = capacity == 0 ? need : uint64_t(capacity) * 2;
  while (grown < need) grown *= 2;
  return grown == 0 || grown > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(grown);
}

// The outline tag of polygon k of the record: the polygon itself among the record's own polygons,
// else the object of the occupant entry that added it (0 past the entries).
uint32_t OutlineTag(uint32_t record, uint32_t k) {
  const TableRecord& r = GuestRef<TableRecord>(record);
  const uint32_t own = r.object_count;
  if (k < own) return k;
  // Polygons past the record's own follow the order of its change entries: with 3 own polygons, k
  // = 4 reads entry 1.
  const uint32_t d = k - own;
  const areas::AreaVector& entries = r.change_entries;
  if (entries.data == 0 || d >= std::min<uint32_t>(entries.count, entries.capacity)) return 0;
  return GuestRef<areas::AreaChangeEntry>(entries.data + d * uint32_t(sizeof(areas::AreaChangeEntry))).object;
}

// Appends the area's vertices that the scratch indices name; false when the vector cannot grow.
bool AppendVertexRecords(uint32_t object, uint32_t record, uint32_t scratch, uint32_t vector) {
  const uint32_t outline = areas::ForwardOrSelf(record);
  const areas::AreaOutline& o = GuestRef<areas::AreaOutline>(outline);
  const areas::IndexVector& indices = GuestRef<areas::IndexVector>(scratch);
  areas::AreaVector& v = GuestRef<areas::AreaVector>(vector);
  for (uint32_t i = 0; i < indices.count; ++i) {
    const uint32_t vertex = GuestRef<be<uint16_t>>(indices.data + 2 * i);
    be<uint32_t> first;
    // Gives the polygon that the vertex falls in and, through first, the index where that polygon
    // starts.
    const uint32_t k = areas::FindCumulativeIndex(outline, vertex, &first);
    if (k == areas::kNoPolygon) {
      ORVIX_LOG_WARN(WorldLog(), "area {:#010x}: vertex {} lies in no outline of {:#010x}", object, vertex, outline);
      continue;
    }
    const uint32_t count = v.count;
    // count + 1 would wrap to 0 and pass the capacity test below.
    if (count == 0xFFFFFFFFu) return false;
    if (count + 1 > v.capacity &&
        !core::Vector24SetCapacity(vector, GrownVertexCapacity(v.capacity, count + 1))) {
      return false;
    }
    AreaVertexRecord& out = GuestRef<AreaVertexRecord>(v.data + count * uint32_t(sizeof(AreaVertexRecord)));
    out.area_object = object;
    // Polygon 0 is tagged 0 without a lookup; in a record with no polygons of its own, OutlineTag
    // would return its first entry's object instead.
    out.outline_tag = k == 0 ? 0 : OutlineTag(record, k);
    // Turns the index over the whole area into one within its polygon: vertex 13 of a polygon that
    // starts at 10 becomes 3.
    out.vertex = vertex - first;
    const Vec3& p = GuestRef<Vec3>(o.vertices.data + vertex * uint32_t(sizeof(Vec3)));
    out.x = float(p.x);
    out.y = float(p.y);
    out.z = float(p.z);
    // Raised after the record is filled, so the count covers finished records at each exit.
    v.count = count + 1;
  }
  return true;
}

}  // namespace

void AreaVerticesInRadius(uint32_t, uint32_t circle, uint32_t vector, uint16_t mask) {
  bridge::GuestStackFrame frame;
  const bridge::GuestLocal<areas::IndexVector> scratch = frame.Local<areas::IndexVector>();
  const math::Sphere* c = &GuestRef<math::Sphere>(circle);
  ForEachQualifyingArea(mask, [&](uint32_t object) {
    // The scratch vector is emptied but keeps its storage, which serves the next area and is freed
    // once after the walk.
    scratch->count = 0;
    const uint32_t record = objects::GetOwnerLink(object);
    if (record == 0) return false;
    const bool complete = areas::TableRecordVerticesInSphere(record, c, scratch.address());
    if (!AppendVertexRecords(object, record, scratch.address(), vector)) return true;
    // An incomplete gathering ends the walk, but after the vertices it did collect have been
    // appended.
    return !complete;
  });
  if (scratch->data != 0) core::HeapFreeLocked(scratch->data);
}

uint32_t AreaObjectsMatchingFlags(uint32_t, uint16_t mask_1, uint16_t value_1, uint16_t mask_2, uint16_t value_2,
                                  uint16_t mask_3, uint16_t value_3) {
  uint32_t result = 0;
  ForEachAreaObject([&](uint32_t object) {
    // Tests the link bit itself instead of going through Qualifies, because excluded objects
    // belong in this list and no query mask applies.
    if (!(GuestRef<AreaObject>(object).link_flags & areas::AreaLinkBits::kLinked)) return false;
    const uint32_t record = objects::GetOwnerLink(object);
    if (record == 0) return false;
    const uint16_t f = GuestRef<TableRecord>(record).area_id;
    // Rejected when all three pairs fail. Flags 0x13 match mask 0x0F with value 0x03. A pair of
    // mask 0 and value 0 matches all flags, while a value with a bit outside its mask, such as
    // mask 0 and value 1, matches none.
    if ((f & mask_1) != value_1 && (f & mask_2) != value_2 && (f & mask_3) != value_3) return false;
    // The list is made at the first match, so a query without matches allocates nothing and
    // returns 0.
    if (result == 0) {
      {
        // The inner block ends the lock's scope right after the allocation, before the logging and
        // the push.
        core::HeapLockScope lock;
        result = core::HeapNew(sizeof(WorldListRecord));
      }
      if (result == 0) {
        ORVIX_LOG_WARN(WorldLog(), "no room for the list of areas that match the flags");
        return true;
      }
      WorldListMakeEmpty(GuestRef<WorldListRecord>(result));
    }
    GrowVectorPush(result, object);
    return false;
  });
  return result;
}

}  // namespace tarn::app
