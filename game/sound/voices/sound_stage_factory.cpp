/*
 * Picks the creator of a decoding stage by the decoder kind and hands it the slot, creation
 * argument and description slot unchanged, so making the stage is wholly that creator's work and
 * its answer goes straight back to the caller.
 */
#include "game/sound/voices/sound_stage_factory.h"

#include "bridge/guest_function.h"
#include "game/sound/voices/sound_block_adpcm.h"
#include "game/sound/voices/sound_ima_adpcm.h"
#include "game/sound/voices/sound_pcm_stage.h"
#include "game/sound/voices/sound_vorbis_voice.h"
#include "orvix/console/title_routines.h"

namespace tarn::sound {

int32_t SoundDecoderStageCreate(uint32_t slot, uint32_t creation_argument, uint32_t kind, uint32_t description_slot) {
  switch (kind) {
    case kSoundDecoderPcm16Le:
      return SoundPcm16LeStageCreate(slot, creation_argument, description_slot);
    case kSoundDecoderBlockAdpcm:
      return SoundAdpcmStageCreate(slot, creation_argument, description_slot);
    case kSoundDecoderImaAdpcm:
      return SoundAdpcmVoiceCreate(slot, creation_argument, description_slot);
    case kSoundDecoderVorbis:
      return SoundVorbisVoiceCreate(slot, creation_argument, description_slot);
    // Kind 0 or 5, for instance, ends here before a creator has run.
    default:
      // The engine's debug report (code 24) has no effect.
      orvix::console::GuestEmptyFunction();
      return -1;
  }
}
TARN_GUEST_FUNCTION(SoundDecoderStageCreate);

}  // namespace tarn::sound
