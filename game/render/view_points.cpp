/*
 * Carries points between 3D, a view's screen coordinates and its pixels, and tests boxes against
 * its clip volume. The point conversions read the guest records through ViewProjection and chain
 * its matrices for row vectors, so the left factor applies first. The two screen conversions join
 * two projections in clip space: the field-of-view one on the 3D side and the width and height one
 * on the screen side. Input points are copied before the result is stored, so out may be the same
 * address as in.
 */
#include "game/render/view_points.h"

#include <bit>
#include <cmath>
#include <utility>

#include "game/core/guest_ref.h"
#include "game/math/matrix_inverse.h"
#include "game/math/matrix_point.h"
#include "game/math/matrix_product.h"
#include "game/math/projection.h"
#include "game/render/render_utilities.h"
#include "game/render/view_record.h"
#include "game/render/view_rect.h"

namespace tarn::render {

namespace {

using math::Matrix44;
using math::Vec3f;

// What the projections read of a view and its render record.
struct ViewProjection {
  // The order of these members matters: record_address is initialised from view, and record from
  // record_address. Both references look at the live guest records, while aspect is computed once
  // at construction.
  const ViewRecord& view;
  uint32_t record_address;
  const ViewRenderRecord& record;
  float aspect;

  explicit ViewProjection(uint32_t v)
      : view(core::GuestRef<ViewRecord>(v)),
        record_address(view.render_record),
        record(core::GuestRef<ViewRenderRecord>(record_address)) {
    // Width over height of the sub-rectangle, not of the whole view: 1280 x 720 with fractions 0.5
    // and 1 gives 0.5 × (1280 / 720), about 0.889.
    const float d = float(view.height_fraction) * float(uint16_t(view.height));
    const float r = float(uint16_t(view.width)) / d;
    aspect = float(view.width_fraction) * r;
  }
  float FieldOfView() const { return record.param_a; }
  float Near() const { return record.param_b; }
  float Far() const { return record.param_c; }
  bool FieldOfViewMode() const { return record.inverse_dirty == kFieldOfViewProjection; }

