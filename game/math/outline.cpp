/*
 * Decides whether a point lies within an outline, by two separate methods, and sums the outline's
 * signed area. OutlineContainsPoint judges each contour on its own, by crossing parity and
 * winding, and then combines the verdicts, so that a hole can overrule an outer boundary.
 * OutlineContainsPointRay pools the ray hits of all contours into one parity and ignores winding.
 * The status table is not consulted, so switched-off contours count too.
 */
#include "game/math/outline.h"

namespace tarn::math {
namespace {

constexpr float kHalf = 0.5f;

// One contour's verdict for OutlineContainsPoint.
struct ContourCrossings {
  bool odd = false;      // crossings at or left of P
  bool contact = false;  // P on the contour
  float area2 = 0.0f;    // minus twice the signed area
};

ContourCrossings CrossContour(const OutlineView& outline, uint32_t first, uint32_t count, const Vec3f& p) {
  ContourCrossings r;
  ForEachContourEdge(first, count, [&](uint32_t start, uint32_t end) {
    const Vec3f A = outline.Vertex(start), B = outline.Vertex(end);
    const float ax = A.x - p.x, ay = A.y - p.y;
    const float by = B.y - p.y;
    const float ex = B.x - A.x, ey = B.y - A.y;
    // Half-open in y: a vertex at P's height belongs to one of the two edges it joins.
    const bool up = A.y < p.y && p.y <= B.y;
    const bool down = B.y < p.y && p.y <= A.y;
    const float cr = ax * ey - ay * ex;
    // cr / ey is the crossing's x minus P's, so the sign that means "at or left" flips with the
    // edge's direction. For P (0.5, 0.5) and the edge (0, 1) → (0, 0), cr is 0.5 on a downward
    // edge, which toggles odd.
    if ((up && cr <= 0.0f) || (down && cr >= 0.0f)) r.odd = !r.odd;
    // Catches a P on a locally lowest vertex, where both edges fail the half-open tests. Testing
    // starts is enough, since each vertex starts exactly one edge.
    const bool at_vertex = ax == 0.0f && ay == 0.0f;
    const bool on_horizontal = ay == 0.0f && by == 0.0f && (p.x - A.x) * (B.x - p.x) >= 0.0f;
    const bool on_crossing = (up || down) && cr == 0.0f;
    if (at_vertex || on_horizontal || on_crossing) r.contact = true;
    r.area2 += ex * (B.y + A.y);
  });
  return r;
}

}  // namespace

uint32_t OutlineContainsPoint(const OutlineInfo* info, const Vec3* point) {
  const OutlineView outline(info);
  const Vec3f p = Load(*point);
  uint32_t outer = 0, holes = 0;
  outline.ForEachContour([&](uint32_t, uint32_t first, uint32_t count) {
    const ContourCrossings r = CrossContour(outline, first, count, p);
    if (r.contact) {
      // Winding is not asked here: the rim of a hole counts like that of an outer contour.
      ++outer;
    } else if (r.odd) {
      if (r.area2 < 0.0f) {
        ++outer;
      } else {
        ++holes;
      }
    }
  });
  return holes == 0 && outer >= 1 ? 1 : 0;
}

uint32_t OutlineEdgeRayHit(const Vec3* point, const Vec3* start, const Vec3* end) {
  const float px = point->x, py = point->y;
  const float ax = start->x, ay = start->y, bx = end->x, by = end->y;
  if (ax < px && bx < px) return 0;
  if (ay < py && by < py) return 0;
  if (ay > py && by > py) return 0;
  // Has to come before the division, which would be by zero for a horizontal edge.
  if (ay == by) return ay == py ? 1 : 0;
  const float t = (py - ay) / (by - ay);
  if (t > 1.0f || t < 0.0f) return 0;
  const float x = ax + t * (bx - ax);
  return px <= x ? 1 : 0;
}

uint32_t OutlineContainsPointRay(const OutlineInfo* info, const Vec3* p) {
  const OutlineView outline(info);
  uint32_t hits = 0;
  outline.ForEachContour([&](uint32_t, uint32_t first, uint32_t count) {
    ForEachContourEdge(first, count, [&](uint32_t start, uint32_t end) {
      hits += OutlineEdgeRayHit(p, &outline.VertexRef(start), &outline.VertexRef(end));
    });
  });
  return hits & 1;
}

float OutlineSignedArea(const OutlineInfo* info) {
  const OutlineView outline(info);
  float sum = 0.0f;
  outline.ForEachContour([&](uint32_t, uint32_t first, uint32_t count) {
    if (count < 3) return;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t before = first + (i == 0 ? count - 1 : i - 1);
      const uint32_t after = first + (i + 1 == count ? 0 : i + 1);
      // Adds up to twice the area: the unit square gives 0 + 1 + 1 + 0 = 2, halved to 1.
      sum += outline.Vertex(first + i).x * (outline.Vertex(after).y - outline.Vertex(before).y);
    }
  });
  return sum * kHalf;
}

}  // namespace tarn::math
