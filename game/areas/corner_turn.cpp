/*
 * A turn is four samples around a vertex: 0 and 3 stand square to the two edges, 2 lies along the
 * vertex ray, and 1 is derived from 0 and 2. Building fills all four and then links the turn to
 * its predecessor, which picks the entry and exit indices on both. Orienting may afterwards
 * exchange the two ends. Clipping works on the chosen entry and exit positions, so it needs a turn
 * that has already been linked.
 */
#include "game/areas/corner_turn.h"

#include <cmath>
#include <utility>

#include "game/areas/path_points.h"
#include "game/areas/route_node.h"
#include "game/areas/route_search.h"
#include "game/areas/table_record.h"
#include "game/core/guest_ref.h"
#include "game/math/outline_intersect.h"

namespace tarn::areas {

using core::GuestRef;

namespace {

// Numerator of the reciprocal lengths: sqrt(kUnit / |v|²) is 1 / |v|.
constexpr float kUnit = 1.0f;

// Vertex i of an outline's vertex or ray array, or null past the array.
const math::Vec3* OutlineElement(const AreaVector& array, uint32_t i) {
  if (array.data == 0 || i >= array.count) return nullptr;
  return &GuestRef<math::Vec3>(array.data + i * uint32_t(sizeof(math::Vec3)));
}

// Areas are resolved through ForwardOrSelf at each lookup, because a turn stores the area it was
// given and not the outline source.
const math::Vec3* SourceVertex(uint32_t area, uint32_t i) {
  return OutlineElement(GuestRef<AreaOutline>(ForwardOrSelf(area)).vertices, i);
}

// (x, y) scaled to length c; the caller has checked that it has a planar length.
void ScaleTo(float x, float y, float c, float* out_x, float* out_y) {
  const float k = c * std::sqrt(kUnit / (x * x + y * y));
  *out_x = x * k;
  *out_y = y * k;
}

// The squared length is what is compared, and a pass keeps the division in ScaleTo away from zero.
bool HasPlanarLength(float x, float y) { return x * x + y * y > kRouteNullThreshold; }

// Whether p lies past sample j of corner k, on the side its offset points to.
bool AheadOf(const math::Vec3& p, const PathPoint& k, uint32_t j) {
  // The border is the line through the sample at right angles to its offset. For sample (1, 0)
  // with offset (1, 0), the point (3, 5) gives 2 and is ahead, while (0.5, 9) gives -0.5 and is
  // not.
  const math::Vec3& s = k.samples.at[j];
  const math::Vec3& o = k.offsets[j];
  const float dot = (float(p.x) - float(s.x)) * float(o.x) + (float(p.y) - float(s.y)) * float(o.y);
  return dot > kRouteNullThreshold;
}

// Walks the exit of corner a forward while b's entry is not ahead of it.
void AdvanceExit(PathPoint& a, uint32_t b) {
  // Index 3 is the end of the walk and is accepted without a test. The caller chooses the starting
  // index.
  while (a.exit_index <= 2) {
    if (AheadOf(GuestRef<math::Vec3>(PathPointEntryPosition(b)), a, a.exit_index)) return;
    a.exit_index = a.exit_index + 1;
  }
}

float PlanarDistanceSq(const math::Vec3& p, const math::Vec3& q) {
  const float dx = float(p.x) - float(q.x);
  const float dy = float(p.y) - float(q.y);
  return std::fma(dx, dx, dy * dy);
}

}  // namespace

float CornerTurnRadius(uint32_t context) {
  const float r = GuestRef<RouteSearch>(context).goal_radius;
  // Only a radius exactly equal to the threshold is replaced; other values pass through unchanged.
  return r == kRouteNullThreshold ? kCornerDefaultRadius : r;
}

void CornerTurnInnerPoint(uint32_t turn, const math::Vec3* vertex, float radius) {
  PathPoint& t = GuestRef<PathPoint>(turn);
  const float o0x = t.offsets[0].x, o0y = t.offsets[0].y;
  const float sx = o0x + float(t.offsets[2].x);
  const float sy = o0y + float(t.offsets[2].y);
  // k scales the sum of the two offsets until its dot product with offset 0 is the squared radius.
  // With radius 1 and offsets (1, 0) and (0, 1), the sum is (1, 1), k is 1 and the point is (1, 1)
  // from the vertex, outside the circle.
  const float k = radius * radius / std::fma(o0y, sy, o0x * sx);
  const float o1x = sx * k, o1y = sy * k;
  t.offsets[1].x = o1x;
  t.offsets[1].y = o1y;
  t.samples.at[1] = {float(vertex->x) + o1x, float(vertex->y) + o1y, vertex->z};
}

void CornerTurnReverse(uint32_t turn, uint32_t context) {
  PathPoint& t = GuestRef<PathPoint>(turn);
  // Sample 2 lies on the ray and serves both directions, so it stays. Sample 1 belongs between 0
  // and 2 and has to follow the new sample 0.
  std::swap(t.samples.at[0], t.samples.at[3]);
  std::swap(t.offsets[0], t.offsets[3]);
  const math::Vec3* vertex = SourceVertex(t.area, t.vertex);
  if (vertex == nullptr) return;  // a turn of a vertex its area no longer has keeps sample 1
  CornerTurnInnerPoint(turn, vertex, CornerTurnRadius(context));
}

uint32_t PathCornerBuild(uint32_t turn, uint32_t area, uint32_t vertex, const math::Vec3* ray,
                         const math::Vec3* previous, const math::Vec3* next, uint32_t context, uint32_t predecessor) {
  const float c = CornerTurnRadius(context);
  const float nx = ray->x, ny = ray->y;
  // This and the checks below come before the first write, so a refused corner leaves both the
  // turn and its predecessor as they were.
  if (std::sqrt(nx * nx + ny * ny) < c * kCornerShortEdgeFactor) return 0;
  const math::Vec3* at = SourceVertex(area, vertex);
  if (at == nullptr) return 0;
  const math::Vec3 v = *at;
  // d1 runs into the vertex and d2 out of it. Since both follow the outline's direction, one side
  // sign serves both edge normals.
  const float d1x = float(v.x) - float(previous->x), d1y = float(v.y) - float(previous->y);
  const float d2x = float(next->x) - float(v.x), d2y = float(next->y) - float(v.y);
  // Two corners at one place: the edge has no direction to push the samples out from.
  if (!HasPlanarLength(d1x, d1y) || !HasPlanarLength(d2x, d2y)) return 0;

  PathPoint& p = GuestRef<PathPoint>(turn);
  p.area = area;
  p.vertex = vertex;
  p.kind = kPathCorner;
  // The code below writes only x and y of offsets 0, 1 and 3, so their z comes from here; offset 2
  // then takes the ray's z.
  for (math::Vec3& o : p.offsets) o.z = kRouteNullThreshold;

  float o2x, o2y;
  ScaleTo(nx, ny, c, &o2x, &o2y);
  p.offsets[2] = {o2x, o2y, ray->z};
  p.samples.at[2] = {float(v.x) + o2x, float(v.y) + o2y, v.z};

  // The left normal of an edge is used when the ray lies to its left. With d1 (1, 0), d2 (0, -1)
  // and ray (1, 1), the product is 1, so sample 0 lies at (0, c) and sample 3 at (c, 0) from the
  // vertex, on either side of the ray.
  const bool left = d1x * ny - d1y * nx >= kRouteNullThreshold;
  const float side = left ? 1.0f : -1.0f;
  float px, py;
  ScaleTo(-d1y, d1x, c, &px, &py);
  p.samples.at[0] = {float(v.x) + side * px, float(v.y) + side * py, v.z};
  // Taken back from the stored sample, so that the offset includes the rounding of the stored
  // position.
  p.offsets[0].x = float(p.samples.at[0].x) - float(v.x);
  p.offsets[0].y = float(p.samples.at[0].y) - float(v.y);
  ScaleTo(-d2y, d2x, c, &px, &py);
  p.samples.at[3] = {float(v.x) + side * px, float(v.y) + side * py, v.z};
  p.offsets[3].x = float(p.samples.at[3].x) - float(v.x);
  p.offsets[3].y = float(p.samples.at[3].y) - float(v.y);

  // Needs offsets 0 and 2, and the linking after it needs the kind and all four samples. Linking
  // also rewrites the exit index of a predecessor that is a corner, even if the caller later drops
  // this turn.
  CornerTurnInnerPoint(turn, &v, c);
  PathCornerRefine(turn, predecessor);
  p.pinned = 0;
  return 1;
}

uint32_t CornerTurnBuildOriented(uint32_t turn, uint32_t area, uint32_t vertex, const math::Vec3* ray,
                                 const math::Vec3* previous, const math::Vec3* next, const math::Vec3* reference,
                                 uint32_t context, uint32_t predecessor, uint8_t* flag) {
  if (PathCornerBuild(turn, area, vertex, ray, previous, next, context, predecessor) == 0) return 0;
  if (flag != nullptr) *flag = 1;
  const PathPoint& t = GuestRef<PathPoint>(turn);
  const float d0 = PlanarDistanceSq(*reference, t.samples.at[0]);
  const float d3 = PlanarDistanceSq(*reference, t.samples.at[3]);
  // The route should enter at sample 0, so the nearer end is put there. Squared distances are
  // enough for the comparison, and a tie keeps the turn as built.
  if (d3 < d0) {
    if (flag != nullptr) *flag = 0;
    CornerTurnReverse(turn, context);
  }
  return 1;
}

uint32_t PathCornerBuildFromEdge(uint32_t turn, uint32_t area, const math::CorridorCornerResult* record,
                                 const math::Vec3* reference, uint32_t context, uint32_t predecessor) {
  const AreaOutline& source = GuestRef<AreaOutline>(ForwardOrSelf(area));
  const math::Vec3* ray = OutlineElement(source.vertex_rays, record->vertex);
  const math::Vec3* previous = OutlineElement(source.vertices, record->prev);
  const math::Vec3* next = OutlineElement(source.vertices, record->next);
  if (ray == nullptr || previous == nullptr || next == nullptr) return 0;
  // The area is passed on as given, since the build resolves its source again and stores the area
  // itself in the turn.
  return CornerTurnBuildOriented(turn, area, record->vertex, ray, previous, next, reference, context, predecessor,
                                 nullptr);
}

void PathCornerRefine(uint32_t next, uint32_t previous) {
  PathPoint& b = GuestRef<PathPoint>(next);
  PathPoint& a = GuestRef<PathPoint>(previous);
  const bool b_corner = b.kind == kPathCorner;
  const bool a_corner = a.kind == kPathCorner;
  // The entry starts at the last sample and is walked back further down; it must be set before the
  // predecessor's exit is measured against it.
  if (b_corner) b.entry_index = 3;
  if (a_corner) {
    a.exit_index = uint32_t(a.entry_index);
    AdvanceExit(a, next);
  }
  if (!b_corner) return;
  // Stops at the highest sample that has the previous point ahead of it, or at sample 0, which is
  // taken without a test.
  while (b.entry_index != 0) {
    if (AheadOf(GuestRef<math::Vec3>(RouteNodePoint(previous)), b, b.entry_index)) break;
    b.entry_index = b.entry_index - 1;
  }
  // An entry of 0, 1 or 2 leaves at sample 2, and an entry of 3 leaves at 3. A pinned turn leaves
  // at 3 whatever its entry.
  b.exit_index = b.pinned != 0 ? 3u : (b.entry_index <= 2 ? 2u : uint32_t(b.entry_index));
  // The entry may have moved back: a's exit can go on past samples b now lies behind.
  if (a_corner && b.entry_index <= 2 && a.exit_index <= 2) AdvanceExit(a, next);
}

void PathCornerClip(uint32_t turn, uint32_t area) {
  PathPoint& p = GuestRef<PathPoint>(turn);
  if (p.kind != kPathCorner) return;
  const uint32_t source = ForwardOrSelf(area);
  math::OutlineInfo info;
  TableRecordGetInfo(source, &info, ChangeTable::kWithout);
  const math::Vec3& entry = GuestRef<math::Vec3>(PathPointEntryPosition(turn));
  const math::Vec3& exit = GuestRef<math::Vec3>(RouteNodePoint(turn));
  math::Vec3 hit;
  orvix::be<uint32_t> va = 0, vb = 0;
  if (math::OutlineSegmentIntersect(&info, &entry, &exit, &hit, &va, &vb) == 0) return;
  // The intersection counts a touch at the chord's start: a chord from an entry on the outline
  // into the area does not leave it (cutting there would pull the exit back onto the wall).
  if (float(hit.x) == float(entry.x) && float(hit.y) == float(entry.y)) return;
  const AreaVector& vertices = GuestRef<AreaOutline>(source).vertices;
  const math::Vec3* a = OutlineElement(vertices, va);
  const math::Vec3* b = OutlineElement(vertices, vb);
  if (a == nullptr || b == nullptr) return;
  // Positive when the entry lies left of the edge from a to b. For a (0, 0) and b (4, 0), an entry
  // at (1, -1) gives -4 and is moved itself, while one at (1, 1) gives 4 and the exit is moved.
  const float w = (float(entry.y) - float(a->y)) * (float(b->x) - float(a->x)) -
                  (float(entry.x) - float(a->x)) * (float(b->y) - float(a->y));
  // The crossing overwrites the position in the turn, while the entry and exit indices stay the
  // same.
  if (w < kRouteNullThreshold) {
    GuestRef<math::Vec3>(PathPointEntryPosition(turn)) = hit;
  } else {
    GuestRef<math::Vec3>(RouteNodePoint(turn)) = hit;
  }
}

}  // namespace tarn::areas
