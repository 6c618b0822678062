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

// Files the object into the world's lists and marks it listed (flag byte bit 0x20). It does not
// test the mark first: a second call files the object again. The world's per-kind lists are not
// built yet, so for now the mark is the whole of the filing.
void WorldAddObjectToLists(uint32_t world, uint32_t object);
// A listed object's entries are tagged removed and its listed mark cleared; an unlisted object
// is left alone.
void WorldListsRemoveObject(uint32_t world, uint32_t object);

// Enters a new object into the world: an object with a bounds box is updated first, then it is filed
// into the world's lists, and the world holds one reference to it.
void WorldRegisterObject(uint32_t world, uint32_t object);

// Removes the object's first entry of the source table (the marker natives' list), the later
// entries moving down in order; 1 when there was one, else 0.
uint32_t WorldMarkerListRemove(uint32_t world, uint32_t object);
// The number of source-table entries, held to the table's 16 whatever the count in the record says.
uint32_t WorldMarkerCount(uint32_t world);

}  // namespace tarn::app
