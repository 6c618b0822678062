/*
 * Derives a view's matrices from its camera and pixel rectangle, in an order where later ones
 * build on earlier ones: projection and view first, then the inverse, the product and the
 * transposes. The camera position and axes sent to the vertex constants are read from these
 * results, so they come last, before the view is handed to TarnMapMatrices.
 */
#include "game/scene/camera_matrices.h"

#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/shared_float.h"
#include "game/math/matrix_inverse.h"
#include "game/math/matrix_product.h"
#include "game/math/projection.h"
#include "game/render/builtin_shaders.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/render_utilities.h"
#include "game/render/renderer.h"
#include "game/render/view_record.h"
#include "orvix/console/graphics.h"
#include "orvix/ppc/context.h"
#include "resolve_probe.h"

namespace tarn::scene {
namespace {

using core::GuestRef;
using render::SceneRenderer;

// Matrices here hold the translation in their last row, so vectors multiply from the left.
constexpr uint32_t kTranslationRow = 3;
constexpr uint32_t kRightColumn = 0;
constexpr uint32_t kForwardColumn = 2;

// The two matrices must be distinct, as writing in place would overwrite elements still to be
// read. The translation in row 3 ends up in column 3.
void Transpose(math::Matrix44& out, const math::Matrix44& in) {
  for (uint32_t i = 0; i < 4; ++i) {
    for (uint32_t j = 0; j < 4; ++j) out.m[i][j] = in.m[j][i];
  }
}

// The order is that of the registers: right goes to 13, forward to 14.
struct CameraAxes {
  orvix::be<float> right[4];
  orvix::be<float> forward[4];
};
static_assert(sizeof(CameraAxes) == 16 * kCameraAxesRegisters);

void AxesFrom(CameraAxes& axes, const math::Matrix44& view) {
  for (uint32_t r = 0; r < 3; ++r) {
    // The view matrix takes world to camera, so the camera's axes in world space are its columns,
    // not its rows.
    axes.right[r] = view.m[r][kRightColumn];
    axes.forward[r] = view.m[r][kForwardColumn];
  }
  axes.right[3] = render::kDeviceConstantA;
  axes.forward[3] = render::kDeviceConstantA;
}

}  // namespace

void MapCameraMatrices(uint32_t view, uint32_t view_override) {
  SceneRenderer& v = GuestRef<SceneRenderer>(view);
  const uint32_t camera = v.camera;
  // Leaves before the first write, so neither the view nor the device constants change.
  if (camera == 0) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(),
                             "MapCameraMatrices: view {:#x} has no camera; its matrices stay as they were", view);
    return;
  }
  const render::ViewRenderRecord& c = GuestRef<render::ViewRenderRecord>(camera);
  const uint16_t width = v.pixel_rect.width, height = v.pixel_rect.height;
  v.aspect = float(double(int64_t(width))) / float(double(int64_t(height)));

  // Only the field-of-view form reads param_a; param_b and param_c serve both.
  if (v.projection_mode == kFixedScaleProjection) {
    math::BuildPerspectiveMatrix(&v.projection_matrix, v.aspect, kFixedScaleHeight, core::SharedFloat(c.param_b),
                                 core::SharedFloat(c.param_c));
  } else {
    math::BuildPerspectiveMatrixFov(&v.projection_matrix, core::SharedFloat(c.param_a), v.aspect,
                                    core::SharedFloat(c.param_b), core::SharedFloat(c.param_c));
  }
  render::ViewportMatrixBuild(&v.viewport_matrix, v.pixel_rect.x, v.pixel_rect.y, width, height);

  // An override replaces just the view matrix; the projection still comes from the camera, which
  // is therefore needed either way.
  if (view_override != 0) {
    v.view_matrix = GuestRef<math::Matrix44>(view_override);
  } else {
    math::Matrix44InverseAffine(&v.view_matrix, &GuestRef<math::Matrix44>(render::CameraWorldMatrix(camera)));
  }
  // Inverted from the view matrix rather than copied from the camera, so that it also fits an
  // override.
  math::Matrix44InverseAffine(&v.camera_to_world, &v.view_matrix);
  math::Matrix44Multiply(&v.view_projection, &v.view_matrix, &v.projection_matrix);
  Transpose(v.view_projection_t, v.view_projection);
  Transpose(v.projection_t, v.projection_matrix);

  const uint32_t device = render::CurrentGpuDevice();
  // The address of the translation row of camera_to_world, which is the eye's position in the
  // world.
  const uint32_t position = view + uint32_t(offsetof(SceneRenderer, camera_to_world) + offsetof(math::Matrix44, m[kTranslationRow][0]));
  render::ConstantShadowWrite(device, kVsRegCameraPosition, position);
  bridge::GuestStackFrame frame;
  auto axes = frame.Local<CameraAxes>();
  AxesFrom(*axes, v.view_matrix);
  orvix::console::GpuSetVertexShaderConstants(device, kVsRegCameraAxes, axes.address(), kCameraAxesRegisters);

  orvix::ppc::Register slot{};
  slot.u64 = view;
  TarnMapMatrices(slot);
}

}  // namespace tarn::scene
