#include "game/scene/map_view_draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/math/matrix_axes.h"
#include "game/math/matrix_point.h"
#include "game/render/batch_instance.h"
#include "game/render/batches/material_pass.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/effects/batch_source.h"
#include "game/render/effects/effect_instance.h"
#include "game/render/effects/effect_quads.h"
#include "game/render/frame_end.h"
#include "game/render/gpu_buffer.h"
#include "game/render/map/map_draw_order.h"
#include "game/render/material_set.h"
#include "game/render/object_batches.h"
#include "game/render/object_lights.h"
#include "game/render/renderer.h"
#include "game/render/shadergen/shader_source.h"
#include "game/render/view_record.h"
#include "game/scene/camera_matrices.h"
#include "game/scene/draw_opacity.h"
#include "game/scene/map_draws.h"
#include "game/scene/map_quad_buffers.h"
#include "game/scene/particles/batch_binding.h"
#include "game/scene/particles/sprite_quad.h"
#include "game/scene/scene_frame.h"
#include "game/scene/vertex_registers.h"
#include "orvix/console/graphics.h"
#include "orvix/console/memory_routines.h"

namespace tarn::scene {

bridge::PlacedGuestGlobal<math::Matrix44> g_map_camera_matrix{"scene.map_camera_matrix"};
bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_map_draw_counter{"scene.map_draw_counter"};

namespace {

using core::GuestRef;
using render::SceneRenderer;
namespace console = orvix::console;

constexpr uint32_t kModeSceneDraw = 0, kModeObjects = 1, kModeGrid = 2;
constexpr uint32_t kPrimitiveTriangleList = 4;
constexpr uint32_t kQuadIndexBytes = 12;  // six 16-bit indices
// The overlay's size below this height difference is the fallback.
constexpr float kOverlayMinSize = 1.0f;     // K2
constexpr double kOverlayFallbackSize = 1.0;  // D
constexpr uint32_t kVsRegOverlayAnchor = 10, kVsRegOverlayLowest = 11, kVsRegOverlayParams = 12;
constexpr uint32_t kVsRegFixedView = 0;

constexpr uint32_t kSavedStates[] = {56, 48, 60, 312};
constexpr uint32_t kDepthTestState = 40;

struct Float4 {
  orvix::be<float> v[4];
};
struct Word4 {
  orvix::be<uint32_t> w[4];
};

struct MapFrame {
  uint32_t renderer;
  uint32_t device;
  uint32_t record;  // DeviceRecord
  uint32_t key;     // DrawKey in the guest frame
  uint32_t ones;    // four words of 1
  uint32_t zeros;   // four words of 0
};

uint32_t RendererField(uint32_t renderer, size_t offset) { return renderer + uint32_t(offset); }

// The batch's blend states; the toggle of state 312 leads only for the additive kind.
void BlendStatesSet(const MapFrame& f, uint32_t batch) {
  const render::MaterialSet& m = GuestRef<render::MaterialSet>(batch);
  const MapBlend b = MapBlendOf(m.flags_byte, m.flags_word);
  if (b.toggle_first) render::DeviceStateToggle408(f.record, 1);
  render::DeviceStateSet(f.device, kBlendSourceState, b.source);
  render::DeviceStateSet(f.device, kBlendDestState, b.dest);
  if (!b.toggle_first) render::DeviceStateToggle408(f.record, 1);
}

uint8_t BatchDraw(const MapFrame& f, uint32_t batch) {
  const SceneRenderer& r = GuestRef<SceneRenderer>(f.renderer);
  return render::DrawObjectBatches(batch, 0, r.own_render_object, f.key,
                                   RendererField(f.renderer, offsetof(SceneRenderer, view_matrix)), r.batch_mode,
                                   float(r.object_param), 0);
}

// Reserves q quads in the command stream, lets emit write up to 4q vertices and indexes what it
// wrote; quads it left out index vertex 0. False when the library refused the reservation.
template <typename Emit>
bool QuadsEmit(const MapFrame& f, uint32_t q, Emit emit) {
  bridge::GuestStackFrame frame;
  auto indices_out = frame.Local<orvix::be<uint32_t>>();
  auto vertices_out = frame.Local<orvix::be<uint32_t>>();
  *indices_out = 0;
  *vertices_out = 0;
  if (console::GpuDrawIndexedAlt(f.device, kPrimitiveTriangleList, 0, 4 * q, 6 * q, 0, sizeof(MapQuadVertex),
                                 indices_out.address(), vertices_out.address()) != 0) {
    return false;
  }
  const uint32_t indices = *indices_out, vertices = *vertices_out;
  const int32_t written = int32_t(emit(vertices, 4 * q));
  // An emitter that claims more than it was given cannot move an index past the reservation.
  const uint32_t k = written <= 0 ? 0u : std::min(uint32_t(written) >> 2, q);
  for (uint32_t i = 0; i < k; ++i) {
    const uint32_t at = indices + kQuadIndexBytes * i;
    for (uint32_t j = 0; j < kQuadIndexCount; ++j) {
      GuestRef<orvix::be<uint16_t>>(at + 2 * j) = uint16_t(4 * i + kQuadIndexPattern[j]);
    }
  }
  if (k < q) console::GuestMemset(indices + kQuadIndexBytes * k, 0, kQuadIndexBytes * (q - k));
  if (written == 0) console::GuestMemset(vertices, 0, sizeof(MapQuadVertex));
  console::GpuCommandPointerRestore(f.device);
  *render::g_frame_end_reset_word = uint32_t(*render::g_frame_end_reset_word) + 4 * q;
  return true;
}

// 4q more quad vertices would go past the frame's budget; counted without a 32-bit wrap.
bool OverBudget(uint32_t q) {
  return uint64_t(4) * q + uint32_t(*render::g_frame_end_reset_word) > kQuadVertexBudget;
}

// The batch drawn for an instance: the render object of its own binding's template.
uint32_t ObjectBatch(const render::BatchInstance& in) {
  if (in.root_binding == 0u) return 0;
  const uint32_t source = GuestRef<BatchBinding>(in.root_binding).source;
  return source == 0 ? 0 : uint32_t(GuestRef<render::BatchSource>(source).render_object);
}

void OverlayConstantsSet(const MapFrame& f, const render::BatchInstance& in, const render::BatchSource& s) {
  const SceneRenderer& r = GuestRef<SceneRenderer>(f.renderer);
  bridge::GuestStackFrame frame;
  auto anchor = frame.Local<math::Vec3>();
  *anchor = math::Vec3{s.anchor.x, s.anchor.y, s.anchor.z};
  math::TransformPointInPlace(&*anchor, &in.matrix);
  const float a = s.drag, b = s.height_b;
  const float d = std::fabs(a - b);
  const float size = d - kOverlayMinSize >= 0.0f ? d : float(kOverlayFallbackSize);
  const float lowest = b < a ? b : a;
  console::GpuSetIntConstantsA(f.device, 0, f.ones, 1);
  math::TransformPointInPlace(&*anchor, &r.view_matrix);

  auto reg = frame.Local<Float4>();
  *reg = Float4{{anchor->x, anchor->y, anchor->z, size}};
  render::ConstantShadowWrite(f.device, kVsRegOverlayAnchor, reg.address());
  // Only x of the lowest-height register is this routine's.
  std::memcpy(&*reg, &GuestRef<console::GpuDevice>(f.device).constants[kVsRegOverlayLowest], sizeof(Float4));
  reg->v[0] = lowest;
  render::ConstantShadowWrite(f.device, kVsRegOverlayLowest, reg.address());
  const render::SourceVec4& p = s.overlay_params;
  *reg = Float4{{p.x, p.y, p.z, p.w}};
  render::ConstantShadowWrite(f.device, kVsRegOverlayParams, reg.address());
}

// A batch without a registered resource draws through its material records' passes, as a mesh
// element's does: the quads after each pass that is ready.
void MaterialPassQuadsDraw(const MapFrame& f, uint32_t instance, uint32_t batch, uint32_t q) {
  bridge::GuestStackFrame frame;
  auto environment = frame.Local<render::DrawEnvironment>();
  *environment = render::DrawEnvironment{};
  environment->options_a = render::DrawOptionBitsA::kNoLightSum;  // the quads take no lights
  const float time = GuestRef<SceneRenderer>(f.renderer).object_param;
  const uint32_t passes = GuestRef<render::MaterialSet>(batch).record_count;
  for (uint32_t p = 0; p < passes; ++p) {
    if (render::MaterialPassSetup(render::MaterialSetRecord(batch, p), 0, environment.address(), time) == 0) continue;
    MapDeclarationBind(f.device, f.record, kMapQuadDeclaration);
    BlendStatesSet(f, batch);
    if (OverBudget(q)) return;
    QuadsEmit(f, q, [&](uint32_t vertices, uint32_t limit) {
      return render::BatchInstanceBuildVertices(instance, vertices, limit);
    });
  }
}

// One effect instance: its template gives the grid bit, the overlay and (through its own binding)
// the batch; its live slots are the overlay's quads. With material_passes, a batch without a
// resource draws through its records' passes; without, it draws nothing.
void InstanceQuadsDraw(const MapFrame& f, uint32_t instance, uint32_t mode, bool material_passes = false) {
  const render::BatchInstance& in = GuestRef<render::BatchInstance>(instance);
  if (in.source == 0u) return;
  const render::BatchSource& s = GuestRef<render::BatchSource>(in.source);
  // Read as the word it is: a hostile count fails the budget, which is counted in 64 bits.
  uint32_t q = uint32_t(int32_t(in.live_count));
  if (mode == kModeGrid && (uint32_t(s.flags) & render::kSourceMapGridDraw) == 0) q = 0;
  if (q == 0 || OverBudget(q)) return;
  const uint32_t batch = ObjectBatch(in);
  if (batch == 0) return;
  if (render::RenderObjectResourceOrDefault(batch) == 0) {
    if (material_passes) MaterialPassQuadsDraw(f, instance, batch, q);
    return;
  }
  const uint8_t ok = BatchDraw(f, batch);
  if (*render::g_lighting_off != 0 && (uint32_t(s.draw_flags) & kSpriteDrawViewScaled) != 0) {
    console::GpuSetIntConstantsB(f.device, 1, f.zeros, 2);
  }
  OverlayConstantsSet(f, in, s);
  if (ok == 0) return;
  BlendStatesSet(f, batch);
  QuadsEmit(f, q, [&](uint32_t vertices, uint32_t limit) {
    return render::BatchInstanceBuildVertices(instance, vertices, limit);
  });
}

// Each entry of the draw order is an effect instance, drawn when its template's layers are the
// map's.
void ObjectsDraw(const MapFrame& f, uint32_t mode) {
  const SceneRenderer& r = GuestRef<SceneRenderer>(f.renderer);
  const uint16_t layers = GuestRef<render::ViewRecord>(r.camera_aux).counter;
  const render::MapDrawOrder& order = *render::g_map_draw_order;
  const uint32_t n = std::min<uint32_t>(order.count, render::kMapDrawOrderLength);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t instance = order.entries[i].object;
    if (instance == 0) continue;
    const render::BatchInstance& in = GuestRef<render::BatchInstance>(instance);
    if (in.source == 0u) continue;
    if ((uint32_t(GuestRef<render::BatchSource>(in.source).layer_mask) & layers) == 0) continue;
    InstanceQuadsDraw(f, instance, mode);
  }
}

void EffectsDraw(const MapFrame& f, uint32_t mode) {
  const uint32_t pool = *render::g_effect_pool;
  if (pool == 0) return;
  render::EffectBatchesBuild(pool, 0, render::kEffectVertexBudget);
  const render::EffectRecordPool& p = GuestRef<render::EffectRecordPool>(pool);
  const uint32_t n = std::min<uint32_t>(p.batch_count, render::kEffectBatchCount);
  for (uint32_t i = 0; i < n && mode != kModeGrid; ++i) {
    const render::EffectBatch& b = p.batches[i];
    const uint32_t q = (uint32_t(b.end) - uint32_t(b.start)) >> 2;
    if (q == 0 || OverBudget(q)) continue;
    const uint32_t owner = b.owner;
    if (owner == 0) continue;
    // The owner is a script's word: the batch's draw reads it as a material set.
    if (core::GuestRecordOrNull<const render::MaterialSet>(owner) == nullptr) {
      ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "EffectsDraw: owner {:#010x} is no readable material set; not drawn",
                               owner);
      continue;
    }
    if (render::RenderObjectResourceOrDefault(owner) == 0) continue;
    const uint8_t ok = BatchDraw(f, owner);
    console::GpuSetIntConstantsA(f.device, 0, f.ones, 1);
    if (ok == 0) continue;
    BlendStatesSet(f, owner);
    QuadsEmit(f, q, [&](uint32_t vertices, uint32_t limit) {
      return render::EffectOwnerQuadsWrite(pool, owner, vertices, limit);
    });
  }
}

