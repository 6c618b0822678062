// What the natives share: the script's current object, and the steps that natives which move or
// reshape it run on it.
//
// Natives are guest routines that the script VM calls by their index in its native table, with the
// script's arguments in source order and their result narrowed to the declared width; truth results
// are 1 or 0. The current object is the ScriptVm's target object, read afresh on every call. A native
// that finds no current object changes nothing and gives 0.
#pragma once

#include <cstdint>

namespace tarn::natives {

// The current GameObject, or 0 when the script has none.
uint32_t CurrentObject();

// Sets the linked record's moved byte to mark when the object has an idle linked record; a mark of
// 0 does nothing.
void ObjectMarkLinkedRecord(uint32_t object, uint8_t mark);

// Updates an object that has a bounds box and no update pending or always due, with the update
// request raised around the update and cleared afterwards.
void ObjectRefreshIfUnmarked(uint32_t object);

}  // namespace tarn::natives
