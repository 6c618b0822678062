// Predicates over the acting object: whether it stands within a radius (float argument 0) of the
// thread's point, its negation, whether its animation record's measure lies below a threshold
// (float argument 0), and the character test: for an object with an animation record, whether
// nothing runs on it in the standard tree (AnimHolderIsIdle); any other object passes. An object
// without the position or the record (or a call without its point) gives 0.
#pragma once

#include <cstdint>

namespace tarn::natives {

uint32_t NativeWithinDistance();
uint32_t NativeBeyondDistance();
uint32_t NativeCharacterValueBelow();
uint32_t NativeCharacterTest();

}  // namespace tarn::natives