// The draw key of the effect draws: the renderer's lighting record, one light, the map's flags.
void DrawKeySet(const MapFrame& f) {
  render::DrawStateRecord& key = GuestRef<render::DrawStateRecord>(f.key);
  key = render::DrawStateRecord{};
  key.context_word = uint32_t(GuestRef<SceneRenderer>(f.renderer).ambient);
  key.zero_byte = 1;  // one light
  key.flag_byte = kMapKeyFlags;
}

// The saved states, the quad declaration and streams, and the quad draws' own states.
void QuadStatesSet(const MapFrame& f) {
  const SceneRenderer& r = GuestRef<SceneRenderer>(f.renderer);
  for (uint32_t s : kSavedStates) render::CallStateTableEntry(f.record, s);
  MapDeclarationBind(f.device, f.record, kMapQuadDeclaration);
  const uint32_t index = r.quad_buffer_index;
  const uint32_t buffer = index < render::kQuadBufferCount ? uint32_t(r.quad_buffers[index]) : 0u;
  const uint32_t vb = buffer != 0 ? uint32_t(GuestRef<render::GpuBufferRecord>(buffer).resource) : 0u;
  console::GpuSetStreamSource(f.device, 0, vb, 0, vb != 0 ? sizeof(MapQuadVertex) : 0u);
  const uint32_t ib = r.quad_index_buffer != 0u ? uint32_t(GuestRef<render::GpuBufferRecord>(r.quad_index_buffer).resource) : 0u;
  console::GpuSetIndices(f.device, ib);
  render::DeviceStateSet(f.device, 48, 0);
  render::DeviceStateSet(f.device, 56, 0);
  render::DeviceStateSet(f.device, 60, 1);
}

