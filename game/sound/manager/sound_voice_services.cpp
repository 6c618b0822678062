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

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_param_quads.h"

namespace tarn::sound {

namespace {

float OutputValue(std::string_view routine, uint32_t block, uint32_t voice) {
  core::LeastFormCallRecord(routine, block, voice);
  return kSoundUnsetMarker;
}

}  // namespace

uint32_t SoundVoiceBlockGet() { return 0x8264F138; }

uint32_t SoundVoiceStateWord(uint32_t voice) { return core::GuestRef<be<uint32_t>>(voice + 4); }

float SoundVoiceOutputValue0(uint32_t block, uint32_t voice) { return OutputValue("SoundVoiceOutputValue0", block, voice); }
float SoundVoiceOutputValue1(uint32_t block, uint32_t voice) { return OutputValue("SoundVoiceOutputValue1", block, voice); }
float SoundVoiceOutputValue2(uint32_t block, uint32_t voice) { return OutputValue("SoundVoiceOutputValue2", block, voice); }

}  // namespace tarn::sound
