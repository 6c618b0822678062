// The world object as the game's other subsystems reach it: its global pointer and the services on
// its object lists that they call.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::app {

extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_world_object;  // the world object; 0 before the world exists

// Called by whoever changed an object's state flags, with the flags before the change, so that the
// world files the object anew in its lists for the bits that changed. The world's activity and view
// lists are not built yet, so for now the call changes nothing.
void WorldObjectStateChanged(uint32_t world, uint32_t object, uint16_t old_state, uint8_t notify);

// Enters a new object into the world: an object with a bounds box is updated first, then it is filed
// into the world's lists, and the world holds one reference to it.
void WorldRegisterObject(uint32_t world, uint32_t object);

// Removes the object's first marker entry, the later entries moving down in order; 1 when there was
// one, else 0.
uint32_t WorldMarkerListRemove(uint32_t world, uint32_t object);
// The number of marker entries, held to the list's capacity.
uint32_t WorldMarkerCount(uint32_t world);

}  // namespace tarn::app