void SetUp(const MapFrame& f, uint32_t mode) {
  SceneRenderer& r = GuestRef<SceneRenderer>(f.renderer);
  r.object_param = float(r.map_view_scalar);
  render::MapDrawOrderBuild(f.renderer);
  r.projection_mode = 0;
  MapCameraMatrices(f.renderer, 0);
  if (*render::g_lighting_off != 0) {
    if (mode == kModeSceneDraw) {
      render::DeviceStateSet(f.device, kColourWriteState, 11);
      render::DeviceStateSet(f.device, 80, 0);
    } else if (mode == kModeObjects) {
      render::DeviceStateSet(f.device, kColourWriteState, 4);
      render::DeviceStateSet(f.device, 80, 4);
    } else if (mode == kModeGrid) {
      render::DeviceStateSet(f.device, 80, 0);
    }
  }
  render::DeviceStateSet(f.device, 44, 6);
  render::DeviceStateSet(f.device, 40, 1);
  DrawKeySet(f);
  MapCameraMatrices(f.renderer, 0);
  render::ConstantShadowWrite(f.device, console::kGpuPixelConstantFirst + kPsRegMapZero, f.zeros);
  *render::g_map_camera_world = r.camera_to_world;
  QuadStatesSet(f);
  MapViewConstantsUpload(f.device, f.renderer, kVsRegFixedView, kMatrixRows4);
  *g_current_draw_opacity = kMapUnit;
}

