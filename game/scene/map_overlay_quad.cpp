/*
 * Draws one coloured, textured rectangle through the map camera, with the blend its material asks
 * for. The quad record is turned into four strip vertices in a guest stack frame; the camera
 * matrices are then rebuilt under the fixed-scale projection and uploaded before DrawObjectBatches
 * sets up the material. A refusal there skips only the blend and the draw call, because the saved
 * device states and the projection mode have to be put back on either path.
 */
#include "game/scene/map_overlay_quad.h"

#include <array>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/material_set.h"
#include "game/render/object_batches.h"
#include "game/render/renderer.h"
#include "game/render/shadergen/shader_source.h"
#include "game/scene/camera_matrices.h"
#include "game/scene/map_draws.h"
#include "game/scene/map_view_draw.h"
#include "orvix/console/graphics.h"
#include "game/scene/vertex_registers.h"
#include "orvix/console/memory_routines.h"

namespace tarn::scene {

namespace {

using core::GuestRef;
using render::SceneRenderer;
namespace console = orvix::console;

constexpr uint32_t kSavedStates[] = {56, 48, 60, 312};
// Strip corner c takes the quad's corner kCornerOfStrip[c] (corners in record order).
constexpr uint32_t kCornerOfStrip[kQuadCorners] = {0, 3, 1, 2};

void VerticesBuild(const MapOverlayQuad& q, float aspect, uint32_t at) {
  // Only the first uv pair is written below, so this clear is what gives the second pair a defined
  // value of 0.
  console::GuestMemset(at, 0, kQuadCorners * sizeof(MapQuadVertex));
  // Only x is scaled: with an aspect of 1.5, an x0 of -0.5 becomes -0.75, while z stays as given.
  const float s = q.aspect_scale != 0 ? aspect : kMapUnit;
  const float xs[2] = {s * float(q.x0), s * float(q.x1)};
  const float zs[2] = {q.z0, q.z1};
  for (uint32_t c = 0; c < kQuadCorners; ++c) {
    MapQuadVertex& v = GuestRef<MapQuadVertex>(at + uint32_t(sizeof(MapQuadVertex)) * c);
    v.x = xs[c >> 1];
    v.y = kMapUnit;
    v.z = zs[c & 1];
    v.fill[0] = kMapZero;
    v.fill[1] = kMapZero;
    v.weight = kMapUnit;
    for (uint32_t i = 0; i < 4; ++i) v.colour[i] = q.colour[i];
    // The record lists its corners around the rectangle but a strip zigzags. Strip corner 1 is
    // (x0, z1), which is record corner 3, and strip corner 3 is (x1, z1), record corner 2.
    v.uv[0][0] = q.uv[kCornerOfStrip[c]][0];
    v.uv[0][1] = q.uv[kCornerOfStrip[c]][1];
  }
}

}  // namespace

void MapOverlayQuadDraw(uint32_t quad) {
  const uint32_t renderer = *render::g_renderer;
  if (renderer == 0 || quad == 0) return;
  SceneRenderer& r = GuestRef<SceneRenderer>(renderer);
  const uint32_t device = render::CurrentGpuDevice();
  const uint32_t record = *render::g_device_record_pointer;
  const MapOverlayQuad& q = GuestRef<MapOverlayQuad>(quad);

  bridge::GuestStackFrame frame;
  auto key = frame.Local<render::DrawStateRecord>();
  *key = render::DrawStateRecord{};
  key->context_word = uint32_t(r.ambient);
  key->zero_byte = 1;
  // Set ahead of DrawObjectBatches, which receives this value as an argument.
  r.object_param = float(r.map_view_scalar);
  MapCameraMatrices(renderer, 0);
  auto zeros = frame.Local<std::array<orvix::be<float>, 4>>();
  *zeros = {kMapZero, kMapZero, kMapZero, kMapZero};
  render::ConstantShadowWrite(device, console::kGpuPixelConstantFirst + kPsRegMapZero, zeros.address());
  auto vertices = frame.Local<std::array<MapQuadVertex, kQuadCorners>>();
  VerticesBuild(q, r.aspect, vertices.address());
  MapDeclarationBind(device, record, kMapQuadDeclaration);

  for (uint32_t s : kSavedStates) render::CallStateTableEntry(record, s);
  render::DeviceStateSet(device, 48, 0);
  render::DeviceStateSet(device, 56, 0);
  render::DeviceStateSet(device, 60, 1);
  render::DeviceStateToggle408(record, 1);

  const uint32_t projection_mode = r.projection_mode;
  r.projection_mode = kFixedScaleProjection;
  // This second call runs under the fixed-scale mode and is handed g_map_camera_matrix. It has to
  // come before MapViewConstantsUpload, which sends that matrix to the shader.
  MapCameraMatrices(renderer, g_map_camera_matrix.address());
  MapViewConstantsUpload(device, renderer, 0, kMatrixRows4);

  const uint32_t material = q.material;
  uint8_t ok = 0;
  // A quad without a material, or whose material resolves to no resource, leaves ok at 0 and is
  // not drawn.
  if (material != 0 && render::RenderObjectResourceOrDefault(material) != 0) {
    ok = render::DrawObjectBatches(material, 0, r.own_render_object, key.address(),
                                   renderer + uint32_t(offsetof(SceneRenderer, view_matrix)), r.batch_mode,
                                   float(r.object_param), 0);
  }
  if (ok != 0) {
    const render::MaterialSet& m = GuestRef<render::MaterialSet>(material);
    const MapBlend b = MapBlendOf(m.flags_byte, m.flags_word);
    // The blend is set after the batch code has run, so the material's flags have the last word
    // before the draw. The toggle follows the blend in every case here; toggle_first is not
    // consulted.
    render::DeviceStateSet(device, kBlendSourceState, b.source);
    render::DeviceStateSet(device, kBlendDestState, b.dest);
    render::DeviceStateToggle408(record, 1);
    console::GpuDrawUserData(device, kPrimitiveTriangleStrip, kQuadCorners, vertices.address(), sizeof(MapQuadVertex));
  }
  for (uint32_t s : kSavedStates) render::RenderStateSavePop(record, s);
  r.projection_mode = projection_mode;
}

}  // namespace tarn::scene
