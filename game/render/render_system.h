// The render system as the application brings it up and down: the device record with its graphics
// device, the renderer object, the render-layer table and the render state record, made by
// RenderStartup and freed by RenderResourcesRelease, and the collector's walk of the render
// engine's roots. The records besides the device record live in the console's system heap, so
// that the collector never moves them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/render/render_layer_table.h"
#include "game/render/render_roots.h"
#include "game/render/render_target.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

struct RenderStateRecord {
  uint8_t unknown0[29];
  uint8_t texture_slot_mode;
  uint8_t unknown30[2];
};
static_assert(offsetof(RenderStateRecord, texture_slot_mode) == 29 && sizeof(RenderStateRecord) == 32);

extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_render_state;  // RenderStateRecord
// Read by the device layer's texture creation; the second start-up stage clears it.
extern bridge::PlacedGuestGlobal<uint8_t> g_texture_creation_mode;
// Render options of the frame; the render-only pass sets kRenderOptionSceneOnly.
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_render_options;
inline constexpr uint32_t kRenderOptionSceneOnly = 0x100;

// The device record (g_device_record_pointer) and its graphics device (DeviceRecordCreate), then,
// under the device lock, the renderer object, the render-layer table (in g_layer_table) and the
// render state record. 1, or 0 with no device record when the device could not be started.
uint32_t RenderStartup();
// Frees what RenderStartup made and clears its pointers.
void RenderResourcesRelease();

}  // namespace tarn::render
