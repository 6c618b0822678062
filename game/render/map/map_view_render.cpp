/*
 * Renders the map view in three stages: the grid pass, a stencil mask with its effect for each
 * pending slot, and the overlay. The renderer's mark_counters decide which slots are pending, and
 * MapViewRender zeroes them as it goes. SlotMaskDraw hands its result to the effect step through
 * g_effect_texture, so SetupViewMatrices has to follow it directly, before the next slot replaces
 * the texture. The map pass flag is 0 during the slot and overlay stages.
 */
#include "game/render/map/map_view_render.h"

#include "game/core/guest_ref.h"
#include "game/core/step_order_log.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/effects/effect_quads.h"
#include "game/render/frame_hooks.h"
#include "game/render/grid_pass.h"
#include "game/render/map/view_effect_pass.h"
#include "game/render/render_layer_table.h"
#include "game/render/render_target_resolve.h"
#include "game/render/render_target_stack.h"
#include "game/render/render_texture.h"
#include "game/render/renderer.h"
#include "game/render/saved_render_states.h"
#include "game/render/view_frustum.h"
#include "game/render/view_record.h"
#include "game/scene/camera_matrices.h"
#include "game/scene/map_noise_overlay.h"
#include "game/scene/marked_list_render.h"
#include "orvix/console/graphics.h"

