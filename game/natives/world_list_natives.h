// The natives that put the current object into the world's lists, take it out of them, test
// whether it is listed and remove it from the world.
#pragma once

#include <cstdint>

namespace tarn::natives {

// 1 while the current object is not listed (flag byte bit 0x20 clear).
uint8_t NativeObjectIsOutsideWorld();
// Act only while the world takes objects into its lists and out of them (its byte +326).
void NativeObjectLeaveWorldLists();
void NativeObjectEnterWorldLists();
// Takes the current object out of the world (keep: its script data stays) and drops the events
// still queued for its script set.
void NativeObjectRemoveFromWorld(uint8_t keep);

}  // namespace tarn::natives
