// The grid pass's mesh: 33 x 17 vertices over 32 x 16 cells, built once on the first grid pass and
// kept for the program's life; its draw, and the binding of the pass's targets by kind.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

inline constexpr uint16_t kGridColumns = 33;
inline constexpr uint16_t kGridRows = 17;
inline constexpr uint16_t kGridVertexCount = 561;
inline constexpr uint16_t kGridIndexCount = 1086;
inline constexpr uint32_t kGridStateObject = 48;  // entry of the device record's state-object table

// GpuBufferRecords, each holding one reference; 0 until built.
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_grid_vertex_buffer;
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_grid_index_buffer;
extern bridge::PlacedGuestGlobal<orvix::be<uint16_t>> g_grid_vertex_count;
extern bridge::PlacedGuestGlobal<orvix::be<uint16_t>> g_grid_index_count;

// Builds both buffers once (nothing while both are set): the index strip and the vertices. A buffer
// whose GPU part failed is kept (so the build is not repeated) but not filled (logged).
void GridMeshBuild();
// Draws the grid as one strip with the bound shaders and textures, then sets states 60, 312 and 96
// to 0 and 40 and 308 to 1. The second argument has no effect.
void GridMeshDraw(uint32_t device_record, uint32_t ignored);
// Binds the target a TargetSpec describes: a render texture, a layer's texture record or two
// surfaces; nothing for another kind (or a missing object, logged).
void RenderTargetBindByKind(uint32_t binding);

}  // namespace tarn::render
