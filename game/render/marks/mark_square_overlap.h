// Whether a mesh triangle, drawn in a projected mark's texture coordinates, overlaps the texture
// square: the corner tests first, then the square's corners in the triangle, then the twelve edge
// crossings. Pure single-precision functions; every comparison is ordered (false for a NaN).
#pragma once

#include <cstdint>

namespace tarn::render {

struct MarkUv {
  float u, v;
};

inline constexpr float kOverlapZero = 0.0f;           // K of the plane tests
inline constexpr float kOverlapCrossingFactor = -1.0f;  // F: a crossing is the x offset from the point
inline constexpr float kMarkSquareLow = 0.0f;         // the projection's square is [0, 1] × [0, 1]
inline constexpr float kMarkSquareHigh = 1.0f;

// 1 when p lies inside the triangle (a, b, c) by the crossings of p's horizontal line, else 0. An
// edge whose ends have equal x is passed over.
uint32_t PointInTriangle2D(float px, float py, float ax, float ay, float bx, float by, float cx, float cy);
// 1 when segment a0-a1 crosses segment b0-b1; touching and collinear overlapping segments cross.
uint32_t SegmentsIntersect2D(float a0x, float a0y, float a1x, float a1y, float b0x, float b0y, float b1x, float b1y);
// Whether the triangle overlaps the square [low, high] × [low, high]; a corner on the boundary
// (or with a NaN coordinate) counts as inside.
bool TriangleOverlapsSquare(MarkUv a, MarkUv b, MarkUv c, float low, float high);

}  // namespace tarn::render
