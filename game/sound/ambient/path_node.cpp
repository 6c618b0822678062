/*
 * Constructs and copies path nodes in guest memory and decides whether and where two segments
 * meet. Both meeting tests first settle shared ends through PathNodeEquals, then take the two line
 * parameters as numerators over one denominator. The yes/no test compares these without dividing,
 * while the point test divides only after it has ruled out a denominator near zero.
 */
#include "game/sound/ambient/path_node.h"

#include <cmath>

#include "game/core/guest_ref.h"
#include "game/sound/ambient/path_class_tables.h"
#include "game/sound/ambient/path_constants.h"
#include "game/sound/ambient/path_measures.h"
#include "game/sound/apib/path_node_equals.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

// Keeps the end nodes' addresses because PathNodeEquals takes addresses; the accessors resolve
// them again for the coordinates.
struct Ends {
  uint32_t a1, a2, b1, b2;
  const PathNode& A1() const { return GuestRef<PathNode>(a1); }
  const PathNode& A2() const { return GuestRef<PathNode>(a2); }
  const PathNode& B1() const { return GuestRef<PathNode>(b1); }
  const PathNode& B2() const { return GuestRef<PathNode>(b2); }
};

Ends EndsOf(uint32_t s1, uint32_t s2) {
  const PathSegment& p = GuestRef<PathSegment>(s1);
  const PathSegment& q = GuestRef<PathSegment>(s2);
  return {p.a, p.b, q.a, q.b};
}

// W, the denominator, and the numerators V (along s2) and T (along s1) of the crossing.
struct Crossing {
  float w, v, t;
  float dax, day;
};

// Solves A1 + t*da = B1 + v*db with t = T/W and v = V/W. For (0,0)-(4,0) against (1,-1)-(1,3), W
// is 16 and V and T are both 4, so both parameters are 0.25 and the point is (1,0).
Crossing CrossingOf(const Ends& e) {
  const float dax = e.A2().x - e.A1().x;
  const float day = e.A2().y - e.A1().y;
  const float dbx = e.B2().x - e.B1().x;
  const float dby = e.B2().y - e.B1().y;
  const float rx = e.A1().x - e.B1().x;
  const float ry = e.A1().y - e.B1().y;
  return {dax * dby - day * dbx, dax * ry - rx * day, ry * dbx - rx * dby, dax, day};
}

// Index, edge id and class table of the target stay as they were, so a caller that reads them must
// construct the node first.
void WritePoint(uint32_t out, float x, float y, uint32_t owner) {
  PathNode& n = GuestRef<PathNode>(out);
  n.x = x;
  n.y = y;
  n.owner = owner;
}

void WriteNode(uint32_t out, const PathNode& from) { WritePoint(out, from.x, from.y, from.owner); }

// Numerator over denominator in the closed range [0, 1], without dividing.
bool InClosedRange(float num, float w) {
  // The signs must agree, and the comparison turns round for a negative denominator: -4 over -16
  // is accepted as 0.25, 4 over -16 is refused. A zero numerator passes for any denominator, even
  // zero.
  return (num > kPathZero && w >= kPathZero && num <= w) || (num < kPathZero && w <= kPathZero && num >= w) ||
         num == kPathZero;
}

}  // namespace

uint32_t PathNodeCtor(uint32_t node) {
  PathNode& n = GuestRef<PathNode>(node);
  n.class_table = g_path_node_table.address();
  n.owner = 0;
  n.index = kPathNodeNoIndex;
  n.edge_id = kPathNodeNoEdge;
  return node;
}

uint32_t PathNodeCtorXY(uint32_t node, float x, float y) {
  PathNodeCtor(node);
  PathNode& n = GuestRef<PathNode>(node);
  n.x = x;
  n.y = y;
  return node;
}

uint32_t PathNodeAssign(uint32_t node, uint32_t other) {
  // The source is copied whole before the first write, so node and other may be the same node.
  const PathNode from = GuestRef<PathNode>(other);
  PathNode& n = GuestRef<PathNode>(node);
  n.x = from.x;
  n.y = from.y;
  n.owner = from.owner;
  n.index = from.index;
  n.edge_id = from.edge_id;
  return node;
}

uint32_t PathNodeCopyCtor(uint32_t node, uint32_t source) {
  // PathNodeAssign leaves the class table alone, so it has to be set here for a fresh node.
  GuestRef<PathNode>(node).class_table = g_path_node_table.address();
  return PathNodeAssign(node, source);
}

uint32_t PathSegmentsIntersect(uint32_t s1, uint32_t s2) {
  const Ends e = EndsOf(s1, s2);
  const float a1x = e.A1().x, a2x = e.A2().x, b1x = e.B1().x, b2x = e.B2().x;
  // Only s1 lying wholly left of s2 leaves early; the mirrored case goes through the full test.
  // Equal x values also go on, since the comparisons are strict.
  if (a1x < b1x && a1x < b2x && a2x < b1x && a2x < b2x) return 0;
  if (PathNodeEquals(e.a1, e.b1) || PathNodeEquals(e.a1, e.b2) || PathNodeEquals(e.a2, e.b2) ||
      PathNodeEquals(e.a2, e.b1)) {
    return 1;
  }
  const Crossing c = CrossingOf(e);
  // This test also sets the least size of W. The T test below relies on it, because InClosedRange
  // accepts a zero numerator whatever W is.
  const bool v_passes = (c.v > kPathZero && c.w >= kPathDenominatorMin && c.v <= c.w) ||
                        (c.v < kPathZero && c.w <= kPathNegativeDenominatorMax && c.v >= c.w) ||
                        (c.v == kPathZero && std::fabs(c.w) > kPathDenominatorMin);
  if (!v_passes) return 0;
  return InClosedRange(c.t, c.w) ? 1 : 0;
}

uint32_t PathSegmentIntersectionPoint(uint32_t s1, uint32_t s2, uint32_t out) {
  const Ends e = EndsOf(s1, s2);
  if (PathNodeEquals(e.a1, e.b1) || PathNodeEquals(e.a1, e.b2)) {
    WriteNode(out, e.A1());
    return 1;
  }
  if (PathNodeEquals(e.a2, e.b2) || PathNodeEquals(e.a2, e.b1)) {
    WriteNode(out, e.A2());
    return 1;
  }
  const Crossing c = CrossingOf(e);
  if (kPathDenominatorMin > std::fabs(c.w)) {
    WriteNode(out, e.A1());
    return 0;
  }
  const float t = c.t / c.w;
  // The point is written before the range checks because PathCornerTest still compares it with a
  // node after a result of 0.
  WritePoint(out, e.A1().x + c.dax * t, e.A1().y + c.day * t, e.A1().owner);
  if (!InClosedRange(c.v, c.w)) return 0;
  return kPathZero <= t && t <= kPathUnit ? 1 : 0;
}

float PathSegmentCross(uint32_t s1, uint32_t s2) {
  const Ends e = EndsOf(s1, s2);
  return (e.A2().x - e.A1().x) * (e.B2().y - e.B1().y) +
         (e.A2().y - e.A1().y) * ((e.B2().x - e.B1().x) * kPathCrossSign);
}

float PathSegmentLength(uint32_t s) {
  const PathSegment& seg = GuestRef<PathSegment>(s);
  const PathNode& a = GuestRef<PathNode>(seg.a);
  const PathNode& b = GuestRef<PathNode>(seg.b);
  const float dx = a.x - b.x;
  const float dy = a.y - b.y;
  return SoundRoot(dx * dx + dy * dy);
}

}  // namespace tarn::sound
