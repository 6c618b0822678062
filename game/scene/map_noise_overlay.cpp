/*
 * Lays moving noise over the current view with a single four-corner triangle strip.
 * MapNoiseOverlayDraw switches the renderer to the fixed-scale projection, builds the vertices in
 * a guest stack frame, uploads the constants, binds the two noise textures and lets
 * DrawObjectBatches decide whether QuadDraw runs. The movement comes from fresh random texture
 * offsets, so no time or position is kept between draws. The projection mode and g_lighting_off
 * are changed for the length of the draw and put back at the end, so an early return in between
 * would leak them into later draws.
 */
#include "game/scene/map_noise_overlay.h"

#include <array>
#include <cmath>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/math/matrix_axes.h"
#include "game/render/device_binds.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/material_set.h"
#include "game/render/materials/builtin_materials.h"
#include "game/render/object_batches.h"
#include "game/render/object_lights.h"
#include "game/render/renderer.h"
#include "game/render/shadergen/shader_source.h"
#include "game/render/view_record.h"
#include "game/scene/camera_matrices.h"
#include "game/scene/draw_opacity.h"
#include "game/scene/map_draws.h"
#include "game/scene/map_view_draw.h"
#include "game/scene/vertex_registers.h"
#include "orvix/console/crt_random.h"
#include "orvix/console/graphics.h"