void Tail(const MapFrame& f, uint32_t mode) {
  for (auto [s, v] : {std::pair{48u, 0u}, {72u, 6u}, {76u, 7u}, {60u, 0u}, {312u, 0u}, {kColourWriteState, 15u}, {80u, 0u}}) {
    render::DeviceStateSet(f.device, s, v);
  }
  if (mode == kModeObjects) {
    for (auto [s, v] : {std::pair{128u, 7u}, {132u, 0u}, {124u, 2u}, {116u, 2u}, {108u, 0u}}) {
      render::DeviceStateSet(f.device, s, v);
    }
  }
  for (uint32_t s : kSavedStates) render::RenderStateSavePop(f.record, s);
  *g_map_draw_counter = 0;
}

// Runs draw with a pass's frame: the device, its record, and the draw key and constant words on
// the guest stack for the pass.
template <typename Draw>
void WithMapFrame(uint32_t renderer, Draw draw) {
  bridge::GuestStackFrame frame;
  auto key = frame.Local<render::DrawStateRecord>();
  auto ones = frame.Local<Word4>();
  auto zeros = frame.Local<Word4>();
  *ones = Word4{{1, 1, 1, 1}};
  *zeros = Word4{};
  const MapFrame f{renderer, render::CurrentGpuDevice(), *render::g_device_record_pointer, key.address(),
                   ones.address(), zeros.address()};
  draw(f);
}

}  // namespace

