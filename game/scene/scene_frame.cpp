/*
 * Runs one scene frame on the global renderer. RenderScene checks the renderer and device, then
 * calls SceneViewPass to set the depth states, gather and prepare the objects, clear the targets
 * and run the occlusion pass. Objects, cell grids, scene passes, effect groups and SceneDrawPass
 * follow in that order, and SceneRenderEnd unbinds the textures. The steps communicate through the
 * renderer's render_flags, whose in-frame bit is set by the view pass and cleared at the end.
 */
#include "game/scene/scene_frame.h"

#include <atomic>
#include <cstddef>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/short_array.h"
#include "game/render/cell_draw_manager.h"
#include "game/render/cell_grid_draw.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/effect_lists.h"
#include "game/render/frame_hooks.h"
#include "game/render/lights/light_frame.h"
#include "game/render/object_lights.h"
#include "game/render/renderer.h"
#include "game/render/scene_services.h"
#include "game/render/view_record.h"
#include "game/scene/ambient_constants.h"
#include "game/scene/map_view_draw.h"
#include "game/scene/occlusion_query_pass.h"
#include "game/scene/pixel_environment.h"
#include "game/scene/shadows/scene_light_constants.h"
#include "game/scene/scene_draw_pass.h"
#include "game/scene/scene_objects_pass.h"
#include "game/scene/scene_renderer.h"
#include "game/scene/scene_shaders.h"
#include "game/scene/shadows/scene_passes.h"
#include "game/scene/vertex_registers.h"
#include "orvix/console/gpu_counters.h"
#include "orvix/console/graphics.h"
#include "orvix/log.h"

namespace tarn::scene {

bridge::PlacedGuestGlobal<uint8_t> g_occlusion_results_ignored{"scene.occlusion_results_ignored"};
// Nonzero selects the view record's second layer, zero its first.
bridge::PlacedGuestGlobal<uint8_t> g_view_layer_alternate{"scene.view_layer_alternate"};

namespace {

namespace console = orvix::console;

// Plain running totals: relaxed order is enough because no other data is published through them.
std::atomic<uint64_t> g_world_scenes{0};
std::atomic<uint64_t> g_world_scene_draws{0};
using render::SceneRenderer;

// The device states the frame writes besides the depth states of the occlusion pass.
constexpr uint32_t kStateBlend = 60;
constexpr uint32_t kStateAfterObjects = 172;
constexpr uint8_t kNoLayer = 0xFF;
constexpr uint32_t kClearAllTargets = 0x0F;  // every colour target

struct FrameDevice {
  uint32_t record;
  uint32_t device;
};

// Logged once: a frame asked for without a renderer or a device is skipped every time.
bool FrameDeviceOf(FrameDevice& out) {
  const uint32_t renderer = *render::g_renderer;
  const uint32_t record = *render::g_device_record_pointer;
  // Passing this test is what lets the rest of the frame use both pointers without checking them
  // again.
  if (renderer == 0 || record == 0) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "RenderScene: no renderer ({:#010x}) or device record ({:#010x})",
                             renderer, record);
    return false;
  }
  out = {record, core::GuestRef<render::DeviceRecord>(record).device};
  return true;
}

// Reads the global record afresh at each call and does not test it for null, so callers need a
// record to be in place.
uint32_t Device() { return core::GuestRef<render::DeviceRecord>(*render::g_device_record_pointer).device; }
uint32_t Record() { return *render::g_device_record_pointer; }

uint32_t FieldAddress(uint32_t renderer, size_t offset) { return renderer + uint32_t(offset); }

