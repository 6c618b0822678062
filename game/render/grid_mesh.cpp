/*
 * Builds the grid's vertex and index buffers, draws them as one triangle strip, and binds render
 * targets described by a TargetSpec. GridMeshBuild creates the two records, publishes them in the
 * globals and then fills them; GridMeshDraw reads the same globals, so it needs a build before it.
 * The vertex order written by VerticesFill and the index formula in IndicesFill must agree: row by
 * row, kGridColumns vertices to a row.
 */
#include "game/render/grid_mesh.h"

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/math/float_util.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/gpu_buffer.h"
#include "game/render/grid_pass_records.h"
#include "game/render/render_target_stack.h"
#include "game/render/resources/buffer_records.h"
#include "game/render/resources/tiled_render_texture.h"
#include "game/render/resources/texture.h"
#include "game/render/saved_render_states.h"
#include "orvix/console/gpu_resources.h"
#include "orvix/console/graphics.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_grid_vertex_buffer{"render.grid_vertex_buffer"};
bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_grid_index_buffer{"render.grid_index_buffer"};
bridge::PlacedGuestGlobal<orvix::be<uint16_t>> g_grid_vertex_count{"render.grid_vertex_count"};
bridge::PlacedGuestGlobal<orvix::be<uint16_t>> g_grid_index_count{"render.grid_index_count"};

namespace {

using core::GuestRef;
using orvix::be;
namespace console = orvix::console;

constexpr uint32_t kVertexBufferFlags = 3;
constexpr uint32_t kIndexBufferFlags = 0;
constexpr uint32_t kPrimitiveTriangleStrip = 6;
constexpr uint32_t kGridCellRows = kGridRows - 1;

// A new record starts with a count of 0, so whoever keeps it adds the first reference here.
void AddReference(uint32_t record) {
  be<uint16_t>& count = GuestRef<GpuBufferRecord>(record).ref_count;
  count = uint16_t(count + 1);
}

int16_t Low16(float x) { return int16_t(uint16_t(uint32_t(math::TruncateToInt32Saturated(x)))); }

void IndicesFill(uint32_t buffer) {
  const uint32_t at = console::GpuIndexBufferLock(buffer, 0, 0, 0);
  if (at == 0) return;  // the library logged it
  be<uint16_t>* index = &GuestRef<be<uint16_t>>(at);
  uint32_t n = 0;
  for (uint32_t r = 0; r < kGridCellRows; ++r) {
    // Each column adds a vertex of this row and the one below it: row 0 gives 0, 33, 1, 34 and so
    // on to 32, 65.
    for (uint32_t c = 0; c < kGridColumns; ++c) {
      index[n++] = uint16_t(kGridColumns * r + c);
      index[n++] = uint16_t(kGridColumns * r + c + kGridColumns);
    }
    // Repeats the last index and the next row's first one, so that the strip crosses over on
    // triangles without area: 32, 65, 65, 33, 33, 66. The last row has no link. That makes 16 * 66
    // + 15 * 2 = 1086 indices, exactly kGridIndexCount; a link there would write past the buffer.
    if (r + 1 < kGridCellRows) {
      index[n++] = uint16_t(kGridColumns * r + 2 * kGridColumns - 1);
      index[n++] = uint16_t(kGridColumns * r + kGridColumns);
    }
  }
  console::GpuIndexBufferUnlock(buffer);
}

void VerticesFill(uint32_t buffer) {
  // The size comes from the global count, so GridMeshBuild must set that before it calls this.
  const uint32_t at = console::GpuVertexBufferLock(buffer, 0, uint32_t(*g_grid_vertex_count) * sizeof(GridVertex), 0);
  if (at == 0) return;
  GridVertex* vertex = &GuestRef<GridVertex>(at);
  float y = kLowConst, v = kLowConst;
  for (uint32_t row = 0; row < kGridRows; ++row) {
    float x = kLowConst, u = kLowConst;
    for (uint32_t column = 0; column < kGridColumns; ++column) {
      *vertex++ = {Low16(x), Low16(y), Low16(kGridTextureScale * u), Low16(kGridTextureScale * v)};
      // Coordinates grow by repeated addition and are cut to 16 bits only when stored, so the
      // steps' fractions are not lost between columns.
      x = x + kGridStepX;
      u = u + kGridStepU;
    }
    y = y + kGridStepY;
    v = v + kGridStepV;
  }
  console::GpuVertexBufferUnlock(buffer);
}

// Gives 0 both for no record and for a record whose GPU buffer could not be made.
uint32_t ResourceOf(uint32_t record) { return record != 0 ? uint32_t(GuestRef<GpuBufferRecord>(record).resource) : 0u; }

}  // namespace

