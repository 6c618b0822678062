// The render core as the application brings it up and down: the device record with its graphics
// device, the renderer object, the render-layer table, the render state record, the two shader key
// tables and the render side's readers and shared objects, made by RenderCoreStartup and given back
// by RenderCoreShutdown. The renderer, the layer table and the state record live in the console's
// system heap, so that the collector never moves them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/core/short_array.h"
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

// Textures and record lists of the render core that its shutdown gives back (0 and empty while
// none is held).
inline constexpr uint32_t kRenderCoreTextureCount = 3;
inline constexpr uint32_t kRenderCoreRecordListCount = 2;
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_render_core_textures[kRenderCoreTextureCount];
extern bridge::PlacedGuestGlobal<core::ShortArray> g_render_core_record_lists[kRenderCoreRecordListCount];

// The device record (g_device_record_pointer) and its graphics device (DeviceRecordCreate), then,
// under the device lock, the renderer object, the render-layer table (in g_layer_table), the render
// state record, the two shader key tables (g_batch_tables, one reference each), the typed loaders'
// tables, the map resources and the reader registration. 1, or 0 with no device record and the
// device lock untouched when the device could not be started.
uint32_t RenderCoreStartup();
// Gives back what RenderCoreStartup and the registration made, clearing each pointer, and ends
// holding the device lock: nothing of the render side may run after it on another thread.
void RenderCoreShutdown();

}  // namespace tarn::render
