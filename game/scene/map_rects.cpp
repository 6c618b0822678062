/*
 * Draws the renderer's list of map rectangles, once for every batch of a rectangle's material set
 * that MaterialPassSetup accepts. States and constants common to the whole list are set once,
 * before the loop; texture ranges and vertices are worked out per batch, since they depend on the
 * textures that batch uses. A single quad in the guest stack frame is rewritten for each draw.
 * Nothing here computes g_map_camera_matrix, so it must already hold the map camera when the list
 * is drawn.
 */
#include "game/scene/map_rects.h"

#include <algorithm>
#include <array>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/render/batches/material_pass.h"
#include "game/render/batches/render_bindings.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/material_set.h"
#include "game/render/renderer.h"
#include "game/render/resources/texture.h"
#include "game/render/shadergen/shader_source.h"
#include "game/scene/draw_key.h"
#include "game/scene/draw_opacity.h"
#include "game/scene/map_draws.h"
#include "game/scene/map_view_draw.h"
#include "game/scene/vertex_registers.h"
#include "orvix/console/graphics.h"
#include "resolve_probe.h"

namespace tarn::scene {

namespace {

using core::GuestRef;
using render::SceneRenderer;
namespace console = orvix::console;

constexpr uint32_t kVsRegViewProjection = 8;  // four registers
constexpr uint32_t kDrawParamOpacity = 5;     // of blend_weights: the draw-parameter vector's second
constexpr uint32_t kDrawParamFirst = 4;
constexpr uint32_t kRectGateState = 328;
constexpr uint32_t kSavedStates[] = {40, 48, 60, 312};

struct UvRange {
  float u_min = kMapZero, v_min = kMapZero, u_max = kMapUnit, v_max = kMapUnit;
};

// Stage k's range: the default unless its texture shows a render target.
UvRange StageRange(uint32_t stage) {
  // A stage without a texture record, or with an ordinary texture, keeps the full range of 0 to 1.
  UvRange range;
  const uint32_t texture = render::StageTextureRecord(stage);
  if (texture != 0 && (GuestRef<render::TextureRecord>(texture).flags & render::TextureFlags::kRenderTexture) != 0) {
    render::RenderTextureUvRect(texture, range.u_min, range.v_min, range.u_max, range.v_max);
  }
  return range;
}

std::array<UvRange, kMapRectStages> BatchRanges(uint32_t batch) {
  std::array<UvRange, kMapRectStages> ranges;
  for (uint32_t k = 0; k < kMapRectStages; ++k) {
    const uint32_t stage = render::BatchFindTextureStage(batch, k);
    if (stage != 0) {
      // If only stage 0 exists, the later stages all take its range. If stage 0 is missing it
      // keeps 0 to 1, and a missing stage 1 then repeats that.
      ranges[k] = StageRange(stage);
    } else if (k > 0) {
      ranges[k] = ranges[k - 1];  // a missing stage repeats the one before
    }
  }
  return ranges;
}

void RectDraw(uint32_t device, uint32_t record, const render::PanelRectRecord& e,
              const std::array<UvRange, kMapRectStages>& ranges, uint32_t quad) {
  // In this record x1 and y1 are a width and a height, not a far corner: x0 = 10 with x1 = 30
  // covers 10 to 40.
  const float x = e.x0, z = e.y0, w = e.x1, h = e.y1;
  const float xs[kQuadCorners] = {x, x, x + w, x + w};
  const float zs[kQuadCorners] = {z, z + h, z, z + h};
  for (uint32_t c = 0; c < kQuadCorners; ++c) {
    MapRectVertex& v = GuestRef<MapRectVertex>(quad + uint32_t(sizeof(MapRectVertex)) * c);
    v.position[0] = xs[c];
    v.position[1] = kMapUnit;
    v.position[2] = zs[c];
    // v runs against z: corner 0 at (x, z) takes u_min and v_max, and corner 3 at (x + w, z + h)
    // takes u_max and v_min.
    const bool high_u = c >= 2, high_v = (c & 1) == 0;
    for (uint32_t k = 0; k < kMapRectStages; ++k) {
      v.uv[k][0] = high_u ? ranges[k].u_max : ranges[k].u_min;
      v.uv[k][1] = high_v ? ranges[k].v_max : ranges[k].v_min;
    }
  }
  MapDeclarationBind(device, record, kMapRectDeclaration);
  console::GpuDrawUserData(device, kPrimitiveTriangleStrip, kQuadCorners, quad, sizeof(MapRectVertex));
}

}  // namespace

void MapPanelRects(uint32_t renderer) {
  if (renderer == 0) return;
  SceneRenderer& r = GuestRef<SceneRenderer>(renderer);
  const uint16_t count = r.map_rect_list.count;
  // An empty list leaves before a device state is touched, so there is nothing to undo.
  if (count == 0) return;
  const uint32_t device = render::CurrentGpuDevice();
  const uint32_t record = *render::g_device_record_pointer;
  for (uint32_t s : kSavedStates) render::CallStateTableEntry(record, s);
  render::DeviceStateSet(device, 40, 0);
  render::DeviceStateSet(device, 48, 0);
  render::DeviceStateSet(device, 60, 1);

  bridge::GuestStackFrame frame;
  auto key = frame.Local<render::DrawStateRecord>();
  *key = render::DrawStateRecord{};
  key->state_word = 1;
  // The key is filled once and shared by the passes of the whole list; its flag follows bit 0 of
  // render_mode.
  key->flag_byte = (uint32_t(r.render_mode) & 1) != 0 ? DrawKeyFlags::kRenderMode : uint8_t(0);
  auto quad = frame.Local<std::array<MapRectVertex, kQuadCorners>>();

  console::GpuSetVertexShaderConstants(device, kVsRegViewProjection,
                                       renderer + uint32_t(offsetof(SceneRenderer, view_projection_t)), kMatrixRows4);
  console::GpuSetVertexShaderConstants(device, kVsRegProjectionT, g_map_camera_matrix.address(), kMatrixRows4);
  // The opacity is the second float of the vector sent next, so it has to be stored before the
  // write.
  r.blend_weights[kDrawParamOpacity] = kMapUnit;
  render::ConstantShadowWrite(device, kVsRegDrawParams,
                              renderer + uint32_t(offsetof(SceneRenderer, blend_weights)) + 4 * kDrawParamFirst);
  *g_current_draw_opacity = kMapUnit;
  render::DeviceStateSet(device, kRectGateState, 1);

  const uint32_t list = r.map_rect_list.data;
  const float aspect = r.aspect;
  // No more entries than the storage holds.
  const uint32_t n = list != 0 ? std::min<uint32_t>(count, r.map_rect_list.capacity) : 0u;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t at = list + uint32_t(sizeof(render::PanelRectRecord)) * i;
    // Works on a copy, because the scaling below would otherwise change the list itself and be
    // applied again the next time it is drawn.
    render::PanelRectRecord e = GuestRef<render::PanelRectRecord>(at);
    if (e.flag != 0) {
      // Position and width are both scaled, so the rectangle keeps its proportions: with an aspect
      // of 1.5, 0.2 and 0.4 become 0.3 and 0.6.
      e.x0 = float(e.x0) * aspect;
      e.x1 = float(e.x1) * aspect;
    }
    const uint32_t set = e.target;
    // An entry without a material set has no batches and so draws nothing.
    const uint32_t batches = set != 0 ? GuestRef<render::MaterialSet>(set).record_count : 0u;
    for (uint32_t b = 0; b < batches; ++b) {
      const uint32_t batch = render::MaterialSetRecord(set, b);
      // A refused pass skips just this batch; the entry's other batches are still tried.
      if (render::MaterialPassSetup(batch, 0, key.address(), float(r.batch_draw_param)) == 0) continue;
      const std::array<UvRange, kMapRectStages> ranges = BatchRanges(batch);
      orvix::ppc::Register r25{}, r27{};
      // TarnMapRect takes its arguments as registers: r25 is the address of the entry in the list,
      // whose x values are unscaled, and r27 is the renderer.
      r25.u64 = at;
      r27.u64 = renderer;
      TarnMapRect(r25, r27);
      RectDraw(device, record, e, ranges, quad.address());
    }
  }

  // The blend states are not in kSavedStates, so they are left at a fixed 6 and 7 whatever the
  // passes set.
  render::DeviceStateSet(device, kBlendSourceState, 6);
  render::DeviceStateSet(device, kBlendDestState, 7);
  for (uint32_t s : kSavedStates) render::RenderStateSavePop(record, s);
  // The gate state is not saved either; it is on only while the list is drawn.
  render::DeviceStateSet(device, kRectGateState, 0);
}

}  // namespace tarn::scene
