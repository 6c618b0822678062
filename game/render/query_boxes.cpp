/*
 * Builds, fills and draws occlusion query box sets held in guest memory, which the functions reach
 * through 32-bit addresses. QueryBoxSetInit clears a set, then runs QueryPoolGrow and
 * QueryBoxBuffersCreate; QueryBoxSetRelease undoes all of it. The drawing side finds its set
 * through g_query_set: QueryBoxPassBegin leaves bindings and states on the device, and
 * QueryBoxDraw relies on them, sending only a matrix and a draw call. The pool to grow is picked
 * from the device record at the time of the call, so two calls may fill different pools.
 */
#include "game/render/query_boxes.h"

#include <algorithm>

#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/step_order_log.h"
#include "game/math/matrix_axes.h"
#include "game/math/matrix_product.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/gpu_buffer.h"
#include "game/render/renderer.h"
#include "game/render/resources/buffer_records.h"
#include "game/render/saved_render_states.h"
#include "game/render/shared_shader_tables.h"
#include "game/scene/meshgroups/mesh_resource.h"
#include "orvix/console/graphics.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<QueryBoxSet> g_interface_surface_set{"ui.interface_surface_set"};
bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_query_set{"render.query_set"};

namespace {

using core::GuestRef;
namespace console = orvix::console;

inline constexpr uint32_t kQueryWordSize = 4;
inline constexpr float kBoxLow = -0.5f;
inline constexpr float kBoxHigh = 0.5f;  // also the half of min + max that centres the box
inline constexpr float kUnit = 1.0f;
inline constexpr float kZero = 0.0f;

constexpr float kL = kBoxLow, kH = kBoxHigh;
// Corners 0 to 3 go round the low y face and corners 4 to 7 repeat them at high y, so corner i + 4
// lies straight above corner i. kIndices depends on this order.
constexpr float kCorners[kQueryBoxVertexCount][3] = {{kL, kL, kL}, {kH, kL, kL}, {kH, kL, kH}, {kL, kL, kH},
                                                     {kL, kH, kL}, {kH, kH, kL}, {kH, kH, kH}, {kL, kH, kH}};
// Two triangles per face, in the order low y, low x, high y, high x, high z, low z. Each is wound
// so that the cross product of its first two edges from the first corner points out of the box;
// the pass sets a cull mode, so a triangle listed the other way round would be culled as the
// opposite side.
constexpr uint16_t kIndices[kQueryBoxIndexCount] = {0, 1, 2, 0, 2, 3, 0, 3, 7, 0, 7, 4, 7, 6, 5, 7, 5, 4,
                                                    2, 1, 5, 2, 5, 6, 3, 2, 6, 3, 6, 7, 1, 0, 4, 1, 4, 5};

struct DeviceQueryWord {
  uint32_t device = 0;
  uint32_t count = 0;  // the device record's query-count word
};

// Without a device record both words are 0, which callers read as the plain pool.
DeviceQueryWord CurrentDeviceQueryWord() {
  const uint32_t record = *g_device_record_pointer;
  if (record == 0) return {};
  const DeviceRecord& d = GuestRef<DeviceRecord>(record);
  return {d.device, d.mode_word};
}

void ReleaseQueries(core::U32Vector& pool) {
  const uint32_t data = pool.data;
  // The smaller of count and capacity bounds the walk, and since both are compared as signed
  // values, a negative one releases nothing.
  const int32_t count = std::min<int32_t>(pool.count, pool.capacity);
  for (int32_t i = 0; data != 0 && i < count; ++i) {
    const uint32_t query = GuestRef<orvix::be<uint32_t>>(data + uint32_t(i) * kQueryWordSize);
    if (query != 0) console::GpuQueryRelease(query);
  }
  // The query handles are read out of this block, so it is freed only after the loop. Clearing the
  // pool afterwards makes a second release find data 0 and do nothing.
  if (data != 0) core::HeapFreeLocked(data);
  pool = {};
}

uint32_t BufferObject(uint32_t record) { return record != 0 ? uint32_t(GuestRef<GpuBufferRecord>(record).resource) : 0; }

void AddReference(uint32_t record) {
  orvix::be<uint16_t>& count = GuestRef<GpuBufferRecord>(record).ref_count;
  count = uint16_t(count + 1);
}

// Vertex v goes to byte v * 12, so corner 6 starts at byte 72. A lock that gives address 0 returns
// false with nothing to unlock.
bool WriteCorners(uint32_t buffer) {
  const uint32_t at = console::GpuVertexBufferLock(buffer, 0, 0, 0);
  if (at == 0) return false;
  for (uint32_t v = 0; v < kQueryBoxVertexCount; ++v) {
    QueryBoxVertex& corner = GuestRef<QueryBoxVertex>(at + v * kQueryBoxVertexStride);
    corner = {kCorners[v][0], kCorners[v][1], kCorners[v][2]};
  }
  console::GpuVertexBufferUnlock(buffer);
  return true;
}

bool WriteIndices(uint32_t buffer) {
  const uint32_t at = console::GpuIndexBufferLock(buffer, 0, 0, 0);
  if (at == 0) return false;
  for (uint32_t i = 0; i < kQueryBoxIndexCount; ++i) GuestRef<orvix::be<uint16_t>>(at + 2 * i) = kIndices[i];
  console::GpuIndexBufferUnlock(buffer);
  return true;
}

// The renderer's query set, 0 without one or without its buffers.
const QueryBoxSet* DrawableSet() {
  const uint32_t set = *g_query_set;
  if (set == 0) return nullptr;
  const QueryBoxSet& s = GuestRef<QueryBoxSet>(set);
  return s.vertex_buffer != 0 && s.index_buffer != 0 ? &s : nullptr;
}

}  // namespace

