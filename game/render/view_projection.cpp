/*
 * Builds the matrix from clip space to a view's pixels and chains it behind the camera's inverse
 * and the projection. Points are row vectors, so the leftmost matrix acts first, and the division
 * by w comes once, after the whole chain.
 */
#include "game/render/view_projection.h"

#include <bit>
#include <cmath>

#include "game/core/guest_ref.h"
#include "game/math/matrix_inverse.h"
#include "game/math/matrix_product.h"
#include "game/math/projection.h"
#include "game/render/renderer.h"
#include "game/render/view_record.h"

namespace tarn::render {

namespace {

// A float whose sum with v keeps v rounded to an integer in the low bits of its pattern.
constexpr float kRoundingConstant = 12582912.0f;  // 1.5 × 2^23

math::Matrix44 Multiply(const math::Matrix44& a, const math::Matrix44& b) {
  math::Matrix44 out;
  math::Matrix44Multiply(&out, &a, &b);
  return out;
}

}  // namespace

uint16_t ViewPixelSize(float fraction, uint16_t size) {
  // Near 1.5 × 2^23 floats step by exactly 1, so the sum itself rounds, and the constant's own low
  // 16 bits are 0. A fraction of 0.5 of 1280 gives the pattern 0x4B400280, whose low half is 640.
  return uint16_t(std::bit_cast<uint32_t>(std::fma(fraction, float(size), kRoundingConstant)));
}

void ViewportMatrixBuild(math::Matrix44* out, uint32_t x, uint32_t y, uint16_t width, uint16_t height) {
  // The halves are whole pixels: a width of 641 gives 320, so the mapped span is 640.
  const float hw = float(width / 2);
  const float hh = float(height / 2);
  math::Store(*out, {{{hw, 0, 0, 0}, {0, -hh, 0, 0}, {0, 0, 1, 0}, {float(x) + hw, float(y) + hh, 0, 1}}});
}

void ViewViewportMatrix(uint32_t view, math::Matrix44* out) {
  const ViewPixelRect rect = ComputeViewRect(view);
  ViewportMatrixBuild(out, rect.left, rect.top, rect.width, rect.height);
}

math::Vec3f TransformPointProjective(const math::Mat4f& m, const math::Vec3f& p) {
  // The order of the additions differs between the components and belongs to the result:
  // regrouping them can change the last bits.
  const float w = ((p.y * m[1][3] + p.x * m[0][3]) + p.z * m[2][3]) + m[3][3];
  const float x = ((p.z * m[2][0] + p.y * m[1][0]) + p.x * m[0][0]) + m[3][0];
  const float y = ((p.x * m[0][1] + p.z * m[2][1]) + p.y * m[1][1]) + m[3][1];
  const float z = ((p.x * m[0][2] + p.z * m[2][2]) + p.y * m[1][2]) + m[3][2];
  const float r = 1.0f / w;
  return {x * r, y * r, z * r};
}

void ViewProjectToPixels(uint32_t view, uint32_t out, uint32_t point) {
  const ViewRecord& v = core::GuestRef<ViewRecord>(view);
  const ViewRenderRecord& camera = core::GuestRef<ViewRenderRecord>(v.render_record);
  // The camera matrix places the camera in the world; its inverse takes world points to it.
  math::Matrix44 to_camera;
  math::Matrix44InverseAffine(&to_camera, &core::GuestRef<math::Matrix44>(camera.inverse_target));
  const float aspect = float(v.width_fraction) * (float(v.width) / (float(v.height_fraction) * float(v.height)));
  math::Matrix44 projection;
  if (camera.inverse_dirty == kFieldOfViewProjection) {
    math::BuildPerspectiveMatrixFov(&projection, camera.param_a, aspect, camera.param_b * kProjectionNearScale,
                                    camera.param_c * kProjectionFarScale);
  } else {
    math::BuildPerspectiveMatrix(&projection, aspect, kViewUnit, camera.param_b, camera.param_c);
  }
  math::Matrix44 viewport;
  ViewViewportMatrix(view, &viewport);
  // The viewport's offset in the fourth row is multiplied by the point's w, and the final division
  // takes that out again: with half width 640 and left 0, x 1 and w 2 give (640 + 1280) / 2 = 960.
  const math::Matrix44 m = Multiply(Multiply(to_camera, projection), viewport);
  math::Vec3& o = core::GuestRef<math::Vec3>(out);
  math::Store(o, TransformPointProjective(math::Load(m), math::Load(core::GuestRef<math::Vec3>(point))));
}

}  // namespace tarn::render
