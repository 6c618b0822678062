/*
 * Creates, releases and marks for the collector a set's two buffer records and two query pools,
 * and issues the device calls that draw its box. The device record is read afresh on each call, so
 * after a change of mode word new queries go to the other pool while earlier ones stay where they
 * were made. Release and marking therefore walk both pools whatever the mode is. SurfaceSetBindBox
 * has to run before SurfaceSetDrawBox, which issues only the draw itself.
 */
#include "game/ui/surface_sets.h"

#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/least_form_calls.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/gpu_buffer.h"
#include "game/render/resources/buffer_records.h"
#include "game/render/saved_render_states.h"
#include "game/scene/meshgroups/mesh_resource.h"
#include "orvix/console/graphics.h"

namespace tarn::ui {

bridge::PlacedGuestGlobal<SurfaceSet> g_interface_surface_set{"ui.interface_surface_set"};

namespace {

using core::GuestRef;
namespace console = orvix::console;

inline constexpr uint32_t kQueryWordSize = 4;

struct DeviceModeWord {
  uint32_t device = 0;
  uint32_t mode = 0;
};

// Without a device record both words are 0, which callers read as pool 0 and one tile.
DeviceModeWord CurrentDeviceMode() {
  const uint32_t record = *render::g_device_record_pointer;
  if (record == 0) return {};
  const render::DeviceRecord& d = GuestRef<render::DeviceRecord>(record);
  return {d.device, d.mode_word};
}

void ReleaseQueries(core::U32Vector& pool) {
  const uint32_t data = pool.data;
  const int32_t count = pool.count;
  for (int32_t i = 0; data != 0 && i < count; ++i) {
    const uint32_t query = GuestRef<orvix::be<uint32_t>>(data + uint32_t(i) * kQueryWordSize);
    if (query != 0) console::GpuQueryRelease(query);
  }
  // The storage goes only after the loop has read the query addresses out of it. Zeroing the pool
  // then leaves a second release nothing to find.
  if (data != 0) core::HeapFreeLocked(data);
  pool = {};
}

// The field is relocated first, and the visit uses the address that comes back. Values below the
// limit are plain numbers and are not visited.
void RelocateMarkBlock(orvix::be<uint32_t>& field) {
  const uint32_t block = core::GcRelocateField(field);
  if (block >= core::kGcPlainNumberLimit) core::GcVisitObject(block);
}

}  // namespace

uint32_t SurfaceSetPoolIndex() { return CurrentDeviceMode().mode != 0 ? 1 : 0; }

void SurfaceSetAddQueries(uint32_t set, uint32_t n) {
  const DeviceModeWord d = CurrentDeviceMode();
  const uint32_t tiles = d.mode != 0 ? d.mode : 1;
  // The address of the serving pool inside the set: set + 8 for index 0 and set + 20 for index 1,
  // as each vector takes 12 bytes.
  const uint32_t pool =
      set + uint32_t(offsetof(SurfaceSet, queries)) + SurfaceSetPoolIndex() * uint32_t(sizeof(core::U32Vector));
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t query = console::GpuCreateQuery(d.device, console::kGpuQueryOcclusion, tiles);
    if (query == 0) {
      ORVIX_LOG_ERROR(core::CoreLog(), "SurfaceSetAddQueries: query {} of {} could not be made", i, n);
      return;
    }
    const uint32_t slot = core::Vector4Emplace(pool);
    if (slot == 0) {
      ORVIX_LOG_ERROR(core::CoreLog(), "SurfaceSetAddQueries: the pool takes no query {} of {}", i, n);
      // No pool holds this query yet, so SurfaceSetRelease would never reach it; it has to be
      // released here.
      console::GpuQueryRelease(query);
      return;
    }
    GuestRef<orvix::be<uint32_t>>(slot) = query;
  }
}

void SurfaceSetRelease(uint32_t set) {
  core::LeastFormCallRecord("SurfaceSetRelease", set);
  SurfaceSet& s = GuestRef<SurfaceSet>(set);
  const uint32_t vertices = s.vertex_buffer, indices = s.index_buffer;
  // The words are copied and cleared before the releases, so the set no longer names a record
  // whose count is being dropped.
  s.vertex_buffer = 0u;
  s.index_buffer = 0u;
  if (vertices != 0) render::VertexBufferRecordRelease(vertices);
  if (indices != 0) render::IndexBufferRecordRelease(indices);
  for (core::U32Vector& pool : s.queries) ReleaseQueries(pool);
}

void SurfaceSetInit(uint32_t set) {
  core::LeastFormCallRecord("SurfaceSetInit", set);
  SurfaceSet& s = GuestRef<SurfaceSet>(set);
  s.vertex_buffer = 0u;
  s.index_buffer = 0u;
}

void GcMarkSurfaceSet(uint32_t set) {
  // A set the collector has already visited returns here, which keeps its fields from being
  // relocated twice in one pass.
  if (set < core::kGcPlainNumberLimit || !core::GcVisitObject(set)) return;
  SurfaceSet& s = GuestRef<SurfaceSet>(set);
  RelocateMarkBlock(s.vertex_buffer);
  RelocateMarkBlock(s.index_buffer);
  // Only the pools' storage moves; the entries are GPU query objects and are not followed as heap
  // blocks.
  for (core::U32Vector& pool : s.queries) core::GcRelocateField(pool.data);
}

namespace {

namespace console = orvix::console;
using core::GuestRef;

render::DeviceRecord* CurrentRecord() {
  const uint32_t record = *render::g_device_record_pointer;
  return record != 0 ? &GuestRef<render::DeviceRecord>(record) : nullptr;
}

// Gives 0 for a missing record, which binds no buffer in SurfaceSetBindBox.
uint32_t BufferObject(uint32_t record) { return record != 0 ? uint32_t(GuestRef<render::GpuBufferRecord>(record).resource) : 0; }

}  // namespace

void SurfaceSetBindBox(uint32_t set) {
  core::LeastFormCallRecord("SurfaceSetBindBox", set);
  const render::DeviceRecord* record = CurrentRecord();
  if (record == nullptr) return;
  const uint32_t device = record->device;
  const SurfaceSet& s = GuestRef<SurfaceSet>(set);
  console::GpuBindShaderA(device, 0);
  console::GpuBindStateObject(device, render::StateObjectTableEntry(*record, kBoxVertexDeclaration));
  const uint32_t vertices = BufferObject(s.vertex_buffer);
  // The stride drops to 0 together with the buffer, so an empty set leaves stream 0 unbound.
  console::GpuSetStreamSource(device, 0, vertices, 0, vertices != 0 ? kBoxVertexStride : 0);
  console::GpuSetIndices(device, BufferObject(s.index_buffer));
  render::DeviceStateSet(device, console::render_state::kCullMode, kBoxCullMode);
  render::DeviceStateSet(device, console::render_state::kZWriteEnable, 0);
}

void SurfaceSetDrawBox(uint32_t set, uint32_t box) {
  core::LeastFormCallRecord("SurfaceSetDrawBox", set, box);
  const render::DeviceRecord* record = CurrentRecord();
  if (record == nullptr) return;
  // Stream, indices, declaration, cull mode and depth writes are whatever SurfaceSetBindBox left
  // on the device.
  console::GpuDrawVerticesAlt(record->device, scene::PrimitiveType::kTriangleList, 0, 0, kBoxIndexCount);
}

}  // namespace tarn::ui
