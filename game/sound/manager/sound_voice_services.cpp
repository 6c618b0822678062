#include "game/sound/manager/sound_voice_services.h"

#include "game/core/least_form_calls.h"

namespace tarn::sound {

void SoundVoiceNodeRelease(uint32_t voice) { core::LeastFormCallRecord("SoundVoiceNodeRelease", voice); }

void SoundVoiceOutputRelease(uint32_t block, uint32_t voice) {
  core::LeastFormCallRecord("SoundVoiceOutputRelease", block, voice);
}

}  // namespace tarn::sound

#include "orvix/console/crt_random.h"

namespace tarn::sound {

uint32_t SoundRandomScaled(uint32_t scale) {
  const uint32_t r = uint32_t(orvix::console::GuestRand()) & 0x7FFF;
  const uint64_t fraction = (uint64_t(r) << 16) / 0x7FFF;
  const uint32_t value = uint32_t((fraction * scale) >> 16);
  core::LeastFormCallRecord("SoundRandomScaled", scale, value);
  return value;
}

}  // namespace tarn::sound
