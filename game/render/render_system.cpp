#include "game/render/render_system.h"

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"
#include "game/core/least_form_calls.h"
#include "game/render/device_lock.h"
#include "game/render/device_record.h"
#include "game/render/frame_hooks.h"
#include "game/render/present_parameters.h"
#include "game/render/render_target_stack.h"
#include "game/render/material_set.h"
#include "game/render/render_texture.h"
#include "game/render/render_utilities.h"
#include "game/render/renderer.h"
#include "game/ui/device_record_create.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_render_state{"render.state"};
bridge::PlacedGuestGlobal<uint8_t> g_texture_creation_mode{"render.texture_creation_mode"};
bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_render_options{"render.options"};

namespace {

// Zeroed console-heap storage, or 0 (logged with what it was for).
uint32_t SystemZeroed(uint32_t size, const char* what) {
  const uint32_t block = orvix::console::GuestMalloc(size);
  if (block == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "RenderStartup: no room for the {} ({} bytes)", what, size);
    return 0;
  }
  orvix::console::GuestMemset(block, 0, size);
  return block;
}

void SystemFree(orvix::be<uint32_t>& pointer) {
  if (pointer != 0) orvix::console::GuestFree(pointer);
  pointer = 0;
}

// The table itself stays in the console heap; its arrays grow in the game heap.
uint32_t RenderLayerTableCreate() { return SystemZeroed(sizeof(RenderLayerTable), "render-layer table"); }

}  // namespace

uint32_t RenderStartup() {
  core::LeastFormCallRecord("RenderStartup", 0);
  if (ui::DeviceRecordCreate() == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "RenderStartup: the graphics device could not be started");
    return 0;
  }
  DeviceLockEnter();
  *g_renderer = SystemZeroed(sizeof(RendererObject), "renderer object");
  *g_layer_table = RenderLayerTableCreate();
  *g_render_state = SystemZeroed(sizeof(RenderStateRecord), "render state record");
  DeviceLockLeave();
  return 1;
}

void RenderResourcesRelease() {
  core::LeastFormCallRecord("RenderResourcesRelease", 0);
  if (*g_layer_table != 0) RenderLayerTableFree(*g_layer_table);
  SystemFree(*g_layer_table);
  SystemFree(*g_render_state);
  SystemFree(*g_renderer);
  RenderTargetStackRelease();  // the record with its device, then the record itself
  *g_device_record_pointer = 0;
}


}  // namespace tarn::render
