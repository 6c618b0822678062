// The natives on the velocity of the current object's linked body: read it or its length, set it,
// or set it rescaled to a length. An object without an idle linked record reads the zero vector and
// sets nothing.
#pragma once

#include <cstdint>

namespace tarn::natives {

// out := the mass-weighted mean velocity of the linked body's actors.
void NativeLinkedStateGet(uint32_t out);
float NativeLinkedStateLength();
// Sets the velocity of the body's moving actors to vector; a vector with a NaN or an infinite
// component is set to zero first, in the caller's record too.
void NativeLinkedStatePost(uint32_t vector);
// Sets the body's velocity to its present direction at length; a body at rest, whose velocity has
// no direction, is set to the zero vector.
void NativeLinkedStatePostLength(float length);

}  // namespace tarn::natives
