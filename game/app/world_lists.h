// The world's 19 per-kind object lists (WorldRecord::kind_lists), through which the per-frame
// walkers visit only the objects of one kind, and the operations on them of explicit
// registration: a level script may take the lists over from the active list, register objects
// itself and later hand the lists back.
#pragma once

#include <cstdint>

namespace tarn::app {

// Registers the object explicitly: a {object, type word} entry in the registration list, the
// object in each per-kind list its type word selects (characters, 0x80, lights, 0x800000, its
// group list, in that order), and its listed mark. It does not test the mark first: a second call
// registers the object again. An object the registration list cannot take (its growth refused)
// is neither listed nor marked.
void WorldAddObjectToLists(uint32_t world, uint32_t object);
// A listed object's first registration entry is tagged and its listed mark cleared; an unlisted
// object is left alone. Its per-kind entries go at the next refill.
void WorldRemoveObjectFromLists(uint32_t world, uint32_t object);
// Leaves explicit registration: the registered objects lose their listed mark, the per-kind lists
// are refilled from the active list by its stored type words, and the registration list keeps
// its (now stale) entries. Nothing happens outside explicit registration.
void WorldRestoreMainObjectSet(uint32_t world);
// An attachable object (type bit 0x4000) leaving the world: its light gives back its slot and is
// detached from every render object that carries it, and the object's entry in per-kind list 3 is
// tagged. An object without a light only loses that entry.
void WorldUnlistAttachable(uint32_t world, uint32_t object);

}  // namespace tarn::app
