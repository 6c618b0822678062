// The six-plane view volume that the render side tests boxes against, its creation and its set-up
// from a world-to-clip matrix, and the inverse with identity fallback that the set-up relies on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

inline constexpr uint32_t kFrustumPlaneCount = 6;

// The set-up's constants (the unit is view_rect.h's kViewUnit). Clip space spans x and y from
// kClipCornerLow to the unit and depth from kViewZero to the unit.
inline constexpr float kViewZero = 0.0f;
inline constexpr float kClipCornerLow = -1.0f;
inline constexpr float kCornerAverage = 0.125f;  // the eight corners' mean
// Below this determinant magnitude the view set-up falls back to the identity; the bound keeps
// even a world-sized orthographic map view (det about 1e-12) invertible.
inline constexpr float kSingularDeterminant = 1.0e-30f;
// A determinant this close to one (a few float steps) is taken as one.
inline constexpr float kUnitDeterminantTolerance = 1.0e-6f;
inline constexpr uint32_t kBoxCoordinateCount = 6;  // {min.x, min.y, min.z, max.x, max.y, max.z}

// Plane {nx, ny, nz, d}: a point p lies on the inner side when n·p + d > 0.
struct FrustumPlane {
  orvix::be<float> nx, ny, nz, d;
};
static_assert(sizeof(FrustumPlane) == 16);

// Positive-vertex mask of a plane: the box coordinate index of each axis of the corner farthest
// along the normal, three bits each.
struct FrustumVertexMask {
  static constexpr uint16_t kXShift = 0;
  static constexpr uint16_t kYShift = 3;
  static constexpr uint16_t kZShift = 6;
  static constexpr uint16_t kIndexBits = 0x7;
};

// 16-byte aligned: the box tests load the planes as aligned vectors (heap blocks are).
struct alignas(16) ViewFrustum {
  FrustumPlane planes[kFrustumPlaneCount];             // 4 near, 5 far
  orvix::be<uint16_t> vertex_masks[kFrustumPlaneCount];
  orvix::be<uint32_t> opposite_index[kBoxCoordinateCount];  // min.x <-> max.x and so on
  math::Vec3 corner_sum;      // the eight world-space corners times kCornerAverage
  math::Vec3 rotated_centre;  // corner_sum through the first three rows of centre_matrix
  orvix::be<uint32_t> centre_matrix;  // Matrix44 of the caller's view, set before ViewSetupMath
};
static_assert(offsetof(ViewFrustum, planes) == 0);
static_assert(offsetof(ViewFrustum, vertex_masks) == 96);
static_assert(offsetof(ViewFrustum, opposite_index) == 108);
static_assert(offsetof(ViewFrustum, corner_sum) == 132);
static_assert(offsetof(ViewFrustum, rotated_centre) == 144);
static_assert(offsetof(ViewFrustum, centre_matrix) == 156);
static_assert(sizeof(ViewFrustum) == 160);

// A new frustum from the game heap with only its opposite index table written; 0 when the heap
// has no room (callers then skip the view).
uint32_t FrustumCreate();
// Writes the opposite index table of a frustum that lives elsewhere.
void FrustumInit(uint32_t frustum);
// Fills planes, masks, corner sum and rotated centre of frustum from matrix (a Matrix44 mapping
// world space to clip space). Reads the Matrix44 that the frustum's centre_matrix points to.
void ViewSetupMath(uint32_t frustum, uint32_t matrix);
// Rewrites the six positive-vertex masks from the six normals.
void FrustumVertexMasksBuild(uint32_t frustum);

// out = the inverse of in (out must not overlap in); the identity when |det| is below
// kSingularDeterminant; the undivided adjugate when det lies within kUnitDeterminantTolerance of 1.
void Matrix44InverseOrIdentity(math::Matrix44* out, const math::Matrix44* in);

}  // namespace tarn::render
