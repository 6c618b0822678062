/*
 * Runs one effect slot from camera setup to restore. SetupViewMatrices switches the renderer to
 * the effect camera, loads the shader constants and draws the effect object's batch; if that drew,
 * it lays the quad from QuadBuild over the view in the slot's colour. The constants, draw key and
 * quad live in one guest stack frame, because the device and batch calls take guest addresses.
 * Both outcomes meet at the end, where the stencil states are set and the caller's camera is
 * rebuilt.
 */
#include "game/render/map/view_effect_pass.h"

#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/math/matrix_axes.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/object_batches.h"
#include "game/render/renderer.h"
#include "game/render/saved_render_states.h"
#include "game/scene/camera_matrices.h"
#include "game/scene/draw_key.h"
#include "game/scene/draw_opacity.h"
#include "game/scene/vertex_registers.h"
#include "orvix/console/graphics.h"
#include "orvix/ppc/context.h"
#include "resolve_probe.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<math::Matrix44> g_effect_camera_matrix{"render.effect_camera_matrix"};
bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_effect_object{"render.effect_object"};
bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_effect_texture{"render.effect_texture"};

namespace {

using core::GuestRef;
namespace console = orvix::console;
namespace rs = console::render_state;

constexpr float kZero = 0.0f;
constexpr float kOne = 1.0f;
constexpr uint32_t kColourBlockFirst = 4;  // blend_weights 4 to 7: the pass colour block
constexpr uint32_t kBlockFade = 5;
constexpr uint32_t kCameraRows = 3;
constexpr uint32_t kTriangleStrip = 6;
constexpr uint8_t kPassLightCount = 1;
constexpr uint8_t kFlagByteTopBits = 0xE0;

struct Float4 {
  orvix::be<float> v[4];
};

// Copies the values into a big-endian slot of the caller's frame, since ConstantShadowWrite reads
// them from a guest address.
void ShadowWrite(bridge::GuestStackFrame& frame, uint32_t device, uint32_t reg, const float (&values)[4]) {
  auto c = frame.Local<Float4>();
  for (uint32_t i = 0; i < 4; ++i) c->v[i] = values[i];
  ConstantShadowWrite(device, reg, c.address());
}

// Fills the quad in the plane y = 1, with x stretched by the aspect: at 1.5, x runs from -0.75 to
// 0.75 while z stays within -0.5 to 0.5.
void QuadBuild(EffectPassQuad& q, float aspect) {
  struct Corner {
    float x, z, u0, v0, u2, v2;
  };
  // The order is that of a triangle strip and must stay so. The first texture pair has v falling
  // as z rises (1 at the low edge, 0 at the high one), while the third pair has v rising with z.
  constexpr Corner kCorners[kEffectPassVertexCount] = {
      {kEffectQuadLow, kEffectQuadLow, kZero, kOne, kZero, kZero},
      {kEffectQuadLow, kEffectQuadHigh, kZero, kZero, kZero, kOne},
      {kEffectQuadHigh, kEffectQuadLow, kOne, kOne, kOne, kZero},
      {kEffectQuadHigh, kEffectQuadHigh, kOne, kZero, kOne, kOne},
  };
  for (uint32_t i = 0; i < kEffectPassVertexCount; ++i) {
    const Corner& c = kCorners[i];
    EffectPassVertex& v = q.v[i];
    v.position[0] = aspect * c.x;
    v.position[1] = kOne;
    v.position[2] = c.z;
    v.direction[0] = kZero;
    v.direction[1] = kZero;
    v.direction[2] = kOne;
    v.uv[0][0] = c.u0;
    v.uv[0][1] = c.v0;
    v.uv[1][0] = kZero;
    v.uv[1][1] = kZero;
    v.uv[2][0] = c.u2;
    v.uv[2][1] = c.v2;
  }
}

// The stencil states every path ends with; the last decides whether the stencil stays on.
void StencilStatesSet(uint32_t device, uint32_t stencil) {
  DeviceStateSet(device, rs::kStencilFunc, 7);
  DeviceStateSet(device, rs::kStencilPass, 2);
  DeviceStateSet(device, rs::kStencilFail, 2);
  DeviceStateSet(device, rs::kStencilZFail, 0);
  DeviceStateSet(device, rs::kStencilMask, 0);
  DeviceStateSet(device, rs::kStencilWriteMask, 0);
  DeviceStateSet(device, rs::kStencilRef, 0);
  DeviceStateSet(device, rs::kStencilEnable, stencil);
}

}  // namespace

