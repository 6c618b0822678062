/*
 * Moves the renderer and the device between known states around a frame: per-frame lists emptied,
 * a layer's target bound, or every binding forgotten. Records are reached by address through
 * globals, and 0 stands for an absent one, so the functions test before following it.
 * RenderLayerBegin makes all its checks first and then changes three things that belong together:
 * the bound target, the table's active stack and the renderer's pixel rectangle. DeviceUnbindAll
 * clears the device first and the renderer's own view of the bindings second, so that the two
 * agree afterwards.
 */
#include "game/render/frame_hooks.h"

#include <cstddef>

#include "game/core/byte_array.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/render/device_record.h"
#include "game/render/render_layer_table.h"
#include "game/render/render_target_stack.h"
#include "game/render/renderer.h"
#include "game/render/resources/tiled_render_texture.h"
#include "game/render/resources/texture.h"
#include "game/render/view_record.h"
#include "orvix/console/graphics.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_layer_table{"render.layer_table"};
bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_overlay_layer{"render.overlay_layer"};
bridge::PlacedGuestGlobal<RendererBindingRecord> g_default_binding{"render.default_binding"};

namespace {
constexpr uint32_t kUnboundStreamCount = 16;
}  // namespace

void FrameEntry(uint32_t) {
  const uint32_t renderer = *g_renderer;
  if (renderer == 0) return;
  // Emptied, not freed: the next frame refills them into the same storage.
  for (core::ShortArray* list : RendererFrameLists(core::GuestRef<SceneRenderer>(renderer))) list->count = 0;
}

void OverlayLayerDraw(uint32_t) {}

// Every refusal returns before a target is bound or a layer pushed, so after a 0 there is no layer
// to end. A caller ends the layer only after a 1.
uint32_t RenderLayerBegin(uint32_t, uint8_t index) {
  const uint32_t table = *g_layer_table;
  if (table == 0) return 0;
  RenderLayerTable& t = core::GuestRef<RenderLayerTable>(table);
  if (index >= t.layers.count || t.layers.data == 0) return 0;
  const uint32_t layer = core::GuestRef<orvix::be<uint32_t>>(t.layers.data + index * core::kByteArrayElementSize);
  if (layer == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "RenderLayerBegin: layer {} has no record", index);
    return 0;
  }
  const TextureRecord& l = core::GuestRef<TextureRecord>(layer);
  const uint32_t record = *g_device_record_pointer;
  // A cube layer needs neither a render target nor a device record here, as SetupRenderTarget
  // takes the layer itself. For other layers this test also guards the next one, which follows
  // record without asking again.
  if (l.cube == 0 && (l.render_target == 0 || record == 0)) {
    ORVIX_LOG_ERROR(core::CoreLog(), "RenderLayerBegin: layer {} has no target to bind ({:#010x} on {:#010x})", index,
                    uint32_t(l.render_target), record);
    return 0;
  }
  // A target the full stack refuses would leave the layer's end to pop the caller's.
  if (l.cube == 0 && core::GuestRef<DeviceRecord>(record).render_target_count >= kSavedRenderTargetCount) {
    ORVIX_LOG_ERROR(core::CoreLog(), "RenderLayerBegin: the target stack is full; layer {} refused", index);
    return 0;
  }
  // The stack's count is a byte: a 256th layer would land past the array's 255 elements.
  const uint8_t count = t.active.count;
  if (count == core::kByteArrayCapacityLimit) {
    ORVIX_LOG_ERROR(core::CoreLog(), "RenderLayerBegin: {} layers are active; layer {} refused", count, index);
    return 0;
  }
  // Room is made before the target is bound, so a failure leaves nothing to undo. The count is at
  // most 254 here, so count + 1 still fits the byte; from 255 the cast would have asked for 0
  // elements.
  if (!ByteArrayEnsure(table + uint32_t(offsetof(RenderLayerTable, active)), uint8_t(count + 1))) return 0;
  if (l.cube == 0) {
    RenderTargetSet(record, l.render_target, 0);
  } else {
    SetupRenderTarget(layer, 1);
  }
  // The data address is read from the table after ByteArrayEnsure, not kept from before, so
  // storage replaced by the growth is no concern. The layer goes to the old count's slot: with 2
  // active layers it becomes element 2 and the count 3.
  core::GuestRef<orvix::be<uint32_t>>(t.active.data + count * core::kByteArrayElementSize) = layer;
  t.active.count = uint8_t(count + 1);
  // Without a renderer the layer still counts as begun; only the rectangle is left out.
  if (const uint32_t renderer = *g_renderer; renderer != 0) {
    core::GuestRef<SceneRenderer>(renderer).pixel_rect = {0, 0, l.width, l.height};
  }
  return 1;
}


// The two halves do not depend on each other: without a device record the renderer's bindings are
// still forgotten, and without a renderer the device is still unbound.
void DeviceUnbindAll() {
  if (const uint32_t record = *g_device_record_pointer; record != 0) {
    const DeviceRecord& d = core::GuestRef<DeviceRecord>(record);
    const uint32_t device = d.device;
    orvix::console::GpuSetIndices(device, 0);
    for (uint32_t stream = 0; stream < kUnboundStreamCount; ++stream) {
      orvix::console::GpuSetStreamSource(device, stream, 0, 0, 0);
    }
    const uint32_t caps = d.capability_record;
    // The sampler count is the top byte of its word: 0x1A000000 gives 26. Without a capability
    // record the count is 0 and no sampler is touched.
    const uint32_t samplers = caps == 0 ? 0 : core::GuestRef<orvix::console::GpuDeviceCaps>(caps).sampler_count >> 24;
    for (uint32_t sampler = 0; sampler < samplers; ++sampler) orvix::console::GpuSetTexture(device, sampler, 0);
  }
  const uint32_t renderer = *g_renderer;
  if (renderer == 0) return;
  SceneRenderer& r = core::GuestRef<SceneRenderer>(renderer);
  // The renderer receives the address of the global record, not a copy of its contents.
  r.default_binding = g_default_binding.address();
  for (const auto& binding : r.unbind_records) {
    if (binding != 0) core::GuestRef<RendererBindingRecord>(binding).common_word = 0;
  }
  r.camera_aux = 0;
  RendererCameraSet(renderer, 0);
  r.main_light = 0;
  for (auto& slot : r.loaded_records) slot = 0;
  // The primary slot is empty now: a count left at 1 would keep every later node out of it, and
  // batch mode would read the empty slot.
  r.primary_node_count = 0;
  r.batch_mode = 0;
  for (auto& word : r.word_block) word = 0;
  r.render_objects_c.count = 0;
  r.render_objects_d.count = 0;
}

void RenderItemPrepare(uint32_t, uint32_t) {}

}  // namespace tarn::render
