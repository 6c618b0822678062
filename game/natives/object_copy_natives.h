// The natives that put new objects into the world: a bare point object at the current object's
// position, and copies of objects with their children, where the copied object stands or at the
// current object's position. The truth argument chooses how each new object enters: set, it
// enters dormant and hidden (0x0020 and 0x0040, with 0x0001 and 0x0002 cleared); clear, without
// those two bits and keeping the others as they were.
#pragma once

#include <cstdint>

namespace tarn::natives {

// The activation rule: the state flags that a new object enters the world with.
uint16_t ActivationRule(uint16_t state, uint8_t active);

// A new object marked created at the current object's position (unplaced when the current object
// has no position), entered into the world. 0 without a current object or room in the heap.
uint32_t NativeSpawnPointObject(uint8_t active);
// A copy of object and of its children placed at position (0: where object stands), taken out of
// any world state the copy brought along and entered into the world, each child likewise; 0 when
// nothing was copied, or (logged) when object is no live object whose tree a copy can reach
// (ScriptObjectTreeOrZero).
uint32_t ObjectCopyPlaced(uint32_t object, uint8_t active, uint32_t position);
// A copy of object where it stands; 0 for no object.
uint32_t NativeObjectCopyInPlace(uint32_t object, uint8_t active);
// A copy of member index of the world's group slot list at the current object's position (where
// the member stands when the current object has none); 0 for no world, a slot outside the 64 or
// empty, an index at or past the group's count, or an empty member.
uint32_t NativeWorldCopyListObjectHere(uint16_t list, uint16_t index, uint8_t active);

}  // namespace tarn::natives
