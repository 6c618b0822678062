// The mesh sets of a render object: the assigned set (the game's) and the current one (what it
// draws), normally the same; a private clone as the current set, with private material sets in
// it, lets one object change alone until the refresh returns it to the assigned set.
#pragma once

#include <cstdint>

namespace tarn::render {

// Assigns set (0 for none) as both sets, one reference each; a new assigned set refreshes the
// object.
void ObjectAssignMeshSet(uint32_t object, uint32_t set);
// Re-derives the object's weight, levels, option bits, held byte, pose record and part weights
// from its assigned set, dropping a private clone.
void ObjectMeshRefresh(uint32_t object);
// Makes the current set a private clone (once); the assigned set keeps the shared one.
void ObjectMeshSetMakePrivate(uint32_t object);
// Gives base part slot's element its own material set, shared by every level that shared the old
// one; a slot past the set's parts is ignored, an element past the part's only makes the set private.
void ObjectPartMaterialMakePrivate(uint32_t object, uint32_t slot, uint32_t element);
// The collector's step for a word that holds a mesh set.
void GcMarkMeshSetSlot(uint32_t word);
// Assigns the assigned mesh set again (once a stored set has been resolved).
void RenderObjectReassignMeshSet(uint32_t object);

}  // namespace tarn::render