void ViewSetup(SceneRenderer& r, uint32_t scene_flags) {
  const uint32_t view = r.camera_aux;
  // Both a view record and the view layer flag are needed; otherwise neither the layer nor the
  // view rectangle is touched.
  if (view == 0 || (scene_flags & SceneFlags::kViewLayer) == 0) return;
  const render::ViewRecord& v = core::GuestRef<render::ViewRecord>(view);
  const uint8_t layer = v.layers[*g_view_layer_alternate != 0 ? 1 : 0];
  // A layer of 0xFF means none to begin, but the view rectangle is still computed.
  if (layer != kNoLayer) render::RenderLayerBegin(*render::g_layer_table, layer);
  render::ComputeViewRect(view, r.camera);
}

void PrepareObjectLists(uint32_t renderer, SceneRenderer& r, uint8_t mode) {
  // The flag makes a second call in the same frame do nothing; SceneViewPass clears it at the
  // start, so each frame prepares its lists anew.
  if ((uint32_t(r.render_flags) & RenderFlags::kListsPrepared) == 0) {
    const auto list = [&](uint32_t k) {
      return FieldAddress(renderer, offsetof(SceneRenderer, render_object_lists) + k * sizeof(core::ShortArray));
    };
    // Lists 0 and 1 take one kind of preparation, lists 2 and 3 the other.
    render::PrepareStreamTransforms(list(0), mode);
    render::PrepareStreamTransforms(list(1), mode);
    render::PrepareStreamTransformsB(list(2), mode);
    render::PrepareStreamTransformsB(list(3), mode);
  }
  r.render_flags = uint32_t(r.render_flags) | RenderFlags::kListsPrepared;
}

void DrawParameters(uint32_t renderer, SceneRenderer& r) {
  const float far_distance = r.camera != 0 ? float(core::GuestRef<render::ViewRenderRecord>(r.camera).param_c) : 0.0f;
  r.blend_weights[6] = kFullWeight / far_distance;
  // The write starts 16 bytes into blend_weights. With four-byte floats, slot 6 lies at byte 24,
  // so the value set above is the third of that register.
  render::ConstantShadowWrite(Device(), kVsRegDrawParams, FieldAddress(renderer, offsetof(SceneRenderer, blend_weights) + 16));
}

// Returns the per-frame pixel parameters and distances to the depth clear value, so none is
// carried over from the frame before.
void FrameResets(SceneRenderer& r) {
  for (auto& p : r.pixel_params) p = kDepthClearValue;
  for (auto& d : r.frame_distances) d = kDepthClearValue;
  r.pixel_param_switch = 0;
  r.pixel_param_loaded = 1;
}

// Marks the used cache entries as uncached. The count is read as signed, so 0xFFFFFFFF becomes -1
// and clears nothing, and one larger than N stops at the end of the array.
template <uint32_t N>
void ForgetLightSlots(render::BindingCache<N>& cache) {
  const int32_t count = int32_t(uint32_t(cache.count));
  for (int32_t i = 0; i < count && i < int32_t(N); ++i) cache.entries[i] = render::kUncachedSampler;
}

}  // namespace

// Turns the scene's clear requests into device clear bits, each independent of the others. A
// result of 0 tells SceneViewPass to skip the clear altogether.
uint32_t SceneClearFlags(uint32_t scene_flags) {
  uint32_t flags = 0;
  if ((scene_flags & SceneFlags::kClearColour) != 0) flags |= kClearAllTargets;
  if ((scene_flags & SceneFlags::kClearDepth) != 0) flags |= console::kGpuClearZBuffer;
  if ((scene_flags & SceneFlags::kClearStencil) != 0) flags |= console::kGpuClearStencil;
  return flags;
}

