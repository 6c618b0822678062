// The interface drawing's surface sets: a set's box geometry (a vertex and an index buffer
// record) and its two pools of GPU occlusion queries, the first serving while the device record's
// mode word is 0, the second while it is not. The scene renderer's query set is one; the EDRAM
// surfaces' change takes the interface's global set down and builds it again.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/core/vectors.h"
#include "orvix/memory/byte_order.h"

namespace tarn::ui {

inline constexpr uint32_t kSurfaceSetQueryPools = 2;

struct SurfaceSet {
  orvix::be<uint32_t> vertex_buffer;  // counted vertex buffer record, or 0
  orvix::be<uint32_t> index_buffer;   // counted index buffer record, or 0
  core::U32Vector queries[kSurfaceSetQueryPools];  // GPU query objects
};
static_assert(offsetof(SurfaceSet, queries) == 8 && sizeof(SurfaceSet) == 32);
extern bridge::PlacedGuestGlobal<SurfaceSet> g_interface_surface_set;

// Releases the set's buffer records and clears them.
void SurfaceSetRelease(uint32_t set);
// Clears the set's words; the interface drawing builds it again.
void SurfaceSetInit(uint32_t set);

inline constexpr uint32_t kBoxVertexStride = 12;
inline constexpr uint32_t kBoxIndexCount = 36;       // twelve triangles
inline constexpr uint32_t kBoxVertexDeclaration = 24;  // of the device record's declaration table
inline constexpr uint32_t kBoxCullMode = 2;
// Makes n GPU occlusion queries into the pool that the device record's mode word selects (tiles:
// the mode word, 1 when it is 0). The first query the library refuses ends the making.
void SurfaceSetAddQueries(uint32_t set, uint32_t n);
// Binds the box geometry for the box draws: no pixel shader, the box vertex declaration, the
// set's vertices on stream 0 and its indices; culling 2 and no depth writes.
void SurfaceSetBindBox(uint32_t set);
// Draws the box of the box record with the bound box geometry: one list draw of 36 indices.
void SurfaceSetDrawBox(uint32_t set, uint32_t box);

}  // namespace tarn::ui
