// The base routines of the input devices and their controls: posting a control's change, storing
// new axis and byte-control values with their normalisation, adding and removing controls, the
// change timers, the vibration mixer's attachment and the destructors.
#pragma once

#include <cstdint>

namespace tarn::input {

// An axis keeps its sign only at or above this magnitude.
inline constexpr float kAxisSignTolerance = 1.0e-6f;
// The span a byte control is rescaled to.
inline constexpr float kByteControlScale = 255.0f;

// Posts (flags << 16 | slot << 8 | id) to the global manager when the control and its device are
// enabled.
void InputControlPost(uint32_t control, uint32_t flags);
void InputAxisUpdate(uint32_t control, float value);
void InputByteControlUpdate(uint32_t control, uint8_t raw);
uint32_t InputControlDelete(uint32_t control, uint32_t flags);

void InputDeviceDestroy(uint32_t device);
uint32_t InputDeviceDelete(uint32_t device, uint32_t flags);
// Gives the control the next id and appends it; a control that the array cannot take is logged
// and left as it was.
void InputDeviceAddControl(uint32_t device, uint32_t control);
uint32_t InputDeviceRemoveControl(uint32_t device, uint8_t index);
// The first of the device's controls with the id, or 0: the base class's control lookup, which
// derived devices may replace.
uint32_t InputDeviceFindControl(uint32_t device, uint8_t id);
// Advances every control's time since its change (saturating) and steps the mixer.
void InputDeviceStepTimers(uint32_t device, float dt);
void InputDeviceAttachMixer(uint32_t device, uint32_t mixer);
uint32_t InputDeviceDetachMixer(uint32_t device);

void EmptyBaseOperation();
// The deleting destructor of a base class without fields of its own.
uint32_t EmptyBaseDelete(uint32_t record, uint32_t flags);

}  // namespace tarn::input