void GridMeshBuild() {
  if (*g_grid_vertex_buffer != 0 && *g_grid_index_buffer != 0) return;
  *g_grid_vertex_count = kGridVertexCount;
  const uint32_t vertices = VertexBufferRecordCreate(kGridVertexCount * sizeof(GridVertex), kVertexBufferFlags);
  const uint32_t indices = IndexBufferRecordCreate(kGridIndexCount, kIndexBufferFlags);
  if (vertices == 0 || indices == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "GridMeshBuild: no room for the grid's buffer records");
    // The surviving record still has count 0, so a reference is added for the release to take
    // away. The buffer globals are not set on this path, so the next call tries again.
    if (vertices != 0) {
      AddReference(vertices);
      VertexBufferRecordRelease(vertices);
    }
    if (indices != 0) {
      AddReference(indices);
      IndexBufferRecordRelease(indices);
    }
    return;
  }
  *g_grid_vertex_buffer = vertices;
  AddReference(vertices);
  *g_grid_index_count = kGridIndexCount;
  *g_grid_index_buffer = indices;
  AddReference(indices);
  // The globals are already set here, so a record without a GPU buffer still counts as built.
  if (const uint32_t buffer = ResourceOf(indices); buffer != 0) {
    IndicesFill(buffer);
  } else {
    ORVIX_LOG_ERROR(core::CoreLog(), "GridMeshBuild: the index buffer has no GPU buffer; left unfilled");
  }
  if (const uint32_t buffer = ResourceOf(vertices); buffer != 0) {
    VerticesFill(buffer);
  } else {
    ORVIX_LOG_ERROR(core::CoreLog(), "GridMeshBuild: the vertex buffer has no GPU buffer; left unfilled");
  }
}

void GridMeshDraw(uint32_t device_record, uint32_t) {
  const DeviceRecord& r = GuestRef<DeviceRecord>(device_record);
  const uint32_t device = r.device;
  console::GpuBindStateObject(device, StateObjectTableEntry(r, kGridStateObject));
  const uint32_t vertices = ResourceOf(*g_grid_vertex_buffer);
  // Without a GPU buffer the stream is set to 0 with stride 0, which also removes the stream of an
  // earlier draw.
  console::GpuSetStreamSource(device, 0, vertices, 0, vertices != 0 ? sizeof(GridVertex) : 0);
  console::GpuSetIndices(device, ResourceOf(*g_grid_index_buffer));
  console::GpuDrawVerticesAlt(device, kPrimitiveTriangleStrip, 0, 0, *g_grid_index_count);
  DeviceStateSet(device, kStateBlend, 0);
  DeviceStateToggle408(device_record, 0);
  DeviceStateSet(device, kStateAlphaTest, 0);
  DeviceStateSet(device, kStateZEnable, 1);
  DeviceStateSet(device, kState308, 1);
}

// Inside the switch, return means done or nothing to bind, while break leads to the error log for
// a target whose object is 0.
void RenderTargetBindByKind(uint32_t binding) {
  const TargetSpec& t = GuestRef<TargetSpec>(binding);
  const uint32_t record = *g_device_record_pointer;
  switch (uint32_t(t.kind)) {
    case TargetSpec::kRenderTexture:
      if (t.render_texture == 0) break;
      TextureTargetBegin(t.render_texture, 0);
      return;
    case TargetSpec::kLayer: {
      const uint32_t layer = t.layer;
      if (layer == 0) break;
      const TextureRecord& l = GuestRef<TextureRecord>(layer);
      if (l.cube == 0 && l.render_target == 0) break;
      // A cube record goes to SetupRenderTarget as a whole; any other record must have a
      // render_target of its own.
      if (l.cube == 0) {
        RttSetRenderTarget(record, l.render_target, 0);
      } else {
        SetupRenderTarget(layer, 0);
      }
      return;
    }
    // Surfaces of 0 are passed on as they are and not reported, so this kind can also unbind
    // colour or depth.
    case TargetSpec::kSurfaces: {
      const uint32_t device = GuestRef<DeviceRecord>(record).device;
      console::GpuSetRenderTargetEntry(device, 0, t.colour_surface);
      console::GpuSetDepthStencilSurface(device, t.depth_surface);
      return;
    }
    default:
      return;
  }
  ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "RenderTargetBindByKind: a target of kind {} names nothing",
                           uint32_t(t.kind));
}

}  // namespace tarn::render
