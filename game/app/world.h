// The world record as the game's other subsystems reach it (kCurrentWorld, world_record.h) and the
// services on its object lists that they call.
#pragma once

#include <cstdint>

#include "game/app/world_record.h"

namespace tarn::app {

// Called by whoever changed an object's state flags, with the flags before the change, so that the
// world files the object anew in its lists for the bits that changed. The world's activity and view
// lists are not built yet, so for now the call changes nothing.
void WorldObjectStateChanged(uint32_t world, uint32_t object, uint16_t old_state, uint8_t notify);

// Enters a new object into the world: an object with a bounds box is updated first, then it is filed
// into the world's lists, and the world holds one reference to it.
void WorldRegisterObject(uint32_t world, uint32_t object);

// The number of source-table entries (the marker natives' list), held to the table's 16 whatever
// the count in the record says.
uint32_t WorldSourceEntryCount(uint32_t world);

}  // namespace tarn::app
