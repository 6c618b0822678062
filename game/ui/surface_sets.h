// What the render resources need of the interface drawing's surface sets before the interface
// drawing is built: the global set that a change of the EDRAM surfaces takes down and builds
// again. Each records its call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/core/vectors.h"
#include "orvix/memory/byte_order.h"

namespace tarn::ui {

inline constexpr uint32_t kSurfaceSetQueryPools = 2;

// A surface set: its vertex and index buffer records (the occlusion box geometry of the scene
// renderer's set), then two pools of GPU queries: the first serves while the device record's
// mode word is 0, the second while it is not.
struct SurfaceSet {
  orvix::be<uint32_t> vertex_buffer;  // counted vertex buffer record, or 0
  orvix::be<uint32_t> index_buffer;   // counted index buffer record, or 0
  core::U32Vector queries[kSurfaceSetQueryPools];  // GPU query objects
};
static_assert(offsetof(SurfaceSet, queries) == 8 && sizeof(SurfaceSet) == 32);
extern bridge::PlacedGuestGlobal<SurfaceSet> g_interface_surface_set;
// The scene renderer's query set (its query_set), 0 while there is none.
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_query_set;

// Releases the set's buffer records and clears them.
void SurfaceSetRelease(uint32_t set);
// Clears the set's words; the interface drawing builds it again.
void SurfaceSetInit(uint32_t set);

}  // namespace tarn::ui
