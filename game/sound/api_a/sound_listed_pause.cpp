/*
 * Both entries do nothing but hand their name, the mode and the fade time's raw float bits to the
 * call recorder, so the fade is recorded without any rounding.
 */
#include "game/sound/api_a/sound_listed_pause.h"

#include <bit>

#include "bridge/guest_function.h"
#include "game/core/least_form_calls.h"

namespace tarn::sound {

void SoundPauseListed(uint32_t mode, float fade_time) {
  core::LeastFormCallRecord("SoundPauseListed", mode, std::bit_cast<uint32_t>(fade_time));
}
TARN_GUEST_FUNCTION(SoundPauseListed);

void SoundResumeListed(uint32_t mode, float fade_time) {
  core::LeastFormCallRecord("SoundResumeListed", mode, std::bit_cast<uint32_t>(fade_time));
}
TARN_GUEST_FUNCTION(SoundResumeListed);

}  // namespace tarn::sound
