// What the render resources need of the interface drawing's surface sets before the interface
// drawing is built: the global set that a change of the EDRAM surfaces takes down and builds
// again. Each records its call.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::ui {

// The interface's global surface set: its vertex and index buffer records first.
struct SurfaceSet {
  orvix::be<uint32_t> vertex_buffer;  // counted vertex buffer record, or 0
  orvix::be<uint32_t> index_buffer;   // counted index buffer record, or 0
  uint8_t words8[24];
};
static_assert(sizeof(SurfaceSet) == 32);
extern bridge::PlacedGuestGlobal<SurfaceSet> g_interface_surface_set;

// Releases the set's buffer records and clears them.
void SurfaceSetRelease(uint32_t set);
// Clears the set's words; the interface drawing builds it again.
void SurfaceSetInit(uint32_t set);

}  // namespace tarn::ui
