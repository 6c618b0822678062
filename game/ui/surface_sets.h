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

// The pool that serves while the current device record's mode word is as it is now.
uint32_t SurfaceSetPoolIndex();
// Creates n occlusion queries (over the mode word's tile count, 1 while it is 0) and appends them
// to the serving pool. A query the library cannot make, or one the pool cannot take, ends the
// run (logged); what was made stays.
void SurfaceSetAddQueries(uint32_t set, uint32_t n);
// Releases the set's buffer records, every query of both pools and the pools' storage, and clears
// them; the caller frees the set.
void SurfaceSetRelease(uint32_t set);
// Builds the set's box geometry. A least form: clears the buffer words and records its call; the
// query pools stay.
void SurfaceSetInit(uint32_t set);
// Collector step: marks the set once, relocates and marks its two buffer records and relocates
// both pools' storage.
void GcMarkSurfaceSet(uint32_t set);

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
