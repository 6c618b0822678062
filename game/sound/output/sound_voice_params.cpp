#include "game/sound/output/sound_voice_params.h"

#include <cmath>
#include <cstddef>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/core/sound_distance_level.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_param_routines.h"
#include "game/sound/manager/sound_manager_services.h"
#include "game/sound/manager/sound_mix_level.h"
#include "game/sound/output/sound_out_bases.h"
#include "game/sound/output/sound_platform_services.h"
#include "game/sound/output/sound_platform_voice.h"
#include "game/sound/output/sound_segment_records.h"
#include "orvix/console/audio.h"
#include "orvix/console/crt_math.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace console = orvix::console;
using core::GuestFieldAddress;
using core::GuestRef;

namespace {

// The ratio in the library's terms, before the logarithm.
double RatioOf(uint32_t ratio_word) {
  const float a = float(int32_t(ratio_word));
  const float b = a * kSoundOutLevelScale;
  const float c = b * kSoundOutRatioScale;
  // Kept signed: read as unsigned, a negative ratio would become a huge one.
  const int64_t n = int64_t(c);
  return kSoundOutRatioReference * double(n);
}

float Level(int32_t units) { return float(units) * kSoundOutLevelScale; }

}  // namespace

float SoundOutRatioPitch(uint32_t ratio) {
  double r = RatioOf(ratio);
  // ln(0) is -inf and a negative ratio has none: both, and ratios past the library's range, are
  // held at its bounds.
  if (!(r >= double(console::kAudioRatioMin)) || r > double(console::kAudioRatioMax)) {
    const double held = r > double(console::kAudioRatioMax) ? double(console::kAudioRatioMax)
                                                             : double(console::kAudioRatioMin);
    ORVIX_LOG_REPEATED_WARN(orvix::log::core(), "sound output: frequency ratio {:#010x} ({}) held at {}", ratio, r,
                            held);
    r = held;
  }
  return float(kSoundOutPitchFactor * console::GuestLog(r));
}

uint32_t SoundOutPlatformVoiceApplyParams(uint32_t voice, uint32_t block) {
  bridge::GuestStackFrame frame;
  auto copy = frame.Local<SoundPlayParams>();
  *copy = GuestRef<SoundPlayParams>(block);
  SoundOutPlatformVoice& v = GuestRef<SoundOutPlatformVoice>(voice);
  // The voice's parameter state is its mix cache: the copy's mix block is evaluated when it changed.
  SoundMixLevelApply(&v.parameter_state, &*copy);
  if (SoundOutPlatformSetVolume(voice, Level(copy->level)) == 0) return 0;
  if (v.mode_3d != 0) return SoundOutPlatformVoiceApply3D(voice, copy.address()) != 0 ? 1 : 0;
  if (SoundOutPlatformSetFrequency(voice, SoundOutRatioPitch(copy->pitch)) == 0) return 0;
  return SoundOutPlatformSetPan(voice, copy->pan) != 0 ? 1 : 0;
}

uint32_t SoundOutPlatformVoiceApply3D(uint32_t voice, uint32_t block) {
  SoundOutPlatformVoice& v = GuestRef<SoundOutPlatformVoice>(voice);
  const SoundPlayParams& b = GuestRef<SoundPlayParams>(block);
  console::Audio3DEmitter& e = v.emitter;
  bridge::GuestStackFrame frame;
  auto listener = frame.Local<console::Audio3DListener>();
  {
    // Another thread may set the listener meanwhile: it is read whole under mutex B.
    SoundLockBScope lock;
    *listener = *g_sound_out_listener;
  }
  if ((b.flags & kSoundOutSettingsAtListener) != 0) {
    e.position = listener->position;
    e.velocity = listener->velocity;
  } else {
    // The engine's z runs the other way round.
    e.position = {b.position[0], b.position[1], -float(b.position[2])};
    e.velocity = {b.velocity[0], b.velocity[1], -float(b.velocity[2])};
  }
  const int32_t calculated =
      console::Audio3DCalculate(listener.address(), GuestFieldAddress<SoundOutPlatformVoice>(voice, v.emitter),
                                console::kAudio3DCalculateMatrix | console::kAudio3DCalculateDoppler,
                                GuestFieldAddress<SoundOutPlatformVoice>(voice, v.dsp));
  if (calculated < 0) {
    SoundOutTrace("platform voice: 3D calculation refused (0x%08X)", uint32_t(calculated));
    return 0;
  }
  const float distance = v.dsp.distance;
  const int32_t level = (b.flags & kSoundOutSettingsOwnAttenuation) != 0 ? SoundDistanceLevel(distance, &b.distance)
                                                                          : SoundParamsComputeDefault(distance);
  SoundOutPlatformSetLevel(voice, kSoundOutMainOutput, 1, Level(level));
  // The Doppler factor in the pitch unit, so that the voice plays at the factor times its ratio.
  const float doppler = float(kSoundOutPitchFactor * console::GuestLog(double(float(v.dsp.doppler_factor))));
  const float pitch = doppler + SoundOutRatioPitch(b.pitch);
  const int32_t result = console::AudioVoiceSetPitch(v.library_voice, pitch);
  if (result < 0) {
    SoundOutTrace("platform voice: 3D pitch refused (0x%08X)", uint32_t(result));
    return 0;
  }
  return 1;
}

}  // namespace tarn::sound
