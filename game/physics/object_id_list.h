// The global object id list: the 32-bit ids of the characters the world holds, in a growth vector
// ({data, capacity, change counter, count, growth}).
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "game/core/core_roots.h"

namespace tarn::physics {

extern bridge::PlacedGuestGlobal<core::GrowVector> g_object_id_list;

// Removes the first entry equal to id, moving the later ones down, and counts the change; an id
// the list does not hold changes nothing.
void RemoveFromIdList(uint32_t list, uint32_t id);

}  // namespace tarn::physics
