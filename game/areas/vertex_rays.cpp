/*
 * Computes for each vertex of an outline a planar ray and the edge on which that ray ends.
 * OutlineComputeVertexRays prepares both arrays and walks the polygons, VertexRayCompute derives a
 * direction from the two edges that meet at the vertex, and VertexRayCast extends it until it
 * meets the outline. The cast tests against the outline being processed, so its vertices and
 * polygon sizes must be complete beforehand.
 */
#include "game/areas/vertex_rays.h"

#include "game/areas/area_constants.h"
#include "game/areas/area_vectors.h"
#include "game/areas/table_record.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/math/outline_intersect.h"
#include "orvix/log.h"

namespace tarn::areas {

using core::GuestRef;
using orvix::be;

namespace {

const math::Vec3& Vertex(const AreaOutline& o, uint32_t i) { return GuestRef<math::Vec3>(o.vertices.data + 12 * i); }

// Empties the derived arrays of an outline whose rays cannot be computed.
bool Refuse(uint32_t outline, const char* why) {
  ORVIX_LOG_ERROR(core::CoreLog(), "OutlineComputeVertexRays: outline {:#010x}: {}", outline, why);
  // Both arrays go together, so that no rays or edges of an earlier computation remain beside the
  // vertices.
  U32VectorFree(outline + uint32_t(offsetof(AreaOutline, vertex_rays)));
  U32VectorFree(outline + uint32_t(offsetof(AreaOutline, ray_edges)));
  return false;
}

}  // namespace

bool OutlineComputeVertexRays(uint32_t outline, uint32_t owner) {
  const uint32_t rays = outline + uint32_t(offsetof(AreaOutline, vertex_rays));
  const uint32_t edges = outline + uint32_t(offsetof(AreaOutline, ray_edges));
  const AreaOutline& o = GuestRef<AreaOutline>(outline);
  const uint32_t n = uint16_t(o.vertices.count), m = uint16_t(o.polygon_sizes.count);
  uint32_t total = 0;
  for (uint32_t p = 0; p < m; ++p) total += GuestRef<be<uint16_t>>(o.polygon_sizes.data + 2 * p);
  // Sizes past the vertices would write indices past both arrays.
  if (total != n || n > o.vertices.count) return Refuse(outline, "the polygon sizes do not add up to the vertices");
  // The two arrays are filled in different ways: rays are appended from a count of 0, while edges
  // are written by vertex index and so get their full count before the loop.
  GuestRef<AreaVector>(rays).count = 0;
  if (!Vec3VectorReserve(rays, n) || !U16VectorReserve(edges, n)) return Refuse(outline, "no room for the rays");
  GuestRef<AreaVector>(edges).count = n;
  uint32_t first = 0;
  for (uint32_t p = 0; p < m; ++p) {
    const uint32_t len = GuestRef<be<uint16_t>>(GuestRef<AreaOutline>(outline).polygon_sizes.data + 2 * p);
    // A polygon without vertices has no last vertex to close it.
    if (len == 0) continue;
    const uint32_t last = first + len - 1;
    for (uint32_t v = first; v <= last; ++v) {
      // The polygon closes on itself: with first = 4 and len = 3 it holds vertices 4 to 6, so
      // vertex 4 has 6 before it and vertex 6 has 4 after it.
      const uint32_t prev = v == first ? last : v - 1;
      const uint32_t next = v == last ? first : v + 1;
      const uint32_t slot = AreaVectorEmplace(rays, sizeof(math::Vec3));
      const AreaOutline& now = GuestRef<AreaOutline>(outline);
      math::Vec3 ray{};
      const uint32_t edge = VertexRayCompute(outline, &ray, v, &Vertex(now, prev), &Vertex(now, next), owner);
      GuestRef<math::Vec3>(slot) = ray;
      GuestRef<be<uint16_t>>(now.ray_edges.data + 2 * v) = uint16_t(edge);
    }
    first += len;
  }
  return true;
}

uint32_t VertexRayCompute(uint32_t outline, math::Vec3* ray, uint32_t v, const math::Vec3* prev,
                          const math::Vec3* next, uint32_t owner) {
  const math::Vec3f p = math::Load(*prev), c = math::Load(Vertex(GuestRef<AreaOutline>(outline), v)),
                    q = math::Load(*next);
  // a runs along the edge arriving at v and b along the edge leaving it; at unit length their
  // cross product depends on the angle alone, not on the edge lengths.
  math::Vec3 a{c.x - p.x, c.y - p.y, 0.0f}, b{q.x - c.x, q.y - c.y, 0.0f};
  Vec3NormalizePlanar(&a);
  Vec3NormalizePlanar(&b);
  const float ax = a.x, ay = a.y, bx = b.x, by = b.y;
  const float turn = ax * by - ay * bx;
  float rx, ry;
  // The ray points to the left of the direction of travel in each case. With a = (1, 0), a right
  // turn to b = (0, -1) gives a - b = (1, 1), and a left turn to b = (0, 1) gives b - a = (-1, 1).
  if (turn <= kRightTurnLimit) {
    rx = ax - bx;
    ry = ay - by;
  } else if (turn >= kLeftTurnLimit) {
    rx = bx - ax;
    ry = by - ay;
  } else {
    // Where the edges run almost straight on, their difference is too small to give a direction,
    // so the left normal of the arriving edge is taken: (0, 1) for a = (1, 0).
    rx = -ay;
    ry = ax;
  }
  *ray = {rx, ry, kFiller};
  Vec3NormalizePlanar(ray);
  be<uint32_t> edge = kNoRayEdge;
  VertexRayCast(outline, ray, v, &edge, owner);
  return edge;
}

// ray is both input and output: a direction comes in, and the vector from the vertex to the hit
// goes out, so its planar length is the distance to the outline. On a miss the direction is
// overwritten with filler.
uint8_t VertexRayCast(uint32_t outline, math::Vec3* ray, uint32_t v, be<uint32_t>* edge, uint32_t) {
  math::OutlineInfo info;
  TableRecordGetInfo(outline, &info, ChangeTable::kWith);
  const math::Vec3f s = math::Load(Vertex(GuestRef<AreaOutline>(outline), v)), d = math::Load(*ray);
  const math::Vec3 start{s.x, s.y, s.z};
  const math::Vec3 end{s.x + d.x * kRayReach, s.y + d.y * kRayReach, s.z + d.z * kRayReach};
  math::Vec3 hit{};
  // Vertex v is left out of the test because the ray starts there and would otherwise meet the
  // vertex's own edges at once.
  if (math::OutlineSegmentIntersectSkipVertex(&info, &start, &end, v, &hit, edge, nullptr) == 0) {
    *ray = {kFiller, kFiller, kFiller};
    return 0;
  }
  *ray = {float(hit.x) - s.x, float(hit.y) - s.y, kFiller};
  return 1;
}

}  // namespace tarn::areas
