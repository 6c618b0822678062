// The render engine's roots for the game heap's collector: after a compaction every global of the
// render side that refers to a game-heap block is relocated and its record marked, and the views
// the application keeps are marked with what they hold. Records outside the game heap (the
// console heap's renderer, layer table, engine object and movie queue) are never moved and are
// not marked; the movie queue's two words are roots all the same.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_render_mesh_set;  // MeshSet, the render core's own

void GcRelocateRoots();
// The renderer, the layer table, the device record and the shared work array.
void RenderRootsRelocate();
// Marks a view (a ViewRecord) once and relocates and marks what it holds.
void GcMarkEngineRoot(uint32_t view);

}  // namespace tarn::render
