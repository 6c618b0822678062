// The engine's positional scalar, which the parameter query multiplies into the four floats of an
// emitter of the selected listener (g_sound_positional_scalar).
#pragma once

namespace tarn::sound {

// Stored under mutex A; nothing once the engine's locks are gone.
void SoundPositionalScalarSet(float value);
// One aligned word, read without the lock.
float SoundPositionalScalarGet();

}  // namespace tarn::sound
