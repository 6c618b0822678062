/*
 * Chooses blend factors for the map draws, binds their vertex declaration and uploads the camera
 * constants their vertex shaders read. The blend depends on the material's flags alone, while the
 * upload also rewrites world_view and world_view_t in the renderer. It takes g_map_camera_matrix
 * and projection_t as they stand, so a caller has to bring the cameras up to date first.
 */
#include "game/scene/map_draws.h"

#include <cstddef>

#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/math/matrix_axes.h"
#include "game/render/device_record.h"
#include "game/render/renderer.h"
#include "game/scene/map_view_draw.h"
#include "game/scene/vertex_registers.h"
#include "orvix/console/graphics.h"

namespace tarn::scene {

namespace {
constexpr uint32_t kVsRegFixedProjection = 4;
}

// The tests run in order of precedence: a flags_byte of 0x30 has both bits and still gives {6, 7,
// true}, and kInverse counts only when neither byte bit is set.
MapBlend MapBlendOf(uint8_t flags_byte, uint32_t flags_word) {
  if ((flags_byte & MapBlendBits::kAdditive) != 0) return {6, 7, true};
  if ((flags_byte & MapBlendBits::kMultiply) != 0) return {1, 6, false};
  if ((flags_word & MapBlendBits::kInverse) != 0) return {9, 1, false};
  return {6, 1, false};
}

void MapDeclarationBind(uint32_t device, uint32_t record, uint32_t index) {
  const render::DeviceRecord* d = record != 0 ? &core::GuestRef<render::DeviceRecord>(record) : nullptr;
  if (d == nullptr || d->vertex_declarations == 0u || index >= d->vertex_declaration_count) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "map draw: no vertex declaration {} in the device record", index);
    return;
  }
  // Table entries are 4-byte words, so index 50 is read at the table's address + 200.
  orvix::console::GpuBindStateObject(device, core::GuestRef<orvix::be<uint32_t>>(d->vertex_declarations + 4 * index));
}

void MapViewConstantsUpload(uint32_t device, uint32_t renderer, uint32_t view_first, uint32_t view_rows) {
  namespace console = orvix::console;
  using render::SceneRenderer;
  SceneRenderer& r = core::GuestRef<SceneRenderer>(renderer);
  // The view is copied unchanged, so vertices are taken as already in world space.
  r.world_view = r.view_matrix;
  math::Matrix44Transpose(&r.world_view_t, &r.world_view);
  auto field = [&](size_t offset) { return renderer + uint32_t(offset); };
  console::GpuSetVertexShaderConstants(device, kVsRegWorldViewT, field(offsetof(SceneRenderer, world_view_t)), kMatrixRows4);
  console::GpuSetVertexShaderConstants(device, kVsRegMapCamera, g_map_camera_matrix.address(), kMatrixRows3);
  console::GpuSetVertexShaderConstants(device, kVsRegProjectionT, field(offsetof(SceneRenderer, projection_t)), kMatrixRows4);
  bridge::GuestStackFrame frame;
  // One scratch matrix serves both transposes, so each upload must directly follow its own.
  auto t = frame.Local<math::Matrix44>();
  math::Matrix44Transpose(&*t, &r.projection_matrix);
  console::GpuSetVertexShaderConstants(device, kVsRegFixedProjection, t.address(), kMatrixRows4);
  math::Matrix44Transpose(&*t, &r.view_matrix);
  console::GpuSetVertexShaderConstants(device, view_first, t.address(), view_rows);
}

}  // namespace tarn::scene
