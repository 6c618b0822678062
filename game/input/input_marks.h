// The collector's mark routines of the input manager and the input devices (slot 1 of their class
// tables). The controls' base table marks them with GcMarkRelocateB: their one managed field is
// the owner at +4.
#pragma once

#include <cstdint>

namespace tarn::input {

void InputManagerMark(uint32_t manager);
void InputDeviceMark(uint32_t device);

}  // namespace tarn::input
