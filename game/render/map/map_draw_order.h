// The order in which the tactical map draws its objects: one entry per binding of the renderer's
// pointer_list_b, its effect instance with a depth key from the map camera, largest key first,
// rebuilt only when the count or the renderer's cameraAux changed. MapViewDraw walks it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

inline constexpr uint32_t kMapDrawOrderLength = 2047;

// The draw-order table the map view walks, built by MapDrawOrderBuild.
struct MapDrawOrderEntry {
  orvix::be<uint32_t> object;  // BatchInstance, or 0
  orvix::be<float> key;
};
static_assert(sizeof(MapDrawOrderEntry) == 8);
struct MapDrawOrder {
  MapDrawOrderEntry entries[kMapDrawOrderLength];
  orvix::be<uint32_t> count;
  orvix::be<uint32_t> settings;  // the cameraAux it was built for
};
static_assert(offsetof(MapDrawOrder, count) == 8 * kMapDrawOrderLength);

extern bridge::PlacedGuestGlobal<MapDrawOrder> g_map_draw_order;  // mapObjectList and its state

// Value of the game's data: the key of an entry without an instance.
inline constexpr float kMapDrawOrderZero = 0.0f;

// Rebuilds g_map_draw_order from the renderer's pointer_list_b when its count (at most
// kMapDrawOrderLength) or cameraAux differ from the last build's. An instance keys at the view
// depth of its matrix's position.
void MapDrawOrderBuild(uint32_t renderer);
// The sort's comparison of two entries: descending keys; equal keys and NaNs compare 0.
int32_t MapDrawOrderCompare(uint32_t a, uint32_t b);

}  // namespace tarn::render
