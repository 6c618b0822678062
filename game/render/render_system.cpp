#include "game/render/render_system.h"

#include "game/render/lights/loaded_record.h"

#include "game/core/core_log.h"
#include "game/core/heap.h"
#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"
#include "game/render/batches/batch_tables.h"
#include "game/render/batches/shader_defines.h"
#include "game/render/batches/shader_key_table.h"
#include "game/render/device_lock.h"
#include "game/render/device_record.h"
#include "game/render/frame_hooks.h"
#include "game/render/present_parameters.h"
#include "game/render/render_target_stack.h"
#include "game/render/material_set.h"
#include "game/render/render_core_setup.h"
#include "game/render/resources/texture.h"
#include "game/render/shader_records.h"
#include "game/render/shared_shader_tables.h"
#include "game/render/render_texture.h"
#include "game/render/render_utilities.h"
#include "game/render/renderer.h"
#include "game/scene/scene_renderer.h"
#include "game/scene/scene_shaders.h"
#include "game/render/frame_step_records.h"
#include "game/ui/element_owner.h"
#include "game/ui/interface_draw_state.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_render_state{"render.state"};
bridge::PlacedGuestGlobal<uint8_t> g_texture_creation_mode{"render.texture_creation_mode"};
bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_render_options{"render.options"};
bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_render_core_textures[kRenderCoreTextureCount] = {
    bridge::PlacedGuestGlobal<orvix::be<uint32_t>>{"render.core_texture_0"},
    bridge::PlacedGuestGlobal<orvix::be<uint32_t>>{"render.core_texture_1"},
    bridge::PlacedGuestGlobal<orvix::be<uint32_t>>{"render.core_texture_2"}};
bridge::PlacedGuestGlobal<core::ShortArray> g_render_core_record_lists[kRenderCoreRecordListCount] = {
    bridge::PlacedGuestGlobal<core::ShortArray>{"render.core_record_list_0"},
    bridge::PlacedGuestGlobal<core::ShortArray>{"render.core_record_list_1"}};

namespace {

// Zeroed console-heap storage, or 0 (logged with what it was for).
uint32_t SystemZeroed(uint32_t size, const char* what) {
  const uint32_t block = orvix::console::GuestMalloc(size);
  if (block == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "RenderCoreStartup: no room for the {} ({} bytes)", what, size);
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

// A new shader key table holding the render core's reference; 0 (logged) when the heap has none.
uint32_t ShaderKeyTableShared() {
  const uint32_t table = RecordHeader20Create();
  if (table == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "RenderCoreStartup: no room for a shader key table");
    return 0;
  }
  ShaderKeyTable& t = core::GuestRef<ShaderKeyTable>(table);
  t.reference_count = uint16_t(t.reference_count + 1);
  return table;
}

void ShaderKeyTableGiveBack(orvix::be<uint32_t>& table, void (*release)(uint32_t)) {
  if (table != 0) release(table);
  table = 0;
}

void RecordListFree(core::ShortArray& list) {
  if (list.data != 0) core::HeapFreeLocked(list.data);
  list.data = 0;
  list.capacity = 0;
  list.count = 0;
}

// The device layer's shared shader records: all of the vertex table, and of the pixel table its
// last entry only on devices of shader level 13 or more. Entries are cleared once released.
void SharedShaderTablesRelease() {
  for (auto& shader : g_shader_table_b->entries) {
    if (shader != 0) GpuBufferReleaseRefA(shader);
    shader = 0;
  }
  const uint32_t pixel_count =
      int32_t(uint32_t(*g_pixel_shader_profile_id)) < kFullPixelTableShaderLevel ? kShaderTableACount - 1 : kShaderTableACount;
  for (uint32_t i = 0; i < pixel_count; ++i) {
    auto& shader = g_shader_table_a->entries[i];
    if (shader != 0) GpuBufferReleaseRefB(shader);
    shader = 0;
  }
}

}  // namespace

uint32_t RenderCoreStartup() {
  if (render::DeviceRecordCreate() == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "RenderCoreStartup: the graphics device could not be started");
    return 0;
  }
  DeviceLockEnter();
  *g_renderer = scene::SceneRendererCreate();
  *g_layer_table = RenderLayerTableCreate();
  *g_render_state = SystemZeroed(sizeof(RenderStateRecord), "render state record");
  for (auto& table : g_batch_tables) *table = ShaderKeyTableShared();
  SlotTablesInit();
  scene::SceneShadersCreate();
  RenderReadersRegister();
  DeviceLockLeave();
  return 1;
}

void RenderCoreShutdown() {
  for (auto& texture : g_render_core_textures) {
    if (*texture != 0) TextureRelease(*texture);
    *texture = 0;
  }
  RecordListFree(*g_render_core_record_lists[0]);
  ui::ElementOwnerSlotDestroy();
  ui::InterfaceBuffersRelease();
  if (*g_default_material_set != 0) {
    RefObjectRelease(*g_default_material_set);
    *g_default_material_set = 0;
  }
  if (*g_placeholder_texture != 0) {
    TextureDropRef(*g_placeholder_texture);
    *g_placeholder_texture = 0;
  }
  // Never left: the rest of the program's shutdown runs under the device lock.
  DeviceLockEnter();
  ShaderKeyTableGiveBack(*g_batch_tables[kVertexShaderTable], VertexShaderTableRelease);
  ShaderKeyTableGiveBack(*g_batch_tables[kPixelShaderTable], PixelShaderTableRelease);
  // The compiles' define list outlives every compile: it goes with the shader tables.
  ShaderDefineListFree();
  SlotTablesFree();
  if (*g_layer_table != 0) RenderLayerTableFree(*g_layer_table);
  SystemFree(*g_layer_table);
  SystemFree(*g_render_state);
  scene::SceneRendererDestroy(0);
  RecordListFree(*g_render_core_record_lists[1]);
  SharedShaderTablesRelease();
  RenderTargetStackRelease();  // the record with its device, then the record itself
  *g_device_record_pointer = 0;
}

}  // namespace tarn::render