// Prepares everything the object draws rely on. It needs a valid renderer and device record, which
// RenderScene has checked beforehand, and it leaves depth states that depend on the scene flags.
void SceneViewPass(uint32_t renderer, uint32_t clear_colour, uint32_t scene_flags) {
  SceneRenderer& r = core::GuestRef<SceneRenderer>(renderer);
  const uint32_t device = Device();
  // Never assigned: the list preparations get 0 (see docs/scene-frame.md).
  const uint8_t mode = 0;
  // The prepared bit is dropped along with setting the in-frame bit; if it stayed set, the newly
  // gathered objects would not be prepared.
  r.render_flags = (uint32_t(r.render_flags) & ~(RenderFlags::kInFrame | RenderFlags::kListsPrepared)) | RenderFlags::kInFrame;
  render::DeviceStateSet(device, kStateDepthTest, 1);
  render::DeviceStateSet(device, kStateDepthWrite, 1);
  render::DeviceStateSet(device, kStateBlend, 0);
  render::DeviceStateSet(device, kStateDepthFunc, kDepthFuncLessEqual);
  render::LightsToViewSpace(FieldAddress(renderer, offsetof(SceneRenderer, view_matrix)));
  if ((scene_flags & SceneFlags::kScenePasses) != 0) {
    ScenePassInputsGather(renderer);
    ScenePassDispatch(renderer);
  } else {
    // Without scene passes no main light is gathered, so the one from an earlier scene is removed
    // together with its flag.
    r.main_light = 0;
    r.render_flags = uint32_t(r.render_flags) & ~RenderFlags::kMainLight;
  }
  ViewSetup(r, scene_flags);
  // The lists must be filled before PrepareObjectLists walks them.
  SceneGatherObjects(renderer);
  PrepareObjectLists(renderer, r, mode);
  console::GpuSetVertexShaderConstants(device, kVsRegProjectionT, FieldAddress(renderer, offsetof(SceneRenderer, projection_t)),
                                       kMatrixRows4);
  if (const uint32_t flags = SceneClearFlags(scene_flags); flags != 0) {
    console::GpuClear(device, 0, 0, flags, clear_colour, kDepthClearValue, 0, 0);
  }
  // Occlusion runs only when the scene asks for it and the renderer does not forbid it. It comes
  // after the clear, and depth writing is then switched off for the draws that follow; without it,
  // writing stays on.
  if ((uint32_t(r.render_flags) & RenderFlags::kNoOcclusion) == 0 && (scene_flags & SceneFlags::kOcclusion) != 0) {
    OcclusionQueryPass(renderer);
    render::DeviceStateSet(device, kStateDepthWrite, 0);
  } else {
    render::DeviceStateSet(device, kStateDepthWrite, 1);
  }
  if (core::GuestRef<render::DeviceRecord>(Record()).mode_word != 0) {
    render::PrepareStreamTransformsC(FieldAddress(renderer, offsetof(SceneRenderer, render_object_lists)), mode);
  }
  // Overrides the choice just made: a scene that does not keep its depth states is drawn with
  // neither depth test nor depth writing.
  if ((scene_flags & SceneFlags::kKeepDepthStates) == 0) {
    render::DeviceStateSet(device, kStateDepthTest, 0);
    render::DeviceStateSet(device, kStateDepthWrite, 0);
  }
  render::EffectGroupsSort(renderer);
  AmbientConstantsSet(r.ambient, 1);
  r.default_bucket = 0;
  DrawParameters(renderer, r);
  FrameResets(r);
  PixelEnvironmentSetup(renderer);
}

// Closes the frame once its last draw has been sent. The sampler caches are forgotten together
// with the unbinding, since an entry left in place would describe a texture that is no longer
// bound.
void SceneRenderEnd(uint32_t renderer) {
  SceneRenderer& r = core::GuestRef<SceneRenderer>(renderer);
  ForgetLightSlots(r.sampler_cache_a);
  ForgetLightSlots(r.sampler_cache_b);
  const uint32_t device = Device();
  for (uint32_t sampler = 0; sampler < kFrameSamplerCount; ++sampler) console::GpuSetTexture(device, sampler, 0);
  render::DeviceStateSet(device, kStateBlend, 0);
  r.render_flags = uint32_t(r.render_flags) & ~RenderFlags::kInFrame;
}

