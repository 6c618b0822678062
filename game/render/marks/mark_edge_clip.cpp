/*
 * Follows a mark's edge from a to b over a mesh and cuts it where the surface ends or folds too
 * sharply. MarkMeshEdgeWalk finds the triangle edges that separate a from b, looks up the
 * neighbour across each, and either steps into it or has MarkEdgeClip move one end to the
 * crossing. The vertices are changed in guest memory, so each later test sees the shortened edge.
 */
#include "game/render/marks/mark_edge_clip.h"

#include <bit>
#include <cmath>
#include <utility>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/shape_manager.h"
#include "game/math/dot.h"
#include "game/math/float_util.h"

namespace tarn::render {
namespace {

using core::GuestRef;
using core::MarkColour;
using core::MarkVertex;
using orvix::be;

math::Vec3f Cross(math::Vec3f a, math::Vec3f b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
math::Vec3f Normalised(math::Vec3f a) { return Scale(a, std::sqrt(1.0f / Dot(a, a))); }

math::Vec3f UnitNormal(const math::Vec3f (&c)[3]) { return Normalised(Cross(Sub(c[1], c[0]), Sub(c[2], c[0]))); }

// Compares bits, not values: 0.0 and -0.0 count as different. Matching positions instead of
// indices lets triangles with duplicated vertices still be neighbours.
bool SameBits(math::Vec3f a, math::Vec3f b) {
  return std::bit_cast<uint32_t>(a.x) == std::bit_cast<uint32_t>(b.x) &&
         std::bit_cast<uint32_t>(a.y) == std::bit_cast<uint32_t>(b.y) &&
         std::bit_cast<uint32_t>(a.z) == std::bit_cast<uint32_t>(b.z);
}

uint32_t Index(const MarkMeshView& mesh, uint32_t t, uint32_t corner) {
  // Three indices per triangle: corner 1 of triangle 2 is element 7, at byte 28.
  return GuestRef<be<uint32_t>>(mesh.indices + (3 * t + corner) * uint32_t(sizeof(be<uint32_t>)));
}
math::Vec3f Position(const MarkMeshView& mesh, uint32_t vertex) {
  return math::Load(GuestRef<math::Vec3>(mesh.positions + vertex * uint32_t(sizeof(math::Vec3))));
}

// The corners of triangle t, false for an index past the mesh.
bool Corners(const MarkMeshView& mesh, uint32_t t, math::Vec3f (&corners)[3]) {
  // The triangle number is checked before the index list is read, and each vertex index before its
  // position is.
  if (t >= mesh.triangle_count) return false;
  for (uint32_t k = 0; k < 3; ++k) {
    const uint32_t vertex = Index(mesh, t, k);
    if (vertex >= mesh.vertex_count) return false;
    corners[k] = Position(mesh, vertex);
  }
  return true;
}

// The first other triangle with an edge at the same two positions, either way round: its index
// and the edge's first corner. False at an open border.
bool Neighbour(const MarkMeshView& mesh, uint32_t t, math::Vec3f p0, math::Vec3f p1, uint32_t& j, uint32_t& q) {
  // The outputs serve as loop counters, so j and q mean something only when the result is true.
  // The scan covers the whole mesh, and where several triangles share the edge the lowest index
  // wins.
  for (j = 0; j < mesh.triangle_count; ++j) {
    math::Vec3f c[3];
    if (j == t || !Corners(mesh, j, c)) continue;
    for (q = 0; q < 3; ++q) {
      const math::Vec3f a = c[q], b = c[(q + 1) % 3];
      if ((SameBits(a, p0) && SameBits(b, p1)) || (SameBits(a, p1) && SameBits(b, p0))) return true;
    }
  }
  return false;
}

}  // namespace

bool MarkMeshTriangle(const MarkMeshView& mesh, uint32_t t, math::Vec3f (&corners)[3]) {
  if (Corners(mesh, t, corners)) return true;
  ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "Mark mesh: triangle {} of {} is outside the mesh of {} vertices", t,
                           mesh.triangle_count, mesh.vertex_count);
  return false;
}

// Returns tau, the crossing's place along the mark's edge, measured from the end further inward
// (0) to the other (1). With clip false it only measures and changes nothing.
float MarkEdgeClip(uint32_t a, uint32_t b, math::Vec3f p0, math::Vec3f p1, math::Vec3f p2, bool clip, float k) {
  const math::Vec3f d = Sub(p1, p0);
  const float length2 = Dot(d, d);
  // This exit must come before length2 is used as a divisor.
  if (length2 == core::kShapeRestValue) return kMarkDegenerateEdge;
  const math::Vec3f q = Sub(p2, p0);
  // Removes the part along the edge, leaving the direction from it towards p2: p0 (0,0,0), p1
  // (2,0,0), p2 (1,3,0) give (0,3,0).
  const math::Vec3f inward = Sub(q, Scale(d, Dot(q, d) / length2));

  MarkVertex* moving = &GuestRef<MarkVertex>(b);
  MarkVertex* anchor = &GuestRef<MarkVertex>(a);
  math::Vec3f e = Sub(math::Load(moving->position), math::Load(anchor->position));
  float den = Dot(inward, e);
  // A positive den means b lies further inward than a, so the roles swap: the inner end is the
  // anchor and the outer one moves.
  if (den > core::kShapeRestValue) {
    std::swap(moving, anchor);
    e = Scale(e, -1.0f);
    den = -1.0f * den;
  }
  const math::Vec3f anchor_position = math::Load(anchor->position);
  // An anchor 1 unit inside and a moving end 3 units outside give tau 0.25.
  const float tau = -Dot(inward, Sub(anchor_position, p0)) / den;
  if (clip && core::kShapeRestValue < tau && tau < 1.0f) {
    math::Store(moving->position, {anchor_position.x + tau * e.x, anchor_position.y + tau * e.y, anchor_position.z + tau * e.z});
    // The texture coordinates follow the same tau, so the picture is cut off at the crossing, not
    // squeezed into the shorter edge.
    moving->u = float(anchor->u) * (1.0f - tau) + float(moving->u) * tau;
    moving->v = float(anchor->v) * (1.0f - tau) + float(moving->v) * tau;
    const float sharpness = 1.0f - std::fabs(k);
    // Alpha falls to 0 as k nears 1 or -1 and is full at 0; k = 0.5 gives a quarter of the scale.
    const uint32_t alpha = uint32_t(math::TruncateToInt32Saturated(double(sharpness * sharpness * kMarkClipAlphaScale)));
    moving->colour = (uint32_t(moving->colour) & ~MarkColour::kBaseAlphaMask) | alpha << MarkColour::kBaseAlphaShift;
  }
  return tau;
}

void MarkMeshEdgeWalk(uint32_t manager, uint32_t a, uint32_t b, const MarkMeshView& mesh, uint32_t t, uint32_t depth,
                      uint32_t excluded) {
  // The limit ends walks that would circle round a mesh; past it the edge is left unclipped.
  const uint32_t next_depth = depth + 1;
  if (next_depth > kMarkEdgeWalkDepthLimit) return;
  math::Vec3f c[3];
  if (!MarkMeshTriangle(mesh, t, c)) return;
  for (uint32_t e = 0; e < 3; ++e) {
    // The excluded edge is the one the walk came in through; testing it again would lead straight
    // back.
    if (e == excluded) continue;
    const math::Vec3f p0 = c[e], p1 = c[(e + 1) % 3], p2 = c[(e + 2) % 3];
    // Loaded again for each edge, since a clip or a deeper walk may have moved either end.
    const math::Vec3f pa = math::Load(GuestRef<MarkVertex>(a).position);
    const math::Vec3f pb = math::Load(GuestRef<MarkVertex>(b).position);
    if (core::LineSideTest(pb, p0, p1, p2) == core::LineSideTest(pa, p0, p1, p2)) continue;
    uint32_t j = 0, q = 0;
    if (!Neighbour(mesh, t, p0, p1, j, q)) {
      // At an open border there is nothing to walk on to, so the edge is always offered for
      // clipping, and k = 1 gives the moved end alpha 0.
      MarkEdgeClip(a, b, p0, p1, p2, true, 1.0f);
      continue;
    }
    math::Vec3f cj[3];
    // The result needs no test: Neighbour has already read these corners successfully.
    MarkMeshTriangle(mesh, j, cj);
    const float cosine = Dot(UnitNormal(c), UnitNormal(cj));
    // Coplanar triangles give a cosine of 1, or -1 when wound opposite ways, hence a threshold at
    // each end. Between the two the fold counts as too sharp, and the mark is cut there.
    const bool onward = cosine > kMarkFoldUpper || cosine < kMarkFoldLower;
    const float tau = MarkEdgeClip(a, b, p0, p1, p2, !onward, cosine);
    // A tau of 1 or more means the edge ends before reaching the neighbour. q becomes the excluded
    // edge there.
    if (onward && tau < 1.0f) MarkMeshEdgeWalk(manager, a, b, mesh, j, next_depth, q);
  }
}

}  // namespace tarn::render