void MapViewDraw(uint32_t renderer, uint32_t mode) {
  if (renderer == 0) return;
  const SceneRenderer& r = GuestRef<SceneRenderer>(renderer);
  if (r.camera_aux == 0u || (uint32_t(r.scene_flags) & kMapViewSceneFlag) == 0) return;
  WithMapFrame(renderer, [mode](const MapFrame& f) {
    SetUp(f, mode);
    ObjectsDraw(f, mode);
    EffectsDraw(f, mode);
    Tail(f, mode);
  });
}

void QueuedEffectsDraw(uint32_t renderer) {
  if (renderer == 0) return;
  SceneRenderer& r = GuestRef<SceneRenderer>(renderer);
  const core::ShortArray& queued = r.pointer_list_a;
  const uint32_t n = queued.data != 0 ? std::min<uint32_t>(queued.count, queued.capacity) : 0u;
  // Nothing queued and no record live: the pass sets nothing.
  const uint32_t pool = *render::g_effect_pool;
  if (n == 0 && (pool == 0 || GuestRef<render::EffectRecordPool>(pool).live_count == 0)) return;
  WithMapFrame(renderer, [&](const MapFrame& f) {
    // The sprites face the view's camera: its right and up rows span every quad.
    *g_camera_matrix = r.camera_to_world;
    *render::g_map_camera_world = r.camera_to_world;
    DrawKeySet(f);
    QuadStatesSet(f);
    // The quads are in world space: the world-view registers take the view alone.
    r.world_view = r.view_matrix;
    math::Matrix44Transpose(&r.world_view_t, &r.world_view);
    console::GpuSetVertexShaderConstants(f.device, kVsRegWorldViewT,
                                         RendererField(renderer, offsetof(SceneRenderer, world_view_t)), kMatrixRows4);
    console::GpuSetVertexShaderConstants(f.device, kVsRegProjectionT,
                                         RendererField(renderer, offsetof(SceneRenderer, projection_t)), kMatrixRows4);
    *g_current_draw_opacity = kMapUnit;
    // Tested against the scene's depth as the view pass left it for the scene's objects: a pass that
    // keeps no depth states draws them untested, and the effects with them.
    const uint32_t depth_test = render::DeviceStateGet(f.device, kDepthTestState);
    render::DeviceStateSet(f.device, kDepthTestState,
                           (uint32_t(r.scene_flags) & SceneFlags::kKeepDepthStates) != 0 ? 1u : 0u);
    for (uint32_t i = 0; i < n; ++i) {
      // Read again each time: a draw can move nothing of the list, but its storage is checked.
      if (queued.data == 0 || i >= queued.capacity) break;
      const uint32_t binding = GuestRef<orvix::be<uint32_t>>(queued.data + 4 * i);
      const uint32_t instance = binding != 0 ? uint32_t(GuestRef<BatchBinding>(binding).instance) : 0u;
      if (instance != 0) InstanceQuadsDraw(f, instance, kModeSceneDraw, true);
    }
    EffectsDraw(f, kModeSceneDraw);
    Tail(f, kModeSceneDraw);
    render::DeviceStateSet(f.device, kDepthTestState, depth_test);
  });
}

}  // namespace tarn::scene
