/*
 * Tells whether a triangle and an axis-aligned square overlap, in three stages that stop at the
 * first hit. Square corners inside the triangle catch a triangle that surrounds the square, and
 * edge crossings catch a thin one that passes through with no corner of either shape inside the
 * other. The functions keep no state.
 */
#include "game/render/marks/mark_square_overlap.h"

namespace tarn::render {

namespace {

bool CornerInSquare(MarkUv p, float low, float high) {
  // Negated strict comparisons let a NaN coordinate pass; written as p.v >= low they would reject
  // it.
  return !(low > p.v) && !(low > p.u) && !(p.v > high) && !(p.u > high);
}

bool SegmentsCross(MarkUv a0, MarkUv a1, MarkUv b0, MarkUv b1) {
  return SegmentsIntersect2D(a0.u, a0.v, a1.u, a1.v, b0.u, b0.v, b1.u, b1.v) != 0;
}

// Where the edge from (x0, y0) to (x1, y1), given relative to the tested point, meets the point's
// horizontal line, times the crossing factor.
float Crossing(float x0, float y0, float x1, float y1) {
  // With the factor −1 the result is x0 − y0 / slope: from (−1, −1) to (3, 1) the slope is 0.5 and
  // the crossing is −0.5 × −1 / 0.5 = 1. The caller passes only edges with unequal x whose ends
  // lie on opposite sides of the line.
  const float slope = (y1 - y0) / (x1 - x0);
  return (y0 - slope * x0) * kOverlapCrossingFactor / slope;
}

}  // namespace

uint32_t PointInTriangle2D(float px, float py, float ax, float ay, float bx, float by, float cx, float cy) {
  const float dax = ax - px, day = ay - py;
  const float dbx = bx - px, dby = by - py;
  const float dcx = cx - px, dcy = cy - py;
  const float k = kOverlapZero;
  if (dax > k && dbx > k && dcx > k) return 0;
  if (dax < k && dbx < k && dcx < k) return 0;
  const bool above_a = day > k, above_b = dby > k, above_c = dcy > k;
  if (!above_a && !above_b && !above_c) return 0;
  if (above_a && above_b && above_c) return 0;

  float crossings[3];
  uint32_t n = 0;
  if (above_a != above_b && dax != dbx) crossings[n++] = Crossing(dax, day, dbx, dby);
  if (above_a != above_c && dax != dcx) crossings[n++] = Crossing(dax, day, dcx, dcy);
  if (above_c != above_b && dcx != dbx) crossings[n++] = Crossing(dcx, dcy, dbx, dby);
  if (n != 2) return 0;
  // The point is inside when the crossings lie on either side of it. A crossing at exactly zero
  // fails both tests, so a point on that edge counts as inside.
  if (crossings[0] > k && crossings[1] > k) return 0;
  if (crossings[0] < k && crossings[1] < k) return 0;
  return 1;
}

uint32_t SegmentsIntersect2D(float a0x, float a0y, float a1x, float a1y, float b0x, float b0y, float b1x, float b1y) {
  // Besides being cheap, the box tests reject collinear segments that lie apart, whose side values
  // below are all zero.
  if (a0x > b0x && a0x > b1x && a1x > b0x && a1x > b1x) return 0;
  if (a0x < b0x && a0x < b1x && a1x < b0x && a1x < b1x) return 0;
  if (a0y > b0y && a0y > b1y && a1y > b0y && a1y > b1y) return 0;
  if (a0y < b0y && a0y < b1y && a1y < b0y && a1y < b1y) return 0;
  const float k = kOverlapZero;

  // Zero on the line through a0 and a1, with opposite signs on its two sides: for (0, 0) to (1, 0)
  // it is −qy.
  const auto side_a = [&](float qx, float qy) { return (a1y - a0y) * (qx - a0x) + (a0x - a1x) * (qy - a0y); };
  const float sa0 = side_a(b0x, b0y), sa1 = side_a(b1x, b1y);
  if (sa0 > k && sa1 > k) return 0;
  if (sa0 < k && sa1 < k) return 0;

  const auto side_b = [&](float qx, float qy) { return (b0x - b1x) * (qy - b0y) + (b1y - b0y) * (qx - b0x); };
  const float sb0 = side_b(a0x, a0y), sb1 = side_b(a1x, a1y);
  if (sb0 > k && sb1 > k) return 0;
  if (sb0 < k && sb1 < k) return 0;
  return 1;
}

bool TriangleOverlapsSquare(MarkUv a, MarkUv b, MarkUv c, float low, float high) {
  if (CornerInSquare(a, low, high) || CornerInSquare(b, low, high) || CornerInSquare(c, low, high)) return true;

  const MarkUv square[4] = {{low, low}, {low, high}, {high, low}, {high, high}};
  for (const MarkUv& s : square) {
    if (PointInTriangle2D(s.u, s.v, a.u, a.v, b.u, b.v, c.u, c.v) != 0) return true;
  }

  // Bottom, right, top and left, each against the triangle's edges (a, b), (b, c), (c, a).
  const MarkUv edges[4][2] = {{{low, low}, {high, low}},
                              {{high, low}, {high, high}},
                              {{high, high}, {low, high}},
                              {{low, high}, {low, low}}};
  const MarkUv triangle[3][2] = {{a, b}, {b, c}, {c, a}};
  for (const auto& t : triangle) {
    for (const auto& e : edges) {
      if (SegmentsCross(e[0], e[1], t[0], t[1])) return true;
    }
  }
  return false;
}

}  // namespace tarn::render
