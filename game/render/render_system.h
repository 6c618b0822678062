// The render system as the application brings it up and down: the device record with the display
// size in its presentation parameters, the renderer object, the render-layer table and the render state record, made by
// RenderStartup and freed by RenderResourcesRelease; the render-target switch, the unbinding before
// a hand-over and the collector's walk of the render engine's roots. The records live in the
// console's system heap, so that the collector never moves them. Until the device layer draws,
// the routines that would talk to the graphics device only record their calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/render/render_layer_table.h"
#include "game/render/render_roots.h"
#include "game/render/render_target.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

struct RenderLayerRecord {
  orvix::be<uint16_t> ref_count;
  uint8_t flags;
  uint8_t unknown3[37];
  orvix::be<uint32_t> target;  // RenderTargetRecord
};
static_assert(offsetof(RenderLayerRecord, target) == 40 && sizeof(RenderLayerRecord) == 44);

inline constexpr uint32_t kRenderLayerCapacity = 32;
inline constexpr uint16_t kDisplaySize = 0xFFFF;  // a layer size that stands for the display's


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

// The device record (g_device_record_pointer) with presentation parameters that hold the display
// size the runtime reports, then, under the device lock, the renderer object, the render-layer table
// (in g_layer_table) and the render state record. 1, or 0 with no device record when the display
// reports no size or the record cannot be had.
uint32_t RenderStartup();
// Frees what RenderStartup made and clears its pointers.
void RenderResourcesRelease();
// The index of a layer of the size (kDisplaySize: the display's), an existing one or a new one;
// kNoLayer when the table is full or absent. The layer parameters are kept by the layers' own code.
uint8_t RenderLayerTableResize(uint32_t table, uint16_t width, uint16_t height, uint32_t p1, uint32_t p2, uint32_t p3,
                               uint32_t p4, uint32_t p5, uint8_t p6);
// kNoLayer stands for the top of the device's saved render-target stack.
void RenderTargetSwitch(uint8_t old_layer, uint8_t new_layer);
void DeviceUnbindAll();
// Keeps the front buffer on the display across a program launch.
void DevicePersistDisplay(uint32_t device);

}  // namespace tarn::render