  Matrix44 Fov(float near_scale = 1.0f, float far_scale = 1.0f) const {
    Matrix44 m;
    math::BuildPerspectiveMatrixFov(&m, FieldOfView(), aspect, Near() * near_scale, Far() * far_scale);
    return m;
  }
  Matrix44 Terms() const {
    Matrix44 m;
    math::BuildPerspectiveMatrix(&m, aspect, kViewUnit, Near(), Far());
    return m;
  }
  // The rotation built from the render record's camera matrix.
  Matrix44 Rotation() const {
    Matrix44 r;
    math::Matrix44InverseAffine(&r, &Camera());
    return r;
  }
  const Matrix44& Camera() const { return core::GuestRef<Matrix44>(ViewRenderRecordCamera(record_address)); }
};

Matrix44 Multiply(const Matrix44& a, const Matrix44& b) {
  Matrix44 out;
  math::Matrix44Multiply(&out, &a, &b);
  return out;
}

Matrix44 Inverse(const Matrix44& m) {
  Matrix44 out;
  math::Matrix44Inverse(&out, &m);
  return out;
}

Vec3f Project(const Matrix44& m, const Vec3f& p) { return TransformPointProjective(math::Load(m), p); }

// w of p under m, in the order and with the fused steps the view code uses.
float PointW(const math::Mat4f& m, const Vec3f& p) {
  float w = p.y * m[1][3];
  w = std::fma(p.z, m[2][3], w);
  w = std::fma(p.x, m[0][3], w);
  return w + m[3][3];
}

// With the sign cleared, the bit patterns of floats order like their magnitudes, so a w of -5e-7
// counts as at the eye. A NaN's pattern lies above the bound, so it is not caught here.
bool AtEye(float w) { return std::bit_cast<uint32_t>(std::fabs(w)) < std::bit_cast<uint32_t>(kViewEyeW); }

void AnchorShift(uint8_t anchor, float& x, float& y) {
  if (anchor >= kViewAnchorCount) return;
  // Anchors number a 3 x 3 grid row by row: 2 is column 2, row 0, so x grows and y shrinks by
  // kViewHalf, while 4, the middle, moves nothing.
  const uint32_t column = anchor % 3, row = anchor / 3;
  if (column == 0) x -= kViewHalf;
  if (column == 2) x += kViewHalf;
  if (row == 0) y -= kViewHalf;
  if (row == 2) y += kViewHalf;
}

bool WithinCube(const Vec3f& p, float h) {
  auto in = [h](float c) { return c >= -h && c <= h; };
  return in(p.x) && in(p.y) && in(p.z);
}

// The clamp's two steps as the view code takes them: a NaN fails both tests.
float ClampStep(float u, float low, float low_value, float high, float high_value) {
  // With bounds -1 and 1, a u of 2 passes the first step and becomes high_value in the second. A
  // NaN also comes out as high_value, since the second test fails for it too.
  const float k1 = low - u >= 0.0f ? low_value : u;
  return high - k1 >= 0.0f ? k1 : high_value;
}

Vec3f LoadPoint(uint32_t address) { return math::Load(core::GuestRef<math::Vec3>(address)); }
void StorePoint(uint32_t address, const Vec3f& p) { math::Store(core::GuestRef<math::Vec3>(address), p); }

}  // namespace

void ViewProjectToPixels(uint32_t view, uint32_t out, uint32_t in) {
  const ViewProjection v(view);
  Matrix44 viewport;
  ViewViewportMatrix(view, &viewport);
  const Matrix44 p = v.FieldOfViewMode() ? v.Fov(kViewNearScale, kViewFarScale) : v.Terms();
  const Matrix44 m = Multiply(Multiply(v.Rotation(), p), viewport);
  StorePoint(out, Project(m, LoadPoint(in)));
}

uint32_t ViewScreenToPoint(uint32_t view, uint32_t out, float x, float y, float z, uint8_t camera_space,
                           uint8_t anchor) {
  const ViewProjection v(view);
  AnchorShift(anchor, x, y);
  // Depth goes into the point's y, one unit further out, and the screen's y into its negated z. A
  // screen z of 0 therefore lies at depth 1.
  const Vec3f q = Project(v.Terms(), {x, z + kViewUnit, -(y / v.aspect)});
  if (!WithinCube(q, kViewScreenCube)) return 0;
  // This inverse alone ends in camera space; the camera matrix after it places the point in the
  // world.
  Matrix44 g = Inverse(v.Fov());
  if (camera_space == 0) g = Multiply(g, v.Camera());
  StorePoint(out, Project(g, q));
  return 1;
}

uint32_t ViewPointToScreen(uint32_t view, uint32_t out, uint32_t in, uint8_t camera_space, uint8_t anchor,
                           uint8_t skip_test) {
  const ViewProjection v(view);
  Matrix44 m = v.Fov();
  if (camera_space == 0) m = Multiply(v.Rotation(), m);
  const Vec3f p = LoadPoint(in);
  const float w = PointW(math::Load(m), p);
  if (AtEye(w)) return 0;
  math::Vec3 point, moved;
  math::Store(point, p);
  math::TransformPoint(&moved, &m, &point);
  const float s = kViewUnit / w;
  Vec3f t = math::Load(moved);
  t = {t.x * s, t.y * s, t.z * s};
  if (skip_test == 0 && !WithinCube(t, kViewUnit)) return 0;
  // Undoes the mapping of ViewScreenToPoint: the inverse gives depth in y and height in z, so the
  // two are swapped and y is negated and scaled by the aspect. The one unit added to depth there
  // is not taken off here.
  Vec3f o = Project(Inverse(v.Terms()), t);
  std::swap(o.y, o.z);
  o.y = -(v.aspect * o.y);
  AnchorShift(anchor, o.x, o.y);
  // Clamping follows the anchor shift, so the shifted x and y are what end up in range; depth
  // stays as it is.
  if (camera_space != 0) {
    o.x = ClampStep(o.x, kViewClipLow, float(kViewClampLow), kViewUnit, float(kViewClampHigh));
    o.y = ClampStep(o.y, kViewClipLow, float(kViewClampLow), kViewUnit, float(kViewClampHigh));
  }
  StorePoint(out, o);
  return 1;
}

uint32_t ViewPointToPixel(uint32_t view, uint32_t out, uint32_t in, uint8_t camera_space, uint8_t clamp) {
  const ViewProjection v(view);
  Matrix44 m = v.FieldOfViewMode() ? v.Fov() : v.Terms();
  if (camera_space == 0) m = Multiply(v.Rotation(), m);
  Matrix44 viewport;
  ViewViewportMatrix(view, &viewport);
  m = Multiply(m, viewport);
  const Vec3f p = LoadPoint(in);
  if (AtEye(PointW(math::Load(m), p))) return 0;
  Vec3f o = Project(m, p);
  const ViewSubRect r = ViewSubRectangle(view);
  const uint16_t left = uint16_t(r.left), top = uint16_t(r.top);
  const float l = left, t = top, rt = uint16_t(left + r.width), b = uint16_t(top + r.height);
  if (clamp != 0) {
    o.x = ClampStep(o.x, l, l, rt, rt);
    o.y = ClampStep(o.y, t, t, b, b);
    StorePoint(out, o);
    return 1;
  }
  // The position is stored even when the result is 0 for a point outside the rectangle. With left
  // 640 and width 640, an x of 1280 still gives 1.
  StorePoint(out, o);
  return (o.x <= rt && o.x >= l && o.y <= b && o.y >= t) ? 1 : 0;
}

uint32_t Vec3WithinCube(uint32_t point, float h) { return WithinCube(LoadPoint(point), h) ? 1 : 0; }

uint32_t ViewBoxVisible(uint32_t view, uint32_t box) {
  // Uses the clip matrix stored in the view, so the answer is only as fresh as the last build of
  // that matrix, unlike the point conversions.
  const math::Mat4f clip = math::Load(core::GuestRef<ViewRecord>(view).camera_matrix);
  float b[6];
  for (uint32_t k = 0; k < 6; ++k) b[k] = core::GuestRef<orvix::be<float>>(box + k * sizeof(float));
  return BoxVisibleInClip(clip, b);
}

uint32_t BoxVisibleInClip(const math::Mat4f& clip, const float b[6]) {
  const float x0 = b[0], y0 = b[1], z0 = b[2], x1 = b[3], y1 = b[4], z1 = b[5];
  const Vec3f corners[8] = {{x0, y0, z0}, {x0, y0, z1}, {x1, y0, z1}, {x1, y0, z0},
                            {x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}};
  const Vec3f centre = TransformPointProjective(clip, {(x0 + x1) * kViewHalf, (y0 + y1) * kViewHalf,
                                                       (z0 + z1) * kViewHalf});
  // Lower left, upper right, upper left and lower right extremes, all starting at the projected
  // centre. A corner replaces one only when it lies strictly further out in both x and y; if none
  // does, the centre stays in that place.
  Vec3f e[4] = {centre, centre, centre, centre};
  for (const Vec3f& corner : corners) {
    const Vec3f q = TransformPointProjective(clip, corner);
    if (q.x < e[0].x && q.y < e[0].y) {
      e[0] = q;
    } else if (q.x > e[1].x && q.y > e[1].y) {
      e[1] = q;
    } else if (q.x < e[2].x && q.y > e[2].y) {
      e[2] = q;
    } else if (q.x > e[3].x && q.y < e[3].y) {
      e[3] = q;
    }
  }
  uint32_t left = 0, right = 0, below = 0, above = 0, near = 0;
  for (const Vec3f& q : e) {
    left += q.x < kViewClipLow;
    right += q.x > kViewUnit;
    below += q.y < kViewClipLow;
    above += q.y > kViewUnit;
    near += q.z < kViewBoxNear;
  }
  constexpr uint32_t kAll = 4;
  // One side must hold all four extremes to reject the box: x values 1.2, 1.3, 1.5 and 1.6 give 0,
  // but with 0.9 among them the count is 3 and the box stays visible. NaNs add to no count, so
  // they lean towards visible.
  return (left == kAll || right == kAll || below == kAll || above == kAll || near == kAll) ? 0 : 1;
}

}  // namespace tarn::render
