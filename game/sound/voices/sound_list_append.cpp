/*
 * Turns the payload address into a reference to the big-endian word there for SoundListAppendB.
 */
#include "game/sound/voices/sound_list_append.h"

#include "game/core/guest_ref.h"
#include "game/sound/sound_engine_globals.h"

namespace tarn::sound {

uint32_t SoundListAppend(uint32_t list, uint32_t payload) {
  return SoundListAppendB(list, core::GuestRef<orvix::be<uint32_t>>(payload));
}

}  // namespace tarn::sound
