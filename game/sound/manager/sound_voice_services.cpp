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

float SoundVoiceOutputValue0(uint32_t block, uint32_t voice) {
  return OutputValue("SoundVoiceOutputValue0", block, voice);
}
float SoundVoiceOutputValue1(uint32_t block, uint32_t voice) {
  return OutputValue("SoundVoiceOutputValue1", block, voice);
}
float SoundVoiceOutputValue2(uint32_t block, uint32_t voice) {
  return OutputValue("SoundVoiceOutputValue2", block, voice);
}

}  // namespace tarn::sound

#include "game/math/float_util.h"
#include "game/sound/core/sound_timer.h"

namespace tarn::sound {

namespace {

// A voice node or record is active while its +0 is 0 and its +4 is not.
bool MarkPaused(uint32_t voice, uint32_t paused) {
  if (core::GuestRef<be<uint32_t>>(voice) != 0 || core::GuestRef<be<uint32_t>>(voice + 4) == 0) return false;
  core::GuestRef<be<uint32_t>>(voice + 28) = paused;
  return true;
}

}  // namespace

void SoundVoiceNodePause(uint32_t node) {
  core::LeastFormCallRecord("SoundVoiceNodePause", node);
  MarkPaused(node, 1);
}

void SoundVoiceNodeResume(uint32_t node) {
  core::LeastFormCallRecord("SoundVoiceNodeResume", node);
  MarkPaused(node, 0);
}

uint32_t SoundVoiceNodeAlive(uint32_t voice) {
  core::LeastFormCallRecord("SoundVoiceNodeAlive", voice);
  return 1;
}

void SoundVoiceOutputPause(uint32_t block, uint32_t voice) {
  core::LeastFormCallRecord("SoundVoiceOutputPause", block, voice);
}

void SoundVoiceOutputResume(uint32_t block, uint32_t voice) {
  core::LeastFormCallRecord("SoundVoiceOutputResume", block, voice);
}

float SoundNodeTypeHandler16(uint32_t voice) {
  core::LeastFormCallRecord("SoundNodeTypeHandler16", voice);
  return kSoundUnsetMarker;
}

int32_t SoundDefaultStartFadeLength() { return *g_sound_default_start_fade_length; }
int32_t SoundDefaultStartFadeCurve() { return *g_sound_default_start_fade_curve; }

int32_t SoundTimeToInt(float seconds) {
  if (seconds == kSoundUnsetMarker) return -0x10000;
  if (seconds == kSoundEndMarker) return -0x20000;
  return SoundFixedFromFloat(seconds);
}

}  // namespace tarn::sound

namespace tarn::sound {

int32_t SoundDefaultFadeOutLength() { return *g_sound_default_fade_out_length; }
int32_t SoundDefaultFadeOutCurve() { return *g_sound_default_fade_out_curve; }

}  // namespace tarn::sound

namespace tarn::sound {

uint32_t SoundVoiceCheck(uint32_t block, uint32_t voice) {
  core::LeastFormCallRecord("SoundVoiceCheck", block, voice);
  return 1;
}

// The block is always the engine voice block: the voice and the caller's words are recorded.
uint32_t SoundVoiceUpdate(uint32_t, uint32_t voice, uint32_t a, uint32_t b) {
  core::LeastFormCallRecord("SoundVoiceUpdate", voice, a, b);
  return 1;
}

uint32_t SoundVoiceApplyData2(uint32_t block, uint32_t voice, uint32_t data) {
  core::LeastFormCallRecord("SoundVoiceApplyData2", block, voice, data);
  return 1;
}

uint32_t SoundVoiceApplyData3(uint32_t block, uint32_t voice, uint32_t data) {
  core::LeastFormCallRecord("SoundVoiceApplyData3", block, voice, data);
  return 1;
}

void SoundPackedPairSplit(uint32_t packed, uint32_t high, uint32_t low) {
  if (high != 0) core::GuestRef<be<int32_t>>(high) = int32_t(int16_t(packed >> 16)) * 256;
  if (low != 0) core::GuestRef<be<int32_t>>(low) = int32_t(int16_t(packed & 0xFFFF)) * 256;
}

}  // namespace tarn::sound