// The first argument is unused, as the global renderer is taken instead. When the renderer or
// device record is missing, it returns before any state or counter changes.
void RenderScene(uint32_t, uint32_t clear_colour, uint32_t scene_flags) {
  FrameDevice d;
  if (!FrameDeviceOf(d)) return;
  const uint32_t renderer = *render::g_renderer;
  SceneRenderer& r = core::GuestRef<SceneRenderer>(renderer);
  // Both occlusion switches are saved here and written back at the end, so a change made during
  // this scene does not outlast it.
  const uint8_t queries_off = *g_occlusion_queries_off;
  const uint8_t results_ignored = *g_occlusion_results_ignored;
  // Stored in the renderer so that later steps can read the flags without being passed them.
  r.scene_flags = scene_flags;
  const bool scene_passes = (scene_flags & SceneFlags::kScenePasses) != 0;
  // Under the device lock: no other thread sends draws meanwhile.
  const uint64_t draws_before = console::GpuDrawsSent();
  // The scene's light colour, once a frame, before anything is drawn with it.
  if (const uint32_t lighting = r.lighting; lighting != 0) SceneLightConstantSet(lighting);
  SceneViewPass(renderer, clear_colour, scene_flags);
  render::DeviceStateSet(d.device, kStateAfterObjects, 0);
  // The projected flag needs both scene passes and a projector in the list. It holds for the
  // object pass alone: right after it the projector texture is unbound and the flag cleared.
  if (scene_passes && r.projector_list.count != 0) r.render_flags = uint32_t(r.render_flags) | RenderFlags::kProjected;
  SceneObjectsPass(renderer, 0);
  console::GpuSetTexture(d.device, kSamplerRegProjector, 0);
  r.render_flags = uint32_t(r.render_flags) & ~RenderFlags::kProjected;
  // The cell grids around the viewer, once per scene frame.
  if (const uint32_t cells = *render::g_cell_draw_manager; cells != 0 && r.camera != 0u) {
    // The last argument is 1 unless the cells-kept flag is set, in which case it is 0.
    render::CellGridDraw(cells, r.camera, (uint32_t(r.render_flags) & RenderFlags::kCellsKept) == 0 ? 1 : 0);
  }
  if (scene_passes && *render::g_lighting_off == 0) {
    // Blending is off while the scene passes are applied and on again for the effect groups below.
    render::DeviceStateSet(d.device, kStateBlend, 0);
    ScenePassApply(renderer);
    render::DeviceStateSet(d.device, kStateBlend, 1);
  }
  // The even groups are drawn here in the fixed order 2, 6, 0, 4; the odd lists come later, inside
  // SceneDrawPass.
  render::EffectGroupDraw(renderer, 2);
  render::EffectGroupDraw(renderer, 6);
  render::EffectGroupDraw(renderer, 0);
  render::EffectGroupDraw(renderer, 4);
  // The frame's queued effects belong to the scenes that draw a world, which keep their depth
  // states; a scene drawn over one (a panel's overlay scene) would draw them again, untested.
  if ((scene_flags & SceneFlags::kKeepDepthStates) != 0) QueuedEffectsDraw(renderer);
  SceneDrawPass(renderer);
  // Must follow every draw of the scene, because it unbinds the samplers they use.
  SceneRenderEnd(renderer);
  *g_occlusion_queries_off = queries_off;
  *g_occlusion_results_ignored = results_ignored;
  if (scene_passes) {
    g_world_scenes.fetch_add(1, std::memory_order_relaxed);
    // Adds only this scene's share: 1200 draws sent before and 1500 after add 300.
    g_world_scene_draws.fetch_add(console::GpuDrawsSent() - draws_before, std::memory_order_relaxed);
  }
}

// The two totals are read separately, so a reader on another thread may see a scene counted before
// its draws are added.
uint64_t WorldScenesDrawn() { return g_world_scenes.load(std::memory_order_relaxed); }
uint64_t WorldSceneDraws() { return g_world_scene_draws.load(std::memory_order_relaxed); }

}  // namespace tarn::scene