uint32_t QueryBoxPoolIndex() { return CurrentDeviceQueryWord().count != 0 ? kCountedQueries : kPlainQueries; }

// The device and its count word are read once, before the loop, so all n queries are made alike
// and go into one pool.
void QueryPoolGrow(uint32_t set, uint32_t n) {
  const DeviceQueryWord d = CurrentDeviceQueryWord();
  const uint32_t count = d.count != 0 ? d.count : 1;
  // The pools start 8 bytes into the set and take 12 bytes each, which puts the counted pool at
  // set + 20.
  const uint32_t pool = QueryBoxPoolAddress(set, QueryBoxPoolIndex());
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t query = console::GpuCreateQuery(d.device, kGpuOcclusionQuery, count);
    if (query == 0) {
      ORVIX_LOG_ERROR(core::CoreLog(), "QueryPoolGrow: query {} of {} could not be made", i, n);
      return;
    }
    const uint32_t slot = core::Vector4Emplace(pool);
    if (slot == 0) {
      ORVIX_LOG_ERROR(core::CoreLog(), "QueryPoolGrow: the pool takes no query {} of {}", i, n);
      // The query is in no pool yet, so QueryBoxSetRelease would never find it; it has to be
      // released here.
      console::GpuQueryRelease(query);
      return;
    }
    GuestRef<orvix::be<uint32_t>>(slot) = query;
  }
}

void QueryBoxBuffersCreate(uint32_t set) {
  const uint32_t vertices = VertexBufferRecordCreate(kQueryBoxVertexBytes, kQueryBoxBufferFlags);
  const uint32_t indices = IndexBufferRecordCreate(kQueryBoxIndexCount, kQueryBoxBufferFlags);
  // The set's reference is taken before the fill, so that the releases on the failure path have it
  // to drop.
  for (const uint32_t record : {vertices, indices})
    if (record != 0) AddReference(record);
  const uint32_t vertex_object = BufferObject(vertices), index_object = BufferObject(indices);
  // Half a box would draw through a missing buffer: keep both or neither.
  if (vertex_object == 0 || index_object == 0 || !WriteCorners(vertex_object) || !WriteIndices(index_object)) {
    ORVIX_LOG_ERROR(core::CoreLog(), "QueryBoxBuffersCreate: the box buffers could not be made; boxes draw nothing");
    VertexBufferRecordRelease(vertices);
    IndexBufferRecordRelease(indices);
    return;
  }
  // The records enter the set only once both are filled, so DrawableSet cannot hand out a
  // half-made box.
  QueryBoxSet& s = GuestRef<QueryBoxSet>(set);
  s.vertex_buffer = vertices;
  s.index_buffer = indices;
}

