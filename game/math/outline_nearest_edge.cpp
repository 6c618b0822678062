/*
 * Measures a point against every edge of an outline and keeps the nearest. FindNearestEdge does
 * the search for all three public functions, starting from a limit that an edge must beat; they
 * differ in that limit and in how they hand out the result. Distances stay squared, and undivided
 * during the search.
 */
#include "game/math/outline_nearest_edge.h"

#include <cmath>

namespace tarn::math {
namespace {

// A squared distance kept as num/len, len = |B − A|², so that candidates compare without a
// division.
struct EdgeDistance {
  float num;
  float len;
};

// Dot products tell apart the cases beyond B, beside the edge and before A. For p (1, 2) and the
// edge (0, 0) → (4, 0), len = 16 and along = 4, so num = 5·16 − 4² = 64, and 64/16 = 4 is the
// square of the distance 2.
EdgeDistance SquaredDistanceToEdge(const Vec3f& p, const Vec3f& a, const Vec3f& b) {
  const float ex = b.x - a.x, ey = b.y - a.y;
  const float wx = p.x - a.x, wy = p.y - a.y;
  const float len = ex * ex + ey * ey;
  const float fx = p.x - b.x, fy = p.y - b.y;
  // A zero-length edge also ends here, as {0, 0}, which cannot pass the strict comparison in
  // FindNearestEdge.
  if (ex * fx + ey * fy >= 0.0f) return {(fx * fx + fy * fy) * len, len};  // at or beyond B
  const float along = wx * ex + wy * ey;
  if (along >= 0.0f) {
    // For a point on or next to the edge the difference can round below zero, whose root is NaN.
    const float perpendicular = (wx * wx + wy * wy) * len - along * along;
    return {perpendicular < 0.0f ? 0.0f : perpendicular, len};
  }
  return {(wx * wx + wy * wy) * len, len};  // before A
}

struct NearestEdge {
  // Starts as the caller's limit, so it is an edge's distance only when found is set.
  EdgeDistance best;
  int32_t start = -1;
  int32_t end = -1;
  int32_t contour = -1;
  int32_t contour_first = -1;
  bool found = false;
};

NearestEdge FindNearestEdge(const OutlineInfo* info, const Vec3* point, EdgeDistance limit) {
  const OutlineView outline(info);
  const Vec3f p = Load(*point);
  NearestEdge r{limit};
  outline.ForEachContour([&](uint32_t contour, uint32_t first, uint32_t count) {
    ForEachContourEdge(first, count, [&](uint32_t start, uint32_t end) {
      const EdgeDistance d = SquaredDistanceToEdge(p, outline.Vertex(start), outline.Vertex(end));
      if (!(d.num * r.best.len - r.best.num * d.len < 0.0f)) return;
      r.best = d;
      r.start = int32_t(start);
      r.end = int32_t(end);
      r.contour = int32_t(contour);
      r.contour_first = int32_t(first);
      r.found = true;
    });
  });
  return r;
}

// 1/0: farther than any edge.
constexpr EdgeDistance kUnbounded = {1.0f, 0.0f};

float Quotient(const EdgeDistance& d) { return float(double(d.num) / double(d.len)); }

}  // namespace

uint32_t OutlineNearestEdgeWithin(const OutlineInfo* info, const Vec3* p, NearestEdgeResult* out, float max_dist) {
  const NearestEdge r = FindNearestEdge(info, p, {max_dist * max_dist, 1.0f});
  out->edge_start = r.start;
  out->edge_end = r.end;
  out->contour = r.contour;
  out->contour_first = r.contour_first;
  return r.found ? 1 : 0;
}

float OutlineEdgeDistance(const OutlineInfo* info, const Vec3* p) {
  return std::sqrt(Quotient(FindNearestEdge(info, p, kUnbounded).best));
}

void OutlineNearestEdgeUpdate(const OutlineInfo* info, const Vec3* p, NearestOutlineRecord* record, uint32_t id) {
  const NearestEdge r = FindNearestEdge(info, p, kUnbounded);
  // If no edge was found, best is still 1/0 and the left side is 1 or NaN, so the record stays as
  // it was and never receives the −1 indices.
  if (!(r.best.num - float(record->distance_sq) * r.best.len < 0.0f)) return;
  record->id = id;
  record->distance_sq = Quotient(r.best);
  record->edge_start = uint32_t(r.start);
  record->edge_end = uint32_t(r.end);
}

}  // namespace tarn::math
