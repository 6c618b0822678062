// Four natives that take the address of a small record of words (position 1; position 0 is not
// read): whether an event for the running object's component set with an id in a range is queued
// (script::EventQueue, the message ring), whether an id is missing from an object's state layers
// (the parameters of its requests, script::StateLayerFind), and a countdown word.
//
// A record that cannot be read (or, for the countdown, written) answers 0 and changes nothing; an
// object that cannot be read has no layers (absent). Removed events (id -1) are never matched.
#pragma once

#include <cstdint>

namespace tarn::natives {

// {low, high}: the low halves, signed, bound the id.
uint32_t NativeHasQueuedMessageInRange(uint32_t unused, uint32_t record);
// {object, id}: 1 when no layer of the object's stack above its base has the id's low half.
uint32_t NativeIdAbsent(uint32_t unused, uint32_t record);
// {object, byte, id}: the same over words 0 and 2; the byte is not used.
uint32_t NativeIdAbsentB(uint32_t unused, uint32_t record);
// {counter}: the counter less one (wrapping); 1 when it was 0.
uint32_t NativeCountDown(uint32_t unused, uint32_t record);

}  // namespace tarn::natives