void QueryBoxSetInit(uint32_t set) {
  // This overwrites the set without releasing anything. A set that already holds buffers or
  // queries must go through QueryBoxSetRelease first, or they are lost.
  GuestRef<QueryBoxSet>(set) = {};
  QueryPoolGrow(set, kQuerySetFirstQueries);
  QueryBoxBuffersCreate(set);
}

void QueryBoxSetRelease(uint32_t set) {
  QueryBoxSet& s = GuestRef<QueryBoxSet>(set);
  const uint32_t vertices = s.vertex_buffer, indices = s.index_buffer;
  // The fields are zeroed before the records are released, so the set never names a record that is
  // already gone.
  s.vertex_buffer = 0u;
  s.index_buffer = 0u;
  VertexBufferRecordRelease(vertices);
  IndexBufferRecordRelease(indices);
  for (core::U32Vector& pool : s.queries) ReleaseQueries(pool);
}

void QueryBoxPassBegin() {
  core::StepOrderLogAppend("QueryBoxPassBegin", uint32_t(*g_query_set));
  const uint32_t record = *g_device_record_pointer;
  if (record == 0) return;
  const DeviceRecord& d = GuestRef<DeviceRecord>(record);
  const uint32_t device = d.device;
  // With no query set the shader and states are still set, while the stream gets buffer 0 with
  // stride 0 and the indices get 0.
  const QueryBoxSet* s = *g_query_set != 0 ? &GuestRef<QueryBoxSet>(*g_query_set) : nullptr;
  console::GpuBindShaderB(device, ShaderObjectOf((*g_shader_table_b).entries[kQueryBoxShaderB]));
  console::GpuBindShaderA(device, 0);
  console::GpuBindStateObject(device, StateObjectTableEntry(d, kQueryBoxDeclaration));
  const uint32_t vertices = s != nullptr ? BufferObject(s->vertex_buffer) : 0;
  console::GpuSetStreamSource(device, 0, vertices, 0, vertices != 0 ? kQueryBoxVertexStride : 0);
  console::GpuSetIndices(device, s != nullptr ? BufferObject(s->index_buffer) : 0);
  // Both states stay in force after the box draws, until something sets them again.
  DeviceStateSet(device, console::render_state::kCullMode, kQueryBoxCullMode);
  DeviceStateSet(device, console::render_state::kZWriteEnable, 0);
}

void QueryBoxDraw(uint32_t box) {
  core::StepOrderLogAppend("QueryBoxDraw", box);
  const uint32_t record = *g_device_record_pointer, renderer = *g_renderer;
  if (record == 0 || renderer == 0 || box == 0 || DrawableSet() == nullptr) return;
  const uint32_t device = GuestRef<DeviceRecord>(record).device;
  const QueryBox& b = GuestRef<QueryBox>(box);
  bridge::GuestStackFrame frame;
  auto m = frame.Local<math::Matrix44>();
  for (auto& row : m->m)
    for (auto& v : row) v = kZero;
  for (uint32_t i = 0; i < 3; ++i) {
    // Scale goes on the diagonal and the box centre into row 3, the layout for row vectors. For
    // min 2 and max 6 the scale is 4 and the centre 4, so the unit corners -0.5 and 0.5 land on 2
    // and 6.
    m->m[i][i] = float(b.max[i]) - float(b.min[i]);
    m->m[3][i] = (float(b.min[i]) + float(b.max[i])) * kBoxHigh;
  }
  m->m[3][3] = kUnit;
  // The box placement comes first in the product and the view-projection second; swapping them
  // would move the box after projection. The transpose then turns columns into rows, because the
  // shader reads one column per register, here registers 4 to 7.
  math::Matrix44Multiply(&*m, &*m, &GuestRef<SceneRenderer>(renderer).view_projection);
  math::Matrix44Transpose(&*m, &*m);
  console::GpuSetVertexShaderConstants(device, kQueryBoxMatrixRegister, m.address(), 4);
  console::GpuDrawVerticesAlt(device, scene::PrimitiveType::kTriangleList, 0, 0, kQueryBoxIndexCount);
}

}  // namespace tarn::render
