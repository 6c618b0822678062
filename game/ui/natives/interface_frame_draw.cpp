/*
 * Draws one frame of the interface between a save and a restore of the device's render states.
 * Within that span the shake offset is renewed, the draw state begun, the two layers and the
 * overlay drawn, and the batches flushed before the vertex buffer is unlocked. The order matters:
 * a flush after the restore would draw with the wrong states.
 */
#include "game/ui/natives/interface_frame_draw.h"

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/core/movie_commands.h"
#include "game/math/types.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/frame_draw.h"
#include "game/render/frame_step_records.h"
#include "game/render/renderer.h"
#include "game/render/saved_render_states.h"
#include "game/ui/element_framework.h"
#include "game/ui/interface_draw_state.h"
#include "game/render/gpu_buffer.h"
#include "orvix/console/gpu_counters.h"
#include "orvix/console/graphics.h"

namespace tarn::ui {

using core::GuestRef;

namespace {

// While shaking is off the offsets keep their last values; they are not set back to 0 here.
void InterfaceShakeUpdate(render::ElementOwner& o) {
  if (o.shake_enabled == 0) return;
  const int32_t a = o.shake_amplitude;
  // An amplitude of 0 leaves no range to draw from: no shake.
  o.shake_offset[0] = a == 0 ? 0 : core::RandomInRange(-a, a);
  o.shake_offset[1] = a == 0 ? 0 : core::RandomInRange(-a, a);
}

}  // namespace

void InterfaceFrameDraw() {
  const uint32_t record = *render::g_device_record_pointer, renderer = *render::g_renderer;
  const uint32_t owner = *render::g_element_owner;
  if (record == 0 || renderer == 0 || owner == 0) return;
  const uint32_t device = GuestRef<render::DeviceRecord>(record).device;
  if (device == 0) return;
  // The scope lasts to the end of the function, so the draws made below count as the interface's.
  const orvix::console::GpuDrawSourceScope interface_draws(orvix::console::GpuDrawSource::kInterface);
  bridge::GuestStackFrame frame;
  render::OverlayMatrixSet(device, GuestRef<render::SceneRenderer>(renderer), frame.Local<math::Matrix44>().address());
  render::SavedRenderStates saved(record);
  // The restore names each state, so its order may differ from this one, but both lists must hold
  // the same ten states. A state added to one list needs adding to the other.
  for (uint32_t s : kInterfaceSavedStates) saved.Push(s);
  render::DeviceStateSet(device, kInterfaceDrawState, 1);
  render::ElementOwner& o = GuestRef<render::ElementOwner>(owner);
  InterfaceShakeUpdate(o);
  const uint32_t state = g_interface_draw_state.address();
  InterfaceDrawBegin(state);
  ElementLayerStackDraw(owner + uint32_t(offsetof(render::ElementOwner, base_draw_layer)));
  ElementLayerStackDraw(owner + uint32_t(offsetof(render::ElementOwner, top_draw_layer)));
  // The overlay comes after both layers and before the flush, so what it adds is still covered by
  // that flush.
  if (g_interface_draw_state->overlay_quad_count != 0) OverlayDraw(state);
  InterfaceBatchFlushAll(state);
  // The pass's buffer was locked only when the begin found it and its GPU buffer.
  if (const uint32_t buffer = g_interface_draw_state->current_buffer; buffer != 0) {
    if (const uint32_t resource = GuestRef<render::GpuBufferRecord>(buffer).resource; resource != 0) {
      orvix::console::GpuVertexBufferUnlock(resource);
    }
  }
  for (uint32_t s : kInterfaceRestoreOrder) saved.Pop(s);
  render::DeviceStateSet(device, kInterfaceDrawState, 0);
}

}  // namespace tarn::ui