namespace tarn::scene {

namespace {

using core::GuestRef;
using render::SceneRenderer;
namespace console = orvix::console;

// The quad's two edges (both axes), the texture span per pixel of each layer, and what turns a
// random number into a base offset and into a per-vertex jitter.
constexpr float kEdgeA = -1.0f, kEdgeB = 1.0f;
// For a view 1280 pixels wide the first layer spans 1280 / 64 = 20 texture units and the second
// 10, so the second layer's grain looks twice as large.
constexpr float kLayerScale[2] = {1.0f / 64.0f, 1.0f / 128.0f};
constexpr float kOffsetScale = render::kNoiseScaleA;
// A random number of 32767 becomes a jitter of 1/256, which is a quarter of a pixel's step in the
// first layer (1/64) and half of one in the second (1/128).
constexpr float kJitterScale = 1.0f / (32767.0f * 256.0f);
constexpr uint32_t kDrawParamOpacity = 5, kDrawParamFirst = 4;
constexpr uint32_t kSavedStates[] = {48, 72, 76};
constexpr uint32_t kNoiseSamplerB = 1;
constexpr uint32_t kUnboundSamplers[] = {2, 3};

float Random() { return float(console::GuestRand()); }

// Every call takes kNoiseRandomDraws numbers: four base offsets, then four jitters per vertex.
void VerticesBuild(const SceneRenderer& r, uint32_t at) {
  // Reads the view through camera_aux without a test; MapNoiseOverlayDraw has already returned if
  // it is 0.
  const render::ViewRecord& view = GuestRef<render::ViewRecord>(r.camera_aux);
  const float w = float(uint16_t(view.width)), h = float(uint16_t(view.height));
  const float a = r.aspect;
  const float span[2][2] = {{kLayerScale[0] * w, kLayerScale[0] * h}, {kLayerScale[1] * w, kLayerScale[1] * h}};
  float base[2][2];
  // The four base offsets are drawn before the corner loop and shared by the corners, so a layer
  // shifts as a whole. Drawing them per corner would stretch the texture at random instead. The
  // count is 4 + 4 corners × 4 = 20, which kNoiseRandomDraws has to match.
  for (auto& layer : base) {
    for (float& b : layer) b = kOffsetScale * Random();
  }
  const float xs[2] = {a * kEdgeA, a * kEdgeB}, zs[2] = {kEdgeA, kEdgeB};
  for (uint32_t c = 0; c < kQuadCorners; ++c) {
    MapQuadVertex& v = GuestRef<MapQuadVertex>(at + uint32_t(sizeof(MapQuadVertex)) * c);
    // Bit 1 of c picks x and bit 0 picks z, which gives the strip order (-a, -1), (-a, 1), (a,
    // -1), (a, 1) for aspect a.
    v.x = xs[c >> 1];
    v.y = kMapUnit;
    v.z = zs[c & 1];
    v.fill[0] = kMapZero;
    v.fill[1] = kMapZero;
    v.weight = kMapUnit;
    // The overlay level travels in the first colour component of the vertices; the other three
    // stay at 1.
    v.colour[0] = view.overlay_level;
    v.colour[1] = kMapUnit;
    v.colour[2] = kMapUnit;
    v.colour[3] = kMapUnit;
    const bool far_u = c >= 2, far_v = (c & 1) != 0;
    for (uint32_t layer = 0; layer < 2; ++layer) {
      for (uint32_t i = 0; i < 2; ++i) {
        // Corner 2 has far_u but not far_v, so its u is base + jitter + span and its v only base +
        // jitter. The random number is taken for near corners too, which keeps the count per draw
        // fixed.
        float t = std::fmaf(kJitterScale, Random(), base[layer][i]);
        if (i == 0 ? far_u : far_v) t += span[layer][i];
        v.uv[layer][i] = t;
      }
    }
  }
}

void ConstantsUpload(uint32_t device, uint32_t renderer) {
  SceneRenderer& r = GuestRef<SceneRenderer>(renderer);
  r.world_view = r.view_matrix;
  math::Matrix44Transpose(&r.world_view_t, &r.world_view);
  bridge::GuestStackFrame frame;
  auto t = frame.Local<math::Matrix44>();
  math::Matrix44Transpose(&*t, &*g_map_camera_matrix);
  console::GpuSetVertexShaderConstants(device, kVsRegMapCamera, t.address(), kMatrixRows3);
  // Index 5 is the second float of the vector that starts at index 4, so the opacity must be
  // stored in the renderer before that vector is written to the shader constants.
  r.blend_weights[kDrawParamOpacity] = kMapUnit;
  render::ConstantShadowWrite(device, kVsRegDrawParams,
                              renderer + uint32_t(offsetof(SceneRenderer, blend_weights)) + 4 * kDrawParamFirst);
  *g_current_draw_opacity = kMapUnit;
  math::Matrix44Transpose(&*t, &r.projection_matrix);
  console::GpuSetVertexShaderConstants(device, 4, t.address(), kMatrixRows4);
  math::Matrix44Transpose(&*t, &r.view_matrix);
  console::GpuSetVertexShaderConstants(device, 0, t.address(), kMatrixRows3);
}

void NoiseTexturesBind(uint32_t device, uint32_t record) {
  render::AuxTextureBind(record, 0);
  render::DeviceRecord& d = GuestRef<render::DeviceRecord>(record);
  // Without a first noise texture there is nothing to fill, and sampler 1 is left as it was.
  if (d.noise_textures[0] == 0u) return;
  // The fill happens on the first draw that finds the textures; the flag in the device record
  // spares later draws the work, and the coordinates alone then move the noise.
  if (d.noise_textures_filled == 0) {
    render::AuxTextureFill(device, d.noise_textures[0]);
    render::AuxTextureFill(device, d.noise_textures[1]);
    d.noise_textures_filled = 1;
  }
  console::GpuSetTexture(device, kNoiseSamplerB, d.noise_textures[1]);
  render::DeviceSamplerStateSet(device, kNoiseSamplerB, render::kSamplerAddressU, 0);
  render::DeviceSamplerStateSet(device, kNoiseSamplerB, render::kSamplerAddressV, 0);
}

void QuadDraw(uint32_t device, uint32_t record, uint32_t vertices) {
  // Each state entered here is popped at the end of the function, so the two loops must run over
  // the same list and nothing may return between them.
  for (uint32_t s : kSavedStates) render::CallStateTableEntry(record, s);
  render::DeviceStateSet(device, 48, 0);
  render::DeviceStateSet(device, 56, 0);
  for (uint32_t s : kUnboundSamplers) console::GpuSetTexture(device, s, 0);
  render::DeviceStateSet(device, kColourWriteState, 15);
  // Writing 0 before 1 makes the second write a change of value whatever the state held before.
  render::DeviceStateSet(device, render::kStateToggled, 0);
  render::DeviceStateSet(device, render::kStateToggled, 1);
  render::DeviceStateSet(device, 60, 1);
  render::DeviceStateSet(device, kBlendSourceState, 8);
  render::DeviceStateSet(device, kBlendDestState, 4);
  console::GpuDrawUserData(device, kPrimitiveTriangleStrip, kQuadCorners, vertices, sizeof(MapQuadVertex));
  render::DeviceStateSet(device, render::kStateToggled, 0);
  render::DeviceStateSet(device, 60, 0);
  // Samplers 0 and 1 get address state 2 once the strip is drawn; NoiseTexturesBind had put
  // sampler 1 at 0 for coordinates that run well past 1.
  for (uint32_t sampler : {0u, kNoiseSamplerB}) {
    render::DeviceSamplerStateSet(device, sampler, render::kSamplerAddressU, 2);
    render::DeviceSamplerStateSet(device, sampler, render::kSamplerAddressV, 2);
  }
  for (uint32_t s : kSavedStates) render::RenderStateSavePop(record, s);
}

}  // namespace

void MapNoiseOverlayDraw(uint32_t renderer) {
  if (renderer == 0) return;
  SceneRenderer& r = GuestRef<SceneRenderer>(renderer);
  if (r.camera_aux == 0u) return;  // no view to overlay
  const uint32_t device = render::CurrentGpuDevice();
  const uint32_t record = *render::g_device_record_pointer;
  // Both values are saved only after the early returns, so those paths have nothing to restore.
  const uint32_t projection_mode = r.projection_mode;
  const uint8_t lighting_off = *render::g_lighting_off;
  *render::g_lighting_off = 0;
  // The mode is set before this MapCameraMatrices call and put back before the one at the end, so
  // each call runs under the mode it belongs to.
  r.projection_mode = kFixedScaleProjection;
  MapCameraMatrices(renderer, g_map_camera_matrix.address());

  bridge::GuestStackFrame frame;
  auto key = frame.Local<render::DrawStateRecord>();
  *key = render::DrawStateRecord{};
  key->context_word = uint32_t(r.ambient);
  auto zeros = frame.Local<std::array<orvix::be<float>, 4>>();
  *zeros = {kMapZero, kMapZero, kMapZero, kMapZero};
  render::ConstantShadowWrite(device, console::kGpuPixelConstantFirst + kPsRegMapZero, zeros.address());
  auto vertices = frame.Local<std::array<MapQuadVertex, kQuadCorners>>();
  // The vertices are built before the batch code is asked, so the random sequence moves on by 20
  // numbers even when nothing is drawn.
  VerticesBuild(r, vertices.address());
  MapDeclarationBind(device, record, kMapQuadDeclaration);
  ConstantsUpload(device, renderer);
  NoiseTexturesBind(device, record);

  const uint32_t material = *render::g_default_material_set;
  // A missing default material counts as a refusal: the quad is skipped, but the restoring code
  // below still runs.
  const uint8_t ok = material == 0 ? uint8_t(0)
                                   : render::DrawObjectBatches(material, 0, r.own_render_object, key.address(),
                                                               renderer + uint32_t(offsetof(SceneRenderer, view_matrix)),
                                                               0, float(r.object_param), *render::g_builtin_material_c);
  if (ok != 0) QuadDraw(device, record, vertices.address());

  r.projection_mode = projection_mode;
  MapCameraMatrices(renderer, 0);
  *render::g_lighting_off = lighting_off;
}

}  // namespace tarn::scene
