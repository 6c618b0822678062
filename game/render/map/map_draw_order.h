// The order in which the tactical map draws its objects: one entry per object of the renderer's
// pointer_list_b with a depth key from the map camera, largest key first, rebuilt only when the
// object count or the renderer's cameraAux changed. MapViewDraw walks it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

inline constexpr uint32_t kMapDrawOrderLength = 2047;

// A map object, the record of a draw-order entry. Its depth bias leads and its position is row 3
// of its world matrix.
struct MapObject {
  orvix::be<int32_t> depth_bias;
  orvix::be<uint32_t> instance;  // scene::MapModelInstance
  orvix::be<uint32_t> words2[2];
  orvix::be<uint32_t> holder;  // its first word: the record whose batch word is the MaterialSet drawn
  orvix::be<uint32_t> word5;
  orvix::be<uint32_t> quad_count;  // overlay quads
  orvix::be<uint32_t> word7;
  math::Matrix44 world;
};
static_assert(offsetof(MapObject, instance) == 4 && offsetof(MapObject, holder) == 16);
static_assert(offsetof(MapObject, quad_count) == 24 && offsetof(MapObject, world) == 32);

struct MapObjectHolder {
  orvix::be<uint32_t> source;  // MapBatchSource
};
struct MapBatchSource {
  orvix::be<uint32_t> word0;
  orvix::be<uint32_t> batch;  // MaterialSet
};

// The draw-order table the map view walks, built by MapDrawOrderBuild.
struct MapDrawOrderEntry {
  orvix::be<uint32_t> object;  // MapObject, or 0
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

// Rebuilds g_map_draw_order from the renderer's pointer_list_b when its count (at most
// kMapDrawOrderLength) or cameraAux differ from the last build's.
void MapDrawOrderBuild(uint32_t renderer);

}  // namespace tarn::render