namespace tarn::render {

namespace {

using core::GuestRef;
namespace console = orvix::console;
namespace rs = console::render_state;

constexpr float kZero = 0.0f;
constexpr uint32_t kStencilAll = 0xFFFFFFFF;
constexpr uint32_t kColourWritesAll = 15;

// Layer index of the layer table, or 0 for kNoLayer or an index past its count.
uint32_t LayerAt(uint8_t index) {
  const uint32_t table = *g_layer_table;
  if (table == 0 || index == kNoLayer) return 0;
  const core::ByteArray& layers = GuestRef<RenderLayerTable>(table).layers;
  // The index must lie within both the count and the storage; entries are 4 bytes, so layer 3 is
  // read at offset 12.
  if (layers.data == 0 || index >= layers.count || index >= layers.capacity) return 0;
  return GuestRef<orvix::be<uint32_t>>(layers.data + 4u * index);
}

bool OverlayLevelSet(const SceneRenderer& r) {
  if (r.camera_aux == 0) return false;
  const float level = GuestRef<ViewRecord>(r.camera_aux).overlay_level;
  return !(level == kZero);  // a NaN counts as set
}

// The slot's objects into a cleared stencil, resolved into the effect texture (0 when the
// target or its views are missing).
void SlotMaskDraw(uint32_t renderer, uint32_t record, uint32_t device, uint32_t slot) {
  SceneRenderer& r = GuestRef<SceneRenderer>(renderer);
  r.projection_mode = 0;
  // Set up again for each slot, because SetupViewMatrices has run for the slot before.
  scene::MapCameraMatrices(renderer, 0);
  if (r.view_math != 0 && r.camera != 0) {
    // A camera without a matrix of another record looks from its own (a null word would be read).
    GuestRef<ViewFrustum>(r.view_math).centre_matrix = ViewRenderRecordCamera(r.camera);
    ViewSetupMath(r.view_math, renderer + uint32_t(offsetof(SceneRenderer, view_projection)));
  }
  DeviceStateSet(device, rs::kStencilEnable, 1);
  DeviceStateSet(device, rs::kStencilFunc, 7);
  DeviceStateSet(device, rs::kStencilPass, 2);
  DeviceStateSet(device, rs::kStencilFail, 0);
  DeviceStateSet(device, rs::kStencilZFail, 0);
  DeviceStateSet(device, rs::kStencilMask, kStencilAll);
  DeviceStateSet(device, rs::kStencilWriteMask, kStencilAll);
  // Clears the stencil alone, so the colour and depth already drawn stay. It must come before the
  // marked objects are drawn, or the mask would still hold the previous slot's.
  console::GpuClear(device, 0, 0, console::kGpuClearStencil, 0, kZero, 0, 0);
  scene::MarkedListRender(renderer, slot);  // the slot's objects: its mark kind

  const uint32_t target = GuestRef<DeviceRecord>(record).resolve_target;
  const uint32_t depth = target != 0 ? RenderTextureDepthHeader(target) : 0u;
  const uint32_t colour = depth != 0 ? ResolveTargetTextureB(target) : 0u;
  // The resolve needs both surfaces. Without them the global is set to 0, so the effect cannot
  // pick up the texture of an earlier slot.
  if (colour != 0) {
    console::GpuResolveWorker(device, kMapMaskResolveFlags, 0, depth, 0, 0, 0, 0, kZero, 0, 0);
    *g_effect_texture = colour;
  } else {
    *g_effect_texture = 0;
  }
  // Runs whether or not the mask was resolved, so drawing after this slot starts with all colour
  // channels writable.
  DeviceStateSet(device, rs::kColorWriteEnable, kColourWritesAll);
}

}  // namespace

void MapViewRender(uint32_t renderer, uint32_t view, uint32_t map_pass_record) {
  SceneRenderer& r = GuestRef<SceneRenderer>(renderer);
  const uint32_t record = *g_device_record_pointer;
  if (record == 0) return;
  const uint32_t device = CurrentGpuDevice();
  uint32_t layers[3] = {};  // P, Q, R
  if (map_pass_record != 0) {
    const ViewRecord& pass = GuestRef<ViewRecord>(map_pass_record);
    // The first two layer bytes are taken in swapped order: P comes from layers[1] and Q from
    // layers[0]. Without a pass record all three stay 0.
    layers[0] = LayerAt(pass.layers[1]);
    layers[1] = LayerAt(pass.layers[0]);
    layers[2] = LayerAt(pass.marker_byte);
  }
  RenderGridPass(record, view, map_pass_record, layers[0], layers[1], layers[2]);

  if (const uint32_t top = RenderTargetStackTop(record); top != 0) {
    RenderTargetRecord& t = GuestRef<RenderTargetRecord>(top);
    // The rectangle goes into the target record first, because the device call is given the
    // address of these fields.
    t.viewport_x = r.pixel_rect.x;
    t.viewport_y = r.pixel_rect.y;
    t.viewport_width = r.pixel_rect.width;
    t.viewport_height = r.pixel_rect.height;
    DeviceSetViewportRect(record, top + uint32_t(offsetof(RenderTargetRecord, viewport_x)));
  }

  // Kept so the flag can be put back at the end; there is no return between here and there, and
  // one added later would leave it at 0.
  const uint8_t map_pass = *g_map_pass_flag;
  *g_map_pass_flag = 0;
  SavedRenderStates saved(record);
  // Must be pushed before SlotMaskDraw turns the stencil on, and needs the matching pop below.
  saved.Push(rs::kStencilEnable);
  const bool full_width = view != 0 && GuestRef<ViewRecord>(view).width == kMapViewSlotWidth;
  for (uint32_t slot = 1; slot <= kEffectSlotCount; ++slot) {
    // Slots count from 1 and counters from 0, so slot 1 reads mark_counters[0].
    if (r.mark_counters[slot - 1] != 0 && full_width) {
      SlotMaskDraw(renderer, record, device, slot);
      SetupViewMatrices(renderer, slot);
    }
    // Zeroed even when the view is too narrow to draw the slot, so a skipped mark does not wait
    // for a later view.
    r.mark_counters[slot - 1] = 0;
  }
  // The loop has zeroed the counters by now, so what this call adds is the noise overlay.
  if (OverlayLevelSet(r)) MapViewOverlayPass(renderer);
  *g_map_pass_flag = map_pass;
  saved.Pop(rs::kStencilEnable);
}

void MapViewOverlayPass(uint32_t renderer) {
  core::StepOrderLogAppend("MapViewOverlayPass", renderer);
  const SceneRenderer& r = GuestRef<SceneRenderer>(renderer);
  for (uint32_t kind = 1; kind <= kEffectSlotCount; ++kind) {
    if (r.mark_counters[kind - 1] != 0) scene::MarkedListRender(renderer, kind);
  }
  // Tested here as well as in MapViewRender, since the pass can be called on its own and may then
  // have only marked elements to draw.
  if (OverlayLevelSet(r)) scene::MapNoiseOverlayDraw(renderer);
}

}  // namespace tarn::render
