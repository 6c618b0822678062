#include "game/ui/surface_sets.h"

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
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

void SurfaceSetRelease(uint32_t set) {
  core::LeastFormCallRecord("SurfaceSetRelease", set);
  SurfaceSet& s = core::GuestRef<SurfaceSet>(set);
  const uint32_t vertices = s.vertex_buffer, indices = s.index_buffer;
  s.vertex_buffer = 0u;
  s.index_buffer = 0u;
  if (vertices != 0) render::VertexBufferRecordRelease(vertices);
  if (indices != 0) render::IndexBufferRecordRelease(indices);
}

void SurfaceSetInit(uint32_t set) {
  core::LeastFormCallRecord("SurfaceSetInit", set);
  core::GuestRef<SurfaceSet>(set) = {};
}

namespace {

namespace console = orvix::console;
using core::GuestRef;

render::DeviceRecord* CurrentRecord() {
  const uint32_t record = *render::g_device_record_pointer;
  return record != 0 ? &GuestRef<render::DeviceRecord>(record) : nullptr;
}

uint32_t BufferObject(uint32_t record) { return record != 0 ? uint32_t(GuestRef<render::GpuBufferRecord>(record).resource) : 0; }

}  // namespace

void SurfaceSetAddQueries(uint32_t set, uint32_t n) {
  const render::DeviceRecord* record = CurrentRecord();
  if (record == nullptr) return;
  const uint32_t mode = record->mode_word;
  const uint32_t pool = set + uint32_t(offsetof(SurfaceSet, queries)) + (mode != 0 ? 1 : 0) * uint32_t(sizeof(core::U32Vector));
  bridge::GuestStackFrame frame;
  auto query = frame.Local<orvix::be<uint32_t>>();
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t q = console::GpuCreateQuery(record->device, console::kGpuQueryOcclusion, mode != 0 ? mode : 1);
    if (q == 0) return;  // refused, logged: the rest would be refused alike
    *query = q;
    core::VectorPush32(pool, query.address());
  }
}

void SurfaceSetBindBox(uint32_t set) {
  core::LeastFormCallRecord("SurfaceSetBindBox", set);
  const render::DeviceRecord* record = CurrentRecord();
  if (record == nullptr) return;
  const uint32_t device = record->device;
  const SurfaceSet& s = GuestRef<SurfaceSet>(set);
  console::GpuBindShaderA(device, 0);
  console::GpuBindStateObject(device, render::StateObjectTableEntry(*record, kBoxVertexDeclaration));
  const uint32_t vertices = BufferObject(s.vertex_buffer);
  console::GpuSetStreamSource(device, 0, vertices, 0, vertices != 0 ? kBoxVertexStride : 0);
  console::GpuSetIndices(device, BufferObject(s.index_buffer));
  render::DeviceStateSet(device, console::render_state::kCullMode, kBoxCullMode);
  render::DeviceStateSet(device, console::render_state::kZWriteEnable, 0);
}

void SurfaceSetDrawBox(uint32_t set, uint32_t box) {
  core::LeastFormCallRecord("SurfaceSetDrawBox", set, box);
  const render::DeviceRecord* record = CurrentRecord();
  if (record == nullptr) return;
  console::GpuDrawVerticesAlt(record->device, scene::PrimitiveType::kTriangleList, 0, 0, kBoxIndexCount);
}

}  // namespace tarn::ui
