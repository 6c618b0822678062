/*
 * Finds the first crossing of a segment with an outline's edges. The public functions run the same
 * search, NearestCrossing, and differ in the predicate that leaves edges out and in what they
 * report. Intersect turns the winning fraction into a point and fills the requested outputs, while
 * OutlineSegmentCrosses keeps just the found flag.
 */
#include "game/math/outline_intersect.h"

namespace tarn::math {
namespace {

// The nearest crossing so far as the fraction t = tn/den, so that no division is needed until the
// end; it starts at t = 1, which no crossing can beat.
struct Crossing {
  float tn = 1.0f;
  float den = 1.0f;
  uint32_t start = 0;
  uint32_t end = 0;
  bool found = false;
};

template <typename Skip>
Crossing NearestCrossing(const OutlineInfo* info, const Vec3f& a, const Vec3f& b, Skip&& skip) {
  const OutlineView outline(info);
  const float dx = b.x - a.x, dy = b.y - a.y;
  Crossing best;
  outline.ForEachContour([&](uint32_t contour, uint32_t first, uint32_t count) {
    if (outline.SwitchedOff(contour)) return;
    ForEachContourEdge(first, count, [&](uint32_t start, uint32_t end) {
      if (skip(start, end)) return;
      const Vec3f A = outline.Vertex(start), B = outline.Vertex(end);
      const float wx = A.x - a.x, wy = A.y - a.y;
      const float ex = B.x - A.x, ey = B.y - A.y;
      // Cramer's rule for a + t·d = A + u·e, with den shared by both unknowns. From (0, 0) to (4,
      // 0) against the edge (1, −1) → (1, 1): den = 8, tn = 2 and un = 4, so t = 0.25 and u = 0.5.
      float den = dx * ey - dy * ex;
      float tn = wx * ey - wy * ex;
      float un = wx * dy - wy * dx;
      // With den not negative, the range test and the cross-multiplied comparison below hold
      // without looking at signs.
      if (den < 0.0f) {
        den = -den;
        tn = -tn;
        un = -un;
      }
      // u = un/den on the edge and t = tn/den on the segment, both in [0, 1].
      if (!(un * (den - un) >= 0.0f && tn * (den - tn) >= 0.0f)) return;
      // A parallel edge has den = 0. If it is also collinear it passes the range test with tn = 0,
      // and 0 < 0 turns it away here, so a stored den is above zero and Intersect can divide by
      // it.
      if (!(tn * best.den < best.tn * den)) return;
      best = {tn, den, start, end, true};
    });
  });
  return best;
}

template <typename Skip>
uint32_t Intersect(const OutlineInfo* info, const Vec3* a_in, const Vec3* b_in, Vec3* hit,
                   orvix::be<uint32_t>* edge_start, orvix::be<uint32_t>* edge_end, Skip&& skip) {
  const Vec3f a = Load(*a_in), b = Load(*b_in);
  const Crossing c = NearestCrossing(info, a, b, skip);
  if (!c.found) return 0;
  const float t = float(double(c.tn) / double(c.den));
  if (hit) Store(*hit, {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)});
  if (edge_start) *edge_start = c.start;
  if (edge_end) *edge_end = c.end;
  return 1;
}

}  // namespace

uint32_t OutlineSegmentIntersect(const OutlineInfo* info, const Vec3* a, const Vec3* b, Vec3* hit,
                                 orvix::be<uint32_t>* edge_start, orvix::be<uint32_t>* edge_end) {
  return Intersect(info, a, b, hit, edge_start, edge_end, [](uint32_t, uint32_t) { return false; });
}

uint32_t OutlineSegmentIntersectSkipEdge(const OutlineInfo* info, const Vec3* a, const Vec3* b, uint32_t skip_start,
                                         Vec3* hit, orvix::be<uint32_t>* edge_start, orvix::be<uint32_t>* edge_end) {
  return Intersect(info, a, b, hit, edge_start, edge_end,
                   [skip_start](uint32_t start, uint32_t) { return start == skip_start; });
}

// A segment that starts at an outline vertex would otherwise be stopped at t = 0 by the edges that
// meet there.
uint32_t OutlineSegmentIntersectSkipVertex(const OutlineInfo* info, const Vec3* a, const Vec3* b,
                                           uint32_t skip_vertex, Vec3* hit, orvix::be<uint32_t>* edge_start,
                                           orvix::be<uint32_t>* edge_end) {
  return Intersect(info, a, b, hit, edge_start, edge_end, [skip_vertex](uint32_t start, uint32_t end) {
    return start == skip_vertex || end == skip_vertex;
  });
}

uint32_t OutlineSegmentCrosses(const OutlineInfo* info, const Vec3* a, const Vec3* b) {
  return NearestCrossing(info, Load(*a), Load(*b), [](uint32_t, uint32_t) { return false; }).found ? 1 : 0;
}

}  // namespace tarn::math
