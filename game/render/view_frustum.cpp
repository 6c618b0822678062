#include "game/render/view_frustum.h"

#include <cmath>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/math/float_util.h"
#include "game/math/matrix_product.h"
#include "game/render/render_utilities.h"
#include "game/render/view_rect.h"

namespace tarn::render {
namespace {

// Entry i names the coordinate of the same axis on the other side of the box.
constexpr uint32_t kOppositeIndex[kBoxCoordinateCount] = {3, 4, 5, 0, 1, 2};

// Box coordinate indices of the positive vertex.
constexpr uint16_t kMinX = 0, kMinY = 1, kMinZ = 2, kMaxX = 3, kMaxY = 4, kMaxZ = 5;

// x = H, y = L and so on; the frustum's other corners are those of the clip volume.
enum Corner { kP0, kP1, kP2, kP3, kP4, kP5, kP6, kP7, kCornerCount };

// Clip-space corner inputs, in the order they are transformed and summed.
math::Vec3f ClipCorner(Corner c) {
  const float l = kClipCornerLow, h = kViewUnit, z = kViewZero;
  switch (c) {
    case kP0: return {l, l, z};
    case kP1: return {h, h, h};
    case kP2: return {h, l, z};
    case kP3: return {h, h, z};
    case kP4: return {l, h, z};
    case kP5: return {l, h, h};
    case kP6: return {l, l, h};
    case kP7: return {h, l, h};
    case kCornerCount: break;
  }
  return {z, z, z};
}

// The plane through anchor spanned by u = a - anchor and v = b - anchor, normal u × v.
struct PlaneCorners {
  uint32_t plane;
  Corner a, b, anchor;
};
// Near and far first; each plane is complete before the next starts.
constexpr PlaneCorners kPlaneCorners[kFrustumPlaneCount] = {
    {4, kP4, kP2, kP0}, {5, kP7, kP5, kP6}, {0, kP3, kP7, kP2},
    {1, kP6, kP4, kP0}, {2, kP5, kP3, kP4}, {3, kP7, kP6, kP2},
};

float Dot3Fused(const math::Vec3f& a, const math::Vec3f& b) {
  return std::fma(a.z, b.z, std::fma(a.y, b.y, a.x * b.x));
}

void PlaneBuild(FrustumPlane& out, const math::Vec3f& u, const math::Vec3f& v, const math::Vec3f& anchor) {
  math::Vec3f n{std::fma(u.y, v.z, -(u.z * v.y)), std::fma(u.z, v.x, -(u.x * v.z)), std::fma(u.x, v.y, -(u.y * v.x))};
  const float s = std::sqrt(kViewUnit / Dot3Fused(n, n));
  n = {n.x * s, n.y * s, n.z * s};
  out.nx = n.x;
  out.ny = n.y;
  out.nz = n.z;
  out.d = -Dot3Fused(n, anchor);
}

// Determinant of the 3×3 matrix {a b c; d e f; g h i}: six triple products, fused.
float Determinant3(float a, float b, float c, float d, float e, float f, float g, float h, float i) {
  float r = (a * e) * i;
  r = std::fma(b * f, g, r);
  r = std::fma(c * d, h, r);
  r = std::fma(-(c * e), g, r);
  r = std::fma(-(b * d), i, r);
  r = std::fma(-(a * f), h, r);
  return r;
}

// (-1)^(row + column) times the determinant of m without that row and column.
float Cofactor(const math::Mat4f& m, uint32_t row, uint32_t column) {
  float e[9];
  uint32_t k = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    if (i == row) continue;
    for (uint32_t j = 0; j < 4; ++j) {
      if (j != column) e[k++] = m[i][j];
    }
  }
  const float minor = Determinant3(e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7], e[8]);
  return ((row + column) & 1) != 0 ? -minor : minor;
}

}  // namespace

uint32_t FrustumCreate() {
  uint32_t frustum = 0;
  {
    core::HeapLockScope lock;
    frustum = core::HeapNew(sizeof(ViewFrustum));
  }
  if (frustum != 0) FrustumInit(frustum);
  return frustum;
}

