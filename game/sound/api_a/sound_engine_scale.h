// The engine's global scale factor, which the positional API multiplies into the float fields of
// the position records handed to it (g_sound_positional_scalar).
#pragma once

namespace tarn::sound {

// Stored under mutex A.
void SoundEngineSetScale(float scale);
// Read without a lock.
float SoundEngineGetScale();

}  // namespace tarn::sound
