/*
 * Lists the corners at which the view from a point grazes an outline's boundary, then drops those
 * that lie behind other edges. The survivors of the first step are packed at the front of the
 * caller's array, and their count is what the culling step takes. Culling works in place and can
 * break the contour order. The status table is not consulted, so switched-off contours are judged
 * and hide corners like the others.
 */
#include "game/math/outline_silhouette.h"

#include "game/math/math_log.h"

namespace tarn::math {
namespace {

// Positive when x lies to the left of the directed edge a → b.
float Side(const Vec3f& x, const Vec3f& a, const Vec3f& b) { return (b.x - a.x) * (x.y - a.y) - (b.y - a.y) * (x.x - a.x); }

float Cross(float ux, float uy, float vx, float vy) { return ux * vy - uy * vx; }

struct Corner {
  float s_in;   // side(p; prev → v)
  float s_out;  // side(p; v → next)
  // Opposite signs put p on the left of one edge and on the right of the other; zero puts it on an
  // edge's line. For the counter-clockwise unit square and p (2, −1), corner (0, 0) has 2 and −1
  // and qualifies, while (1, 0) has −1 and −1 and does not.
  bool silhouette() const { return s_in * s_out <= 0.0f; }
};

Corner JudgeCorner(const OutlineView& outline, const Vec3f& p, uint32_t prev, uint32_t v, uint32_t next) {
  const Vec3f a = outline.Vertex(prev), b = outline.Vertex(v), c = outline.Vertex(next);
  return {Side(p, a, b), Side(p, b, c)};
}

}  // namespace

uint32_t OutlineSilhouetteVertices(const OutlineInfo* info, const void* /*unused*/, const Vec3* point,
                                   SilhouetteRecord* records, uint32_t total, float sign) {
  const OutlineView outline(info);
  const Vec3f p = Load(*point);
  uint32_t written = 0, kept = 0, vertices = 0;
  // One pass: each record is written in its own slot and, when kept, copied down to the front,
  // which leaves the array as writing all records and then compacting would.
  outline.ForEachContour([&](uint32_t, uint32_t first, uint32_t count) {
    vertices += count;
    ForEachContourCorner(first, count, [&](uint32_t prev, uint32_t v, uint32_t next) {
      // A full array ends the writing only; vertices goes on counting for the warning.
      if (written == total) return;
      const Corner corner = JudgeCorner(outline, p, prev, v, next);
      SilhouetteRecord& r = records[written++];
      r.vertex = v;
      r.chosen = sign * corner.s_out >= 0.0f ? next : prev;
      r.prev = prev;
      r.next = next;
      if (corner.silhouette()) records[kept++] = r;
    });
  });
  if (vertices > total)
    ORVIX_LOG_REPEATED_WARN(MathLog(),
                            "OutlineSilhouetteVertices: {} vertices but room for {} records; the rest are not judged",
                            vertices, total);
  return kept;
}

uint32_t OutlineCullHiddenVertices(const OutlineInfo* info, const Vec3* point, SilhouetteRecord* records, uint32_t n) {
  const OutlineView outline(info);
  const Vec3f p = Load(*point);
  outline.ForEachContour([&](uint32_t, uint32_t first, uint32_t count) {
    ForEachContourEdge(first, count, [&](uint32_t start, uint32_t end) {
      if (n == 0) return;
      const Vec3f a = outline.Vertex(start), b = outline.Vertex(end);
      if (!(Side(p, a, b) > 0.0f)) return;  // the edge does not face p
      // Runs downwards because the record moved into slot i comes from the end and has already
      // been tested against this edge; an upward loop would step past it untested.
      for (uint32_t i = n; i-- > 0;) {
        const uint32_t q_index = records[i].vertex;
        // An end lies on the edge's own line and on the wedge's rim, so the inclusive tests below
        // would hide it.
        if (q_index == start || q_index == end) continue;
        const Vec3f q = outline.Vertex(q_index);
        const float qx = q.x - p.x, qy = q.y - p.y;
        // With p on the left, a → b runs counter-clockwise around p. For p (0, 0), a (1, −1), b
        // (1, 1) and q (2, 0) the three values are −2, 2 and −2, so q is hidden.
        const bool hidden = Side(q, a, b) <= 0.0f && Cross(a.x - p.x, a.y - p.y, qx, qy) >= 0.0f &&
                            Cross(b.x - p.x, b.y - p.y, qx, qy) <= 0.0f;
        if (!hidden) continue;
        records[i] = records[n - 1];
        if (--n == 0) return;
      }
    });
  });
  return n;
}

uint32_t OutlineVisibleSilhouette(const OutlineInfo* info, const Vec3* p, SilhouetteRecord* records, uint32_t total,
                                  uint8_t flag) {
  const uint32_t n = OutlineSilhouetteVertices(info, nullptr, p, records, total, flag != 0 ? 1.0f : -1.0f);
  return OutlineCullHiddenVertices(info, p, records, n);
}

uint32_t OutlineContourSilhouette(const OutlineInfo* info, const Vec3* point, uint32_t contour, uint32_t first_vertex,
                                  SilhouetteRecord* records) {
  const OutlineView outline(info);
  const Vec3f p = Load(*point);
  uint32_t n = 0;
  ForEachContourCorner(first_vertex, outline.ContourSize(contour), [&](uint32_t prev, uint32_t v, uint32_t next) {
    if (!JudgeCorner(outline, p, prev, v, next).silhouette()) return;
    // Only qualifying corners take a slot, so no compaction is needed before the cull.
    SilhouetteRecord& r = records[n++];
    r.vertex = v;
    r.prev = prev;
    r.next = next;
  });
  return OutlineCullHiddenVertices(info, point, records, n);
}

}  // namespace tarn::math