void FrustumInit(uint32_t frustum) {
  ViewFrustum& f = core::GuestRef<ViewFrustum>(frustum);
  for (uint32_t i = 0; i < kBoxCoordinateCount; ++i) f.opposite_index[i] = kOppositeIndex[i];
}

void ViewSetupMath(uint32_t frustum, uint32_t matrix) {
  ViewFrustum& f = core::GuestRef<ViewFrustum>(frustum);
  math::Matrix44 inverse;
  Matrix44InverseOrIdentity(&inverse, &core::GuestRef<math::Matrix44>(matrix));
  const math::Mat4f inv = math::Load(inverse);

  math::Vec3f corners[kCornerCount];
  math::Vec3f sum{};
  for (uint32_t c = 0; c < kCornerCount; ++c) {
    corners[c] = TransformPointProjective(inv, ClipCorner(Corner(c)));
    sum = c == 0 ? corners[c] : math::Vec3f{sum.x + corners[c].x, sum.y + corners[c].y, sum.z + corners[c].z};
  }
  const math::Vec3f centre{sum.x * kCornerAverage, sum.y * kCornerAverage, sum.z * kCornerAverage};
  math::Store(f.corner_sum, centre);

  // Rows, not columns: the centre turned by the view's rotation block, without its translation.
  const math::Mat4f r = math::Load(core::GuestRef<math::Matrix44>(f.centre_matrix));
  math::Vec3f rotated;
  float* out[3] = {&rotated.x, &rotated.y, &rotated.z};
  for (uint32_t i = 0; i < 3; ++i) *out[i] = std::fma(centre.z, r[i][2], std::fma(centre.y, r[i][1], centre.x * r[i][0]));
  math::Store(f.rotated_centre, rotated);

  for (const PlaneCorners& p : kPlaneCorners) {
    const math::Vec3f& anchor = corners[p.anchor];
    PlaneBuild(f.planes[p.plane], Sub(corners[p.a], anchor), Sub(corners[p.b], anchor), anchor);
  }
  FrustumVertexMasksBuild(frustum);
}

void FrustumVertexMasksBuild(uint32_t frustum) {
  ViewFrustum& f = core::GuestRef<ViewFrustum>(frustum);
  for (uint32_t k = 0; k < kFrustumPlaneCount; ++k) {
    const FrustumPlane& p = f.planes[k];
    // A NaN component compares false: min x, max y, max z.
    const uint16_t x = float(p.nx) >= kViewZero ? kMaxX : kMinX;
    const uint16_t y = float(p.ny) < kViewZero ? kMinY : kMaxY;
    const uint16_t z = float(p.nz) < kViewZero ? kMinZ : kMaxZ;
    f.vertex_masks[k] = uint16_t(x << FrustumVertexMask::kXShift | y << FrustumVertexMask::kYShift |
                                 z << FrustumVertexMask::kZShift);
  }
}

void Matrix44InverseOrIdentity(math::Matrix44* out, const math::Matrix44* in) {
  const float det = math::Matrix44Determinant(in);
  // Compared as bit patterns of the magnitudes: a NaN determinant counts as large.
  if (math::MagnitudeBelow(det, kSingularDeterminant)) {
    for (uint32_t i = 0; i < 4; ++i) {
      for (uint32_t j = 0; j < 4; ++j) out->m[i][j] = i == j ? kViewUnit : kViewZero;
    }
    return;
  }
  const math::Mat4f m = math::Load(*in);
  // The adjugate: the transposed cofactors.
  math::Mat4f adjugate;
  for (uint32_t i = 0; i < 4; ++i) {
    for (uint32_t j = 0; j < 4; ++j) adjugate[j][i] = Cofactor(m, i, j);
  }
  if (!math::MagnitudeAtMost(det - kViewUnit, kUnitDeterminantTolerance)) {
    const float r = kViewUnit / det;
    for (auto& row : adjugate) {
      for (float& e : row) e *= r;
    }
  }
  math::Store(*out, adjugate);
}

}  // namespace tarn::render