// The renderer must be valid, as it is used without a null test. The slot matters to the quad's
// colour alone; the object and texture come from the globals, which the caller must have set for
// the same slot.
void SetupViewMatrices(uint32_t renderer, uint32_t slot) {
  {
    // TarnViewMatrices takes its argument in a guest register, so the renderer's address is handed
    // over in one.
    orvix::ppc::Register r3{};
    r3.u64 = renderer;
    TarnViewMatrices(r3);
  }
  SceneRenderer& r = GuestRef<SceneRenderer>(renderer);
  const uint32_t record = *g_device_record_pointer;
  const uint32_t device = CurrentGpuDevice();
  bridge::GuestStackFrame frame;
  ShadowWrite(frame, device, console::kGpuPixelConstantFirst + kPsRegFill, {kZero, kZero, kZero, kZero});

  auto key = frame.Local<scene::DrawKey>();
  *key = scene::DrawKey{};
  key->context_word = uint32_t(r.ambient);
  key->zero_byte = kPassLightCount;
  // Clears the top three bits and keeps the lower five of the default key: 0xFF would become 0x1F.
  key->flag_byte = uint8_t(key->flag_byte & ~kFlagByteTopBits);
  auto quad = frame.Local<EffectPassQuad>();
  QuadBuild(*quad, r.aspect);

  // Without a device record there is no table to look in, so state object 0 is bound instead.
  console::GpuBindStateObject(device, record != 0 ? StateObjectTableEntry(GuestRef<DeviceRecord>(record), kEffectPassStateObject) : 0u);
  // The caller's mode is saved before the fixed-scale one replaces it. The new mode has to be in
  // place before MapCameraMatrices runs, and the same pair of steps at the end undoes it.
  const uint32_t mode = r.projection_mode;
  r.projection_mode = scene::kFixedScaleProjection;
  scene::MapCameraMatrices(renderer, g_effect_camera_matrix.address());

  // No object matrix is applied, so the world view is the view matrix itself. Its transpose is
  // what goes to the world view registers below.
  r.world_view = r.view_matrix;
  math::Matrix44 t;
  const math::Matrix44 view = r.view_matrix;
  math::Matrix44Transpose(&t, &view);
  r.world_view_t = t;

  // The fade has to be written before the upload, which sends weights 4 to 7 straight from the
  // renderer's memory, starting 16 bytes into blend_weights. The current draw opacity is then set
  // from the same weight, so the two agree.
  r.blend_weights[kBlockFade] = kOne;
  ConstantShadowWrite(device, scene::kVsRegDrawParams,
                      renderer + uint32_t(offsetof(SceneRenderer, blend_weights)) + 4 * kColourBlockFirst);
  *scene::g_current_draw_opacity = float(r.blend_weights[kBlockFade]);

  console::GpuSetVertexShaderConstants(device, scene::kVsRegProjectionT, renderer + uint32_t(offsetof(SceneRenderer, projection_t)),
                                       scene::kMatrixRows4);
  console::GpuSetVertexShaderConstants(device, scene::kVsRegWorldViewT, renderer + uint32_t(offsetof(SceneRenderer, world_view_t)),
                                       scene::kMatrixRows4);
  console::GpuSetVertexShaderConstants(device, scene::kVsRegMapCamera, g_effect_camera_matrix.address(), kCameraRows);

  const uint32_t object = *g_effect_object;
  // With no effect object the batch call is skipped and nothing counts as drawn. Only the low byte
  // of the result is tested, so 0x100 would mean not drawn.
  const bool drawn = object != 0 &&
                     uint8_t(DrawObjectBatches(object, 0, r.own_render_object, key.address(),
                                               renderer + uint32_t(offsetof(SceneRenderer, view_matrix)), key->zero_byte,
                                               float(r.object_param), 0)) != 0;
  if (drawn) {
    // The test keeps the colour table index in range. Slot 0 or 4 is logged and leaves the colour
    // register alone, but the quad is still drawn.
    if (slot >= 1 && slot <= kEffectSlotCount) {
      ShadowWrite(frame, device, console::kGpuPixelConstantFirst + kPsRegSlotColour, kEffectSlotColours[slot]);
    } else {
      ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "SetupViewMatrices: slot {} has no colour", slot);
    }
    // Depth testing and culling are off, so neither earlier depth nor the quad's winding can hide
    // it. This function does not put these blend, depth and cull states back.
    DeviceStateSet(device, rs::kAlphaBlendEnable, 1);
    DeviceStateSet(device, rs::kSrcBlend, 6);
    DeviceStateSet(device, rs::kDestBlend, 7);
    DeviceStateSet(device, kStateToggled, 0);
    DeviceStateSet(device, rs::kZEnable, 0);
    DeviceStateSet(device, rs::kZWriteEnable, 0);
    DeviceStateSet(device, rs::kAlphaTestEnable, 0);
    DeviceStateSet(device, rs::kCullMode, 0);
    // Stages 1 to 3 are emptied so that no texture of the batch draw stays bound there beside the
    // mask on stage 0.
    for (uint32_t stage : {1u, 2u, 3u}) console::GpuSetTexture(device, stage, 0);
    console::GpuSetTexture(device, 0, *g_effect_texture);
    StencilStatesSet(device, 0);
    console::GpuDrawUserData(device, kTriangleStrip, kEffectPassVertexCount, quad.address(), sizeof(EffectPassVertex));
  }
  // Runs whether or not the quad was drawn. After the quad it repeats the same states and differs
  // in the last one, which turns the stencil on.
  StencilStatesSet(device, 1);
  // The mode goes back first, because the matrices are rebuilt from the renderer after it; 0
  // stands in place of the effect camera's matrix.
  r.projection_mode = mode;
  scene::MapCameraMatrices(renderer, 0);
}

}  // namespace tarn::render
