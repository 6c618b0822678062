// The native that takes the current object out of play, once.
#pragma once

namespace tarn::natives {

// Marks the flag byte (0x08 and 0x10) and then, by the object's type bits: emits its script set's
// posted states, puts its idle linked record's actors to rest, drops its set's queued events and
// channel links, and frees its playing sound and stops the rest of its sounds under the sound
// lock. An object marked already is left alone.
void NativeObjectDeactivate();

}  // namespace tarn::natives
