/*
 * Takes the device record apart in a fixed order around the release of the graphics device.
 * Shaders, render textures, grid buffers, front textures and the screen's surfaces go before the
 * device; the texture target array, the EDRAM lists, the fade objects and the start-up textures go
 * after it. The small helpers skip what is 0, and those that also clear their field can meet it
 * again without a second release.
 */
#include "game/render/device_release.h"

#include <algorithm>
#include <cstddef>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/short_array.h"
#include "game/render/device_record.h"
#include "game/render/device_startup.h"
#include "game/render/device_values.h"
#include "game/render/gpu_resource.h"
#include "game/render/grid_mesh.h"
#include "game/render/render_texture.h"
#include "game/render/resources/buffer_records.h"
#include "game/render/resources/registered_resource.h"
#include "game/render/resources/texture.h"
#include "game/render/shader_records.h"
#include "game/render/texture_gpu.h"
#include "orvix/console/gpu_resources.h"
#include "orvix/console/graphics.h"

namespace tarn::render {
namespace {

using core::GuestRef;
using orvix::be;
namespace console = orvix::console;

// The field is zeroed after the free, so a second call on it frees nothing.
void FreeField(be<uint32_t>& field) {
  if (field != 0) core::HeapFreeLocked(field);
  field = 0;
}

// Capacity and count go to 0 together with the data, so the array reads as empty and no index
// leads into the freed block.
void FreeShortArray(core::ShortArray& array) {
  FreeField(array.data);
  array.capacity = 0;
  array.count = 0;
}

// Slots are numbered from 1, so n = 3 is slots[2]. Clearing the slot matters: DeviceRecordRelease
// names slots 1 and 3 both before and after the device goes, and the second visit finds 0.
void RegisteredSlotRelease(uint32_t n) {
  be<uint32_t>& slot = g_registered_resource_slots->slots[n - 1];
  if (slot != 0) RegisteredResourceRelease(slot);
  slot = 0;
}

void FrontTextureRelease(uint32_t texture) {
  if (texture == 0) return;
  TextureRecord& t = GuestRef<TextureRecord>(texture);
  t.ref_count = uint16_t(t.ref_count - 1);
  // A texture that is still referenced elsewhere keeps both its GPU side and its record; they go
  // only with the last reference.
  if (t.ref_count != 0) return;
  DeviceTextureDestroy(texture);
  core::HeapFreeLocked(texture);
}

void DeviceRelease(be<uint32_t>& field) {
  const uint32_t device = field;
  if (device == 0) return;
  // The ownership goes with the device object: there is nothing left to give it back to.
  console::GpuAcquireThreadOwnership(device);
  // A device the GPU still reads from keeps its ring (the library has logged it).
  if (console::GpuDeviceRelease(device) == console::kGpuOk) CommandRingBlocksFree();
  // Cleared whatever the release returned. From here on the device lock finds no device in this
  // record and skips the ownership calls.
  field = 0;
}

// What the start-up made besides the table above: its four textures and the layout of the shader
// pairs, so that the device's whole memory comes back with it.
void StartupObjectsRelease(DeviceRecord& d) {
  for (be<uint32_t>* texture : {&d.ramp_texture, &d.small_texture, &d.noise_textures[0], &d.noise_textures[1]}) {
    if (*texture != 0) console::GpuResourceDecRef(*texture);
    *texture = 0;
  }
  // The flags describe the contents of the textures just dropped, so they must not outlive them.
  d.ramp_texture_filled = 0;
  d.noise_textures_filled = 0;
  if (d.vertex_declaration_a != 0) console::GpuVertexDeclarationRelease(d.vertex_declaration_a);
  d.vertex_declaration_a = 0;
}

}  // namespace

uint32_t DeviceSlotsRelease(uint32_t device_record) {
  DeviceRecord& d = GuestRef<DeviceRecord>(device_record);
  // Filter targets 4, 3, 2, the three further targets, the reduction targets, filter target 1.
  be<uint32_t>* const order[] = {&d.render_textures_b[3], &d.render_textures_b[2], &d.render_textures_b[1],
                                 &d.render_textures_a[2], &d.render_textures_a[3], &d.render_textures_a[4],
                                 &d.render_textures_a[1], &d.render_textures_a[0], &d.render_textures_b[0]};
  // Zeroing each field lets this run twice on one record: the second pass destroys nothing.
  for (be<uint32_t>* field : order) {
    if (*field != 0) RenderTextureDestroy(*field);
    *field = 0;
  }
  return 1;
}

void DeviceRecordRelease(uint32_t device_record) {
  DeviceRecord& d = GuestRef<DeviceRecord>(device_record);
  if (d.builtin_shader_a != 0) GpuBufferReleaseRefB(d.builtin_shader_a);
  if (d.builtin_shader_b != 0) GpuBufferReleaseRefA(d.builtin_shader_b);
  if (d.quad_declaration != 0) console::GpuVertexDeclarationRelease(d.quad_declaration);
  DeviceSlotsRelease(device_record);
  VertexBufferRecordRelease(*g_grid_vertex_buffer);
  *g_grid_vertex_buffer = 0;
  IndexBufferRecordRelease(*g_grid_index_buffer);
  *g_grid_index_buffer = 0;
  FreeField(d.capability_record);
  FreeField(d.present_parameters);
  FrontTextureRelease(d.front_textures[0]);
  FrontTextureRelease(d.front_textures[1]);
  RenderTargetRecord& screen = ScreenTarget(d);
  if (screen.colour_surface != 0) GpuResourceRelease(screen.colour_surface);
  for (uint32_t n : {1, 2, 3}) RegisteredSlotRelease(n);
  if (screen.depth_surface != 0) GpuResourceRelease(screen.depth_surface);
  DeviceRelease(d.device);
  core::ShortArray& targets = d.deferred_release;
  // Reads no further than the allocated words: a count of 12 with a capacity of 8 visits 8
  // entries, and an array without data visits none.
  const uint32_t held = targets.data != 0 ? std::min<uint32_t>(targets.count, targets.capacity) : 0;
  for (uint32_t i = 0; i < held; ++i) {
    if (const uint32_t target = GuestRef<be<uint32_t>>(targets.data + 4 * i); target != 0) RenderTextureDestroy(target);
  }
  FreeShortArray(targets);
  FreeShortArray(d.edram_shared);
  FreeShortArray(d.edram_free);
  for (uint32_t n : {3, 1, 4, 5}) RegisteredSlotRelease(n);
  // The letters cross: DeviceStartup builds fade_shader_b with GpuBufferBuildA and fade_shader_a
  // with GpuBufferBuildB, and each release follows the letter of the build, not that of the field.
  if (d.fade_shader_b != 0) GpuBufferReleaseRefA(d.fade_shader_b);
  if (d.fade_shader_a != 0) GpuBufferReleaseRefB(d.fade_shader_a);
  if (d.fade_state_object != 0) console::GpuVertexDeclarationRelease(d.fade_state_object);
  StartupObjectsRelease(d);
}

}  // namespace tarn::render
