// Following a mark's quad edge across the triangles of a collision mesh and pulling its outer
// vertex back onto an open border or a fold.
#pragma once

#include <cstdint>

#include "game/math/types.h"

namespace tarn::render {

// A triangle mesh as the kit gives it for submesh 0: triangle_count index triples (three
// big-endian u32 each) and vertex_count positions (three big-endian f32 each), in guest memory.
// The caller builds it once, with the counts that bound the arrays.
struct MarkMeshView {
  uint32_t triangle_count = 0;
  uint32_t indices = 0;
  uint32_t vertex_count = 0;
  uint32_t positions = 0;
};

inline constexpr uint32_t kMarkEdgeWalkDepthLimit = 10;
inline constexpr uint32_t kMarkNoExcludedEdge = 10;
inline constexpr float kMarkFoldUpper = 0.95f;   // cosines above: nearly coplanar neighbours
inline constexpr float kMarkFoldLower = -0.95f;  // below: nearly coplanar with reversed winding
inline constexpr float kMarkDegenerateEdge = 2.0f;  // MarkEdgeClip's result for a zero-length edge
inline constexpr float kMarkClipAlphaScale = 255.0f;  // a right-angle fold keeps the full base alpha

// The three corners of triangle t; false (logged) for a triangle or vertex index past the mesh.
bool MarkMeshTriangle(const MarkMeshView& mesh, uint32_t t, math::Vec3f (&corners)[3]);

// a and b are the MarkVertex records of the quad edge. Where the edge crosses the line p0 p1 of a
// triangle with third corner p2, the fraction τ from the inner vertex toward the outer one; with
// clip and 0 < τ < 1 the outer vertex moves there, its texture coordinates with it, and its base
// alpha becomes (1 - |k|)² × the alpha scale (k: the fold cosine, 1 at an open border).
float MarkEdgeClip(uint32_t a, uint32_t b, math::Vec3f p0, math::Vec3f p1, math::Vec3f p2, bool clip, float k);

// Walks the quad edge a b from triangle t: through each crossed edge of t (but excluded, the one
// it came in by, or kMarkNoExcludedEdge) into a nearly coplanar neighbour, clipping at borders and
// folds; at most kMarkEdgeWalkDepthLimit triangles deep. depth is the caller's (0 at the top).
void MarkMeshEdgeWalk(uint32_t manager, uint32_t a, uint32_t b, const MarkMeshView& mesh, uint32_t t, uint32_t depth,
                      uint32_t excluded);

}  // namespace tarn::render
