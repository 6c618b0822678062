/*
 * Moves a point to a place just off the nearest edge of an area's outline. Both natives copy the
 * input point into the result first, so an early return after that answers it unchanged. They then
 * find an area and let one shared helper pick the nearest edge, the foot of the point on it and a
 * unit direction off it. One native steps a distance given by the caller and shortens the step
 * where the outline is crossed; the other steps a fixed offset.
 */
#include "game/natives/outline_offset_natives.h"

#include <cmath>

#include "bridge/guest_function.h"
#include "game/areas/table_record.h"
#include "game/core/guest_ref.h"
#include "game/math/outline_intersect.h"
#include "game/math/outline_nearest_edge.h"
#include "game/math/segment_distance.h"
#include "game/natives/agent_area_natives.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"
#include "game/natives/vec3_arithmetic_natives.h"
#include "game/objects/object_area.h"

namespace tarn::natives {

namespace {

using core::GuestRef;
using math::Vec3;

// The nearest edge of an area's outline to a point, its nearest point and the direction off it.
struct EdgeOffset {
  math::OutlineInfo info;
  math::NearestOutlineRecord nearest;
  Vec3 foot;
  float dx, dy;
};

// Vertices and vertex rays are both Vec3 arrays with the same indices, so one reader serves both.
Vec3 VertexAt(uint32_t array, uint32_t index) { return GuestRef<Vec3>(array + index * uint32_t(sizeof(Vec3))); }

// Steps A to C; false when the area has no polygons or rays, or the direction has no length.
bool NearestEdgeOffset(uint32_t area, const Vec3& p, uint32_t tag, EdgeOffset* e) {
  areas::TableRecordGetResolvedInfo(area, &e->info, 1);
  e->nearest = {0, kOutlineEdgeDistanceStart, 0, 0};
  // The rays are read below by the edge's vertex indices, so an outline without them must stop
  // here.
  if (e->info.contour_count == 0 || e->info.vertex_records == 0) return false;
  math::OutlineNearestEdgeUpdate(&e->info, &p, &e->nearest, tag);
  const uint32_t ia = e->nearest.edge_start, ib = e->nearest.edge_end;
  const Vec3 a = VertexAt(e->info.vertices, ia), b = VertexAt(e->info.vertices, ib);
  math::ClosestPointOnSegment(&e->foot, &p, &a, &b);
  const float fx = float(e->foot.x) - float(a.x), fy = float(e->foot.y) - float(a.y);
  const float ex = float(b.x) - float(a.x), ey = float(b.y) - float(a.y);
  // t is the foot's fraction of the way from a to b, in x and y only: with a = (0, 0), b = (4, 0)
  // and the foot at (1, 0) it is sqrt(1 / 16) = 0.25. An edge with no length in the plane divides
  // by zero, and the finite test at the end rejects the outcome.
  const float t = std::sqrt((fx * fx + fy * fy) / (ex * ex + ey * ey));
  const Vec3 da = VertexAt(e->info.vertex_records, ia), db = VertexAt(e->info.vertex_records, ib);
  const float x = float(da.x) + t * (float(db.x) - float(da.x));
  const float y = float(da.y) + t * (float(db.y) - float(da.y));
  // A blend of two rays is shorter than a unit: (1, 0) and (0, 1) at t = 0.5 give (0.5, 0.5),
  // which becomes about (0.707, 0.707). Opposite rays can cancel to (0, 0), which yields NaN and
  // so false.
  const float scale = std::sqrt(kOne / (x * x + y * y));
  e->dx = x * scale;
  e->dy = y * scale;
  return std::isfinite(e->dx) && std::isfinite(e->dy);
}

// Step Z: z held to the area record's own height range (a derived outline carries none).
float HeldHeight(uint32_t area, float z) {
  const areas::AreaOutline& o = GuestRef<areas::AreaOutline>(area);
  if (float(o.min_height) > z) return o.min_height;
  if (float(o.max_height) < z) return o.max_height;
  return z;
}

}  // namespace

void NativeOffsetFromNearestEdge(uint32_t result, uint32_t point, float d, uint32_t mask) {
  if (!Vec3Writable(result) || !Vec3Readable(point)) return;
  const Vec3 p = VecAt(point);
  // p is a copy, so result and point may be the same address.
  VecAt(result) = p;
  const uint32_t target = NativeFindNearArea(point, uint16_t(mask));
  // The search answers an object; its owner link gives the area, and the object itself goes on as
  // the edge search's tag.
  const uint32_t area = target != 0 ? objects::GetOwnerLinkChecked(target) : 0u;
  if (area == 0) return;
  EdgeOffset e;
  if (!NearestEdgeOffset(area, p, target, &e)) return;
  if (!(float(e.nearest.distance_sq) < std::sqrt(d))) return;
  const float fx = e.foot.x, fy = e.foot.y;
  // The test segment starts a little off the edge, so that it does not touch the edge it leaves.
  const Vec3 s1{fx + e.dx * kOutlineOffsetStart, fy + e.dy * kOutlineOffsetStart, e.foot.z};
  const Vec3 s2{fx + e.dx * d, fy + e.dy * d, e.foot.z};
  Vec3 crossing;
  Vec3 r = s2;
  if (math::OutlineSegmentIntersect(&e.info, &s1, &s2, &crossing, nullptr, nullptr) != 0) {
    // With s1.x = 0.01 and a crossing at x = 4.01 the result is x = 2.01, still on the near side
    // of the crossed edge.
    r.x = (float(crossing.x) + float(s1.x)) * kOutlineOffsetMidpoint;
    r.y = (float(crossing.y) + float(s1.y)) * kOutlineOffsetMidpoint;
  }
  // The foot's z served only the crossing test; the height answered follows the input point.
  r.z = HeldHeight(area, p.z);
  VecAt(result) = r;
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeOffsetFromNearestEdge);  // the mask stands in position 3

void NativeSnapToOutline(uint32_t result, uint32_t point, uint32_t object) {
  if (!Vec3Writable(result) || !Vec3Readable(point)) return;
  const Vec3 p = VecAt(point);
  VecAt(result) = p;
  const uint32_t area = objects::GetOwnerLinkChecked(object);
  if (!GuestReadable(area, sizeof(areas::TableRecord))) return;
  EdgeOffset e;
  if (!NearestEdgeOffset(area, p, object, &e)) return;
  // Unlike the native above, this step is not tested against the other edges.
  VecAt(result) = {float(e.foot.x) + e.dx * kAreaSnapOffset, float(e.foot.y) + e.dy * kAreaSnapOffset,
                   HeldHeight(area, p.z)};
}
TARN_GUEST_FUNCTION(NativeSnapToOutline);

}  // namespace tarn::natives
