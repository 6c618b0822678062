// The world record as the game's other subsystems reach it (kCurrentWorld, world_record.h) and the
// services on its object lists that they call.
#pragma once

#include <cstdint>

#include "game/app/world_record.h"

namespace tarn::app {

// Called by whoever changed an object's state flags, with the flags before the change: the object
// is filed anew in the world's band sets for the bits keep active (0x1), keep shown (0x2), dormant
// (0x20) and hidden (0x40), activated or deactivated, its node shown or culled; notify also sets
// the node's fade at once. Equal flags change nothing.
void ObjectStateChanged(uint32_t world, uint32_t object, uint16_t old_state, uint8_t notify);

// Enters a new object into the world's band sets: an object of type bit 0x200 is updated first,
// then it stands in the active list (activated) or, dormant, the dormant list, and, with a
// view-side kind (type bits 0x8, 0x20000, 0x10000000), in the shown list (its node shown) or,
// hidden, the hidden list (its node culled). Each set it stands in holds one reference.
void WorldInsertObject(uint32_t world, uint32_t object);
// Takes the object out of both band sets and undoes what entering did: its area record switched
// off, its character id given back, its node culled or its parts data freed, the object
// deactivated, views that follow its transform set back to their own matrix, its source entry
// removed; each set releases its reference (the object may be destroyed). A set whose index is
// 0xFFFF is not touched, so a second removal changes nothing there.
void WorldRemoveObject(uint32_t world, uint32_t object);
// A persistent object staying through a world reset; its per-world state (id-list entries, shape
// chains, render-list registration, pending parts, held references) is left as it is: the object
// stays in the world unchanged.
void WorldObjectKeep(uint32_t world, uint32_t object);

// The number of source-table entries (the marker natives' list), held to the table's 16 whatever
// the count in the record says.
uint32_t WorldSourceEntryCount(uint32_t world);

}  // namespace tarn::app
