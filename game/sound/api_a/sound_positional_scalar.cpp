/*
 * Keeps one shared float whose writes happen under mutex A and are dropped when that lock is not
 * obtained, while reads load it without waiting.
 */
#include "game/sound/api_a/sound_positional_scalar.h"

#include "bridge/guest_function.h"
#include "game/sound/api_a/sound_positional.h"
#include "game/sound/core/sound_locks.h"

namespace tarn::sound {

void SoundPositionalScalarSet(float value) {
  const SoundLockAScope lock;
  if (!lock) return;
  *g_sound_positional_scalar = value;
}
TARN_GUEST_FUNCTION(SoundPositionalScalarSet, 82370B28);

float SoundPositionalScalarGet() { return *g_sound_positional_scalar; }
TARN_GUEST_FUNCTION(SoundPositionalScalarGet, 82370B60);

}  // namespace tarn::sound
