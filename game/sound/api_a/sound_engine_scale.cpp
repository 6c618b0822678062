/*
 * Holds one global float that the setter replaces under mutex A and the getter reads directly,
 * both being callable from the guest.
 */
#include "game/sound/api_a/sound_engine_scale.h"

#include "bridge/guest_function.h"
#include "game/sound/api_a/sound_positional.h"
#include "game/sound/core/sound_locks.h"

namespace tarn::sound {

void SoundEngineSetScale(float scale) {
  const SoundLockAScope lock;
  *g_sound_positional_scalar = scale;
}
TARN_GUEST_FUNCTION(SoundEngineSetScale, 82370B28);

float SoundEngineGetScale() { return *g_sound_positional_scalar; }
TARN_GUEST_FUNCTION(SoundEngineGetScale, 82370B60);

}  // namespace tarn::sound
