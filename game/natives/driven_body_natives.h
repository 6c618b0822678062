// The natives on the driven body of the current object's physics body: give the body one, request
// its states and set its creation options, ask whether it has left its initial state, store an
// impulse and switch its report mode. An object without a physics body, or whose body has no
// driven body, changes nothing and answers 0.
#pragma once

#include <cstdint>

namespace tarn::natives {

// The driven body of the current object's physics body (a body of kind 0), or 0.
uint32_t CurrentDrivenBody();

// A new driven body of kind index for the body; one it had before is freed.
void NativeDrivenBodyCreate(uint8_t kind_index);
// The requested state (the state byte's low nibble) and the three creation option flags.
void NativeDrivenBodySetState(uint8_t state, uint8_t actor_body_option, uint8_t option3, uint8_t option4);
// 1 when the driven body's current state is no longer the initial one.
uint8_t NativeDrivenBodyIsStarted();
// A pending impulse (Vec3 addresses) on the element of element id, kDrivenNone for none; nothing
// when either vector cannot be read.
void NativeDrivenBodyImpulse(uint32_t vector, uint32_t point, uint8_t element_id);
void NativeDrivenBodySetSlotMode(uint8_t on);

}  // namespace tarn::natives
