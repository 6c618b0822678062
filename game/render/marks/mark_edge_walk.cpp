/*
 * Follows a mark's quad edge from triangle to triangle, finding neighbours by shared corner
 * positions among the candidates. A triangle edge that separates a from b either gets a clip, at a
 * border or fold, or passes the walk to the neighbour by recursion. The vertices stay in guest
 * memory, so every level works on the edge as earlier clips left it.
 */
#include "game/render/marks/mark_edge_walk.h"

#include <bit>

#include "game/core/guest_ref.h"
#include "game/core/shape_manager.h"
#include "game/render/marks/mark_geometry.h"

namespace tarn::render {

namespace {

inline constexpr float kMarkOne = 1.0f;

// Compares bits, not values: 0.0 and -0.0 count as different corners.
bool SameBits(math::Vec3f a, math::Vec3f b) {
  return std::bit_cast<uint32_t>(a.x) == std::bit_cast<uint32_t>(b.x) &&
         std::bit_cast<uint32_t>(a.y) == std::bit_cast<uint32_t>(b.y) &&
         std::bit_cast<uint32_t>(a.z) == std::bit_cast<uint32_t>(b.z);
}

math::Vec3f Position(uint32_t vertex) { return math::Load(core::GuestRef<core::MarkVertex>(vertex).position); }

math::Vec3f UnitNormal(const math::Vec3f (&c)[3]) { return Unit(Cross(Sub(c[1], c[0]), Sub(c[2], c[0]))); }

struct Neighbour {
  uint32_t triangle;
  uint32_t edge;
  math::Vec3f corners[3];
};

// The first candidate other than t with an edge on p0 p1 (either way round), its lowest such edge.
bool FindNeighbour(const MarkMeshView& mesh, uint32_t count, uint32_t candidates, uint32_t t, math::Vec3f p0,
                   math::Vec3f p1, Neighbour* out) {
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t j = core::GuestRef<orvix::be<uint32_t>>(candidates + 4 * i);
    // Each candidate overwrites out->corners, so they are the neighbour's only when the result is
    // true.
    if (j == t || !MarkMeshTriangle(mesh, j, out->corners)) continue;
    for (uint32_t k = 0; k < 3; ++k) {
      const math::Vec3f q0 = out->corners[k], q1 = out->corners[(k + 1) % 3];
      if ((SameBits(q0, p0) && SameBits(q1, p1)) || (SameBits(q0, p1) && SameBits(q1, p0))) {
        out->triangle = j;
        out->edge = k;
        return true;
      }
    }
  }
  return false;
}

}  // namespace

void MarkEdgeWalk(uint32_t manager, uint32_t a, uint32_t b, const MarkMeshView* mesh, uint32_t count,
                  uint32_t candidates, uint32_t t, uint32_t depth, uint32_t excluded) {
  const uint32_t next_depth = depth + 1;
  // A depth of 9 still walks, as the tenth triangle; 10 returns here.
  if (next_depth > kMarkEdgeWalkDepthLimit || mesh == nullptr) return;
  math::Vec3f c[3];
  if (!MarkMeshTriangle(*mesh, t, c)) return;
  for (uint32_t e = 0; e < 3; ++e) {
    if (e == excluded) continue;
    const math::Vec3f p0 = c[e], p1 = c[(e + 1) % 3], p2 = c[(e + 2) % 3];
    // Positions are read again for each edge, since a clip on an earlier one may have moved the
    // outer vertex.
    if (core::LineSideTest(Position(b), p0, p1, p2) == core::LineSideTest(Position(a), p0, p1, p2)) continue;
    Neighbour n;
    if (!FindNeighbour(*mesh, count, candidates, t, p0, p1, &n)) {
      // With k = 1 the base alpha becomes (1 - 1)² = 0, so the mark fades out towards the border.
      MarkEdgeClip(a, b, p0, p1, p2, true, kMarkOne);
      continue;
    }
    const float cosine = Dot(UnitNormal(c), UnitNormal(n.corners));
    const bool flat = cosine > kMarkFoldUpper || cosine < kMarkFoldLower;
    const float tau = MarkEdgeClip(a, b, p0, p1, p2, !flat, cosine);
    // From 1 up, the crossing is not short of the outer vertex; a zero-length edge's 2 stops here
    // too.
    if (flat && tau < kMarkOne) {
      MarkEdgeWalk(manager, a, b, mesh, count, candidates, n.triangle, next_depth, n.edge);
    }
  }
}

}  // namespace tarn::render
