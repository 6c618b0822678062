/*
 * Runs the manager's effect chain build and release under mutex A. Both entries pass the one
 * manager record and return the manager's result unchanged, or kSoundFail when the lock cannot be
 * had.
 */
#include "game/sound/api_a/sound_effect_chains.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/manager/sound_callback_registry.h"
#include "game/sound/manager/sound_effect_chain_build.h"
#include "game/sound/sound_engine_globals.h"

namespace tarn::sound {

uint32_t SoundManagerInstance() { return SoundEngineManagerRecordAddress(); }

uint32_t SoundEngineEffectChainCreate(uint32_t count, uint32_t items, uint32_t out) {
  SoundLockAScope lock;
  if (!lock) {
    // The build, which otherwise fills out, is not reached here, so the word is zeroed first.
    if (auto* word = core::GuestRecordOrNull<be<uint32_t>>(out)) *word = 0;
    return kSoundFail;
  }
  return SoundEffectChainBuild(SoundManagerInstance(), count, items, out);
}

uint32_t SoundEngineEffectChainFree(uint32_t record) {
  SoundLockAScope lock;
  if (!lock) return kSoundFail;
  return SoundEffectChainRelease(SoundManagerInstance(), record);
}

TARN_GUEST_FUNCTION(SoundEngineEffectChainCreate);
TARN_GUEST_FUNCTION(SoundEngineEffectChainFree);

}  // namespace tarn::sound
