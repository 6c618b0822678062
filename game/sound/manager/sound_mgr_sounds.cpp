/*
 * Reads a play position under lock B from one of two sources. A non-zero sound must be on the
 * manager's list, and if it has a voice part its playback object is asked through its get-time
 * slot. A zero sound, or a listed one without a voice part, falls through to the platform voice
 * holder. Where no source is found the result is kSoundUnsetMarker.
 */
#include "game/sound/manager/sound_mgr_sounds.h"

#include <cstddef>

#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/manager/sound_playback.h"
#include "game/sound/output/sound_node_calls.h"
#include "game/sound/output/sound_out_node.h"
#include "game/sound/output/sound_wave_voice.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/registration/guest_function.h"

namespace tarn::sound {

float SoundMgrOpsQueryFloat(uint32_t voice, uint32_t sound) {
  const SoundLockBScope lock;
  if (!lock) return kSoundUnsetMarker;
  if (sound != 0) {
    // A stale user word is never read.
    if (!SoundPlaybackIsListed(SoundEngineManagerRecordAddress(), sound)) return kSoundUnsetMarker;
    const SoundPlayback& s = core::GuestRef<SoundPlayback>(sound);
    if (s.has_voice_part != 0) {
      const uint32_t object = s.voice.voice_object;
      // A voice part settles the route: without an object or a slot target the answer is the
      // marker, not the holder's seconds.
      const uint32_t target = object != 0 ? SoundOutSlotTarget(object, kSoundNodeSlotGetTime) : 0;
      return target != 0 ? bridge::GuestInvoke<float>(target, object) : kSoundUnsetMarker;
    }
  }
  // Any other handle is a platform voice holder; 0, -1 and -2 name none.
  const bool holder = voice != 0 && voice != kSoundOutVoiceRefused && voice != kSoundOutVoiceRefused - 1;
  return holder ? SoundOutVoiceHolderSeconds(voice) : kSoundUnsetMarker;
}
TARN_GUEST_FUNCTION(SoundMgrOpsQueryFloat);

}  // namespace tarn::sound
