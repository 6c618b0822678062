// Which map channel draws an object this frame, and the queueing of the drawn ones on the
// renderer's map draw list with a detail level from their distance to the map camera. Objects the
// view has not seen recently are thinned out over frames: the older their cell's marks and the
// smaller they look, the fewer frames draw them.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::app {

// The map scales of a panel: the first pair for normal panels, the second for wide ones.
inline constexpr float kMapScales[2][2] = {{24.0f, 2.0f}, {12.0f, 2.0f}};
inline constexpr float kMapNearLimit = 1.0f;    // squared distance drawn at the nearest detail
inline constexpr float kMapLevelScale = 64.0f;  // detail level per unit of apparent size
inline constexpr uint8_t kMapNearestLevel = 255;

// A ShortArray of {item, group word} pairs for the map, 0 while there is none.
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_map_pair_list;

// The thinning interval of an object: its apparent size (bounds diagonal over distance) in the map
// scales, 0 to 255; a distance of 0 gives 255.
uint32_t MapObjectInterval(uint32_t object, uint32_t item, uint32_t thread_flag);
// 1 when channel draws the object this frame; sets or clears the item's drawn-now bit.
uint32_t MapObjectVisible(uint32_t world, uint32_t object, uint32_t item, uint32_t thread_flag, uint32_t channel,
                          uint32_t panel, uint32_t option);
// Gives the item its detail level (objects with bounds that are not always drawn), prepares it
// for the panel's view node and queues it on the renderer's map draw list; a grouped object's
// item also goes on the map pair list with its render record's group word.
void MapObjectQueue(uint32_t world, uint32_t object, uint32_t item, uint32_t thread_flag, uint32_t panel);

}  // namespace tarn::app
