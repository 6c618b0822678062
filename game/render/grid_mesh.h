// The grid pass's mesh: 33 x 17 vertices over 32 x 16 cells, built once on the first grid pass and
// kept for the program's life.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

inline constexpr uint16_t kGridVertexCount = 561;
inline constexpr uint16_t kGridIndexCount = 1086;

// GpuBufferRecords, each holding one reference; 0 until built.
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_grid_vertex_buffer;
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_grid_index_buffer;
extern bridge::PlacedGuestGlobal<orvix::be<uint16_t>> g_grid_vertex_count;
extern bridge::PlacedGuestGlobal<orvix::be<uint16_t>> g_grid_index_count;

}  // namespace tarn::render
