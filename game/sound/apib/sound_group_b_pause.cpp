/*
 * Writes one call record for each pause or resume of a class object and does nothing more, the
 * fade time kept as raw bits so that 0.0 and -0.0 stay distinct.
 */
#include "game/sound/apib/sound_group_b_pause.h"

#include <bit>

#include "bridge/guest_function.h"
#include "game/core/least_form_calls.h"

namespace tarn::sound {

void SoundClassPauseAll(uint32_t class_object, uint32_t mode, float fade_time) {
  core::LeastFormCallRecord("SoundClassPauseAll", class_object, mode, std::bit_cast<uint32_t>(fade_time));
}
TARN_GUEST_FUNCTION(SoundClassPauseAll);

void SoundClassResumeAll(uint32_t class_object, uint32_t mode, float fade_time) {
  core::LeastFormCallRecord("SoundClassResumeAll", class_object, mode, std::bit_cast<uint32_t>(fade_time));
}
TARN_GUEST_FUNCTION(SoundClassResumeAll);

}  // namespace tarn::sound
