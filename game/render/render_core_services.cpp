/*
 * Carries out requests from scripts and game code by changing shared records: the device record,
 * the scene renderer, the layer table and the colour slots. The functions that need the device or
 * the renderer look its address up on each call and give up when it is 0. RendererNodeAdd and
 * RendererNodeForget work on the same slots and keep the used secondary slots packed at the front,
 * with the count telling how many there are.
 */
#include "game/render/render_core_services.h"

#include <iterator>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/render/builtin_shaders.h"
#include "game/render/device_record.h"
#include "game/render/frame_hooks.h"
#include "game/render/gpu_resource.h"
#include "game/render/map_render.h"
#include "game/render/render_layer_table.h"
#include "game/render/render_target.h"
#include "game/render/render_target_stack.h"
#include "game/render/renderer.h"
#include "game/render/texture_gpu.h"

namespace tarn::render {

namespace {

// d, or the fallback when d lies below the threshold (tested in single precision).
double RangeDistance(double d) { return float(d - kColourRangeThreshold) >= 0.0f ? d : kColourRangeFallback; }

// The engine depth format of the current render target's depth surface; false when it has none.
bool CurrentDepthFormat(uint8_t& format) {
  const uint32_t device = *g_device_record_pointer;
  const uint32_t top = device != 0 ? RenderTargetStackTop(device) : 0;
  const uint32_t surface = top != 0 ? uint32_t(core::GuestRef<RenderTargetRecord>(top).depth_surface) : 0;
  if (surface == 0) return false;
  // The extra reference holds the surface while its format is read, and the release below balances
  // it. On a false return format is left untouched.
  GpuResourceAddRef(surface);
  format = uint8_t(SurfaceEngineFormat(core::GuestRef<GpuResourceRecord>(surface).surface));
  GpuResourceRelease(surface);
  return true;
}

}  // namespace

void DeviceSetColourRange(uint32_t rgb, uint8_t enable, double first_distance, double second_distance) {
  const uint32_t device = *g_device_record_pointer;
  if (device == 0) return;
  DeviceRecord& d = core::GuestRef<DeviceRecord>(device);
  // The top byte of rgb never survives: 0x80123456 becomes 0xFF123456 when enabled and 0x00123456
  // when not.
  d.fade_colour = enable == 0 ? (rgb & ~kColourAlpha) : (rgb | kColourAlpha);
  d.fade_mode = enable;
  d.hold_level = kDeviceConstantB;
  d.fade_level = kDeviceConstantB;
  d.fade_rate = ColourRangeRate(first_distance);
  d.hold_rate = ColourRangeRate(second_distance);
}

// The division is done in double precision and narrowed at the end. A distance of 4 gives a
// quarter of kDeviceConstantB; 0.0005, or any negative distance, is replaced by 1.0 and gives
// kDeviceConstantB itself.
float ColourRangeRate(double distance) { return float(kDeviceConstantB / RangeDistance(distance)); }

uint8_t RenderLayerCreate(uint16_t width, uint16_t height, uint8_t colour_code, uint8_t depth_code, uint32_t setup_word,
                          uint8_t transient, uint32_t create_word, uint8_t setup_byte) {
  if (colour_code >= std::size(kLayerColourFormats)) {
    ORVIX_LOG_ERROR(core::CoreLog(), "RenderLayerCreate: no format for colour code {}", colour_code);
    return kNoLayer;
  }
  const uint8_t format = kLayerColourFormats[colour_code];
  // The subtraction is unsigned, so a code below 6 wraps to a huge index and fails the range test.
  // Code 8 gives index 2 and format 26; code 3 or 11 falls through to the current target's depth
  // format, as code 7 does.
  const uint32_t depth_index = uint32_t(depth_code) - LayerDepthCode::kNone;
  uint8_t depth_format = 0;
  if (depth_index < std::size(kLayerDepthFormats) && depth_code != LayerDepthCode::kCurrent) {
    depth_format = kLayerDepthFormats[depth_index];
  } else if (!CurrentDepthFormat(depth_format)) {
    return kNoLayer;
  }
  return RenderLayerTableResize(*g_layer_table, width, height, format, depth_format, setup_word, transient,
                                create_word, setup_byte);
}

void RendererNodeAdd(uint32_t node) {
  const uint32_t renderer = *g_renderer;
  if (renderer == 0) return;
  SceneRenderer& r = core::GuestRef<SceneRenderer>(renderer);
  if ((core::GuestRef<uint8_t>(node + 2) & kNodeFlagSecondary) == 0) {
    // The first primary node keeps the slot; later ones are dropped until the count is 0 again.
    if (r.primary_node_count != 0) return;
    r.loaded_records[0] = node;
    r.primary_node_count = 1;
    // The batch draws take the light of the primary node while there is one.
    r.batch_mode = 1;
    return;
  }
  const uint8_t c = r.secondary_node_count;
  if (c >= kRendererNodeSlots) return;
  r.secondary_node_slots[c] = node;
  r.secondary_node_count = uint8_t(c + 1);
}

void RendererNodeForget(uint32_t node) {
  const uint32_t renderer = *g_renderer;
  if (renderer == 0 || node == 0) return;
  SceneRenderer& r = core::GuestRef<SceneRenderer>(renderer);
  if (r.primary_node_count != 0 && r.loaded_records[0] == node) {
    r.loaded_records[0] = 0;
    r.primary_node_count = 0;
    r.batch_mode = 0;
  }
  uint8_t kept = 0;
  // Packs the slots in place. kept never runs ahead of i, so no slot is overwritten before it is
  // read, and every copy of the node goes: A, B, A without A becomes B with a count of 1.
  for (uint8_t i = 0; i < r.secondary_node_count && i < kRendererNodeSlots; ++i) {
    const uint32_t slot = r.secondary_node_slots[i];
    if (slot != node) r.secondary_node_slots[kept++] = slot;
  }
  // Clears the tail so that no old node address stays behind the new count.
  for (uint8_t i = kept; i < kRendererNodeSlots; ++i) r.secondary_node_slots[i] = 0;
  r.secondary_node_count = kept;
}

void ColourSlotSet(uint32_t slot, uint32_t argb) {
  if (slot < 1 || slot > kColourSlotCount) return;
  // Slots are numbered from 1, hence the range test before the subtraction. The alpha byte is
  // ignored, and a channel byte of 128 becomes about 0.502.
  ColourSlotValues& s = g_colour_slots->slots[slot - 1];
  s.rgb[0] = float((argb >> 16) & 0xFF) * kColourSlotScale;
  s.rgb[1] = float((argb >> 8) & 0xFF) * kColourSlotScale;
  s.rgb[2] = float(argb & 0xFF) * kColourSlotScale;
}

}  // namespace tarn::render
