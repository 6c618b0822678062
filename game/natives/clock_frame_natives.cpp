/*
 * Answers script reads of the clock and the renderer, and passes on an animation scale and a sound
 * mute. The records are looked up through their global words on each call, so one that appears or
 * goes away is noticed at the next call. The fallback values and the mute threshold come from
 * constants in guest memory.
 */
#include "game/natives/clock_frame_natives.h"

#include "bridge/guest_function.h"
#include "bridge/guest_global.h"
#include "game/core/game_clock.h"
#include "game/core/guest_ref.h"
#include "game/render/renderer.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_mute.h"

namespace tarn::natives {

using core::GuestRef;
using orvix::be;

namespace {

// The title image's constants, read where the scripts expect them.
inline constexpr bridge::GuestGlobal<be<float>> kTitleZero{0x8209A474};
inline constexpr bridge::GuestGlobal<be<float>> kTitleOne{0x8209A484};
inline constexpr bridge::GuestGlobal<be<float>> kSilenceThreshold{0x8209ACF4};

// The clock record, null while there is none.
core::GameClock* Clock() { return core::GuestRecordOrNull<core::GameClock>(*core::g_game_clock); }

}  // namespace

float NativeGetFrameDelta() { return Clock() != nullptr ? float(core::ClampedFrameStep()) : float(*kTitleZero); }
TARN_GUEST_FUNCTION(NativeGetFrameDelta, 820F7AC0);

float NativeGetClockTime() {
  const core::GameClock* c = Clock();
  // The result is a float, so its steps grow with the time: near 65536 they are 1/128.
  return c != nullptr ? float(double(c->accumulated_seconds)) : float(*kTitleZero);
}
TARN_GUEST_FUNCTION(NativeGetClockTime, 820F7AF8);

float NativeGetClockValue() {
  const core::GameClock* c = Clock();
  return c != nullptr ? float(c->clock_value) : float(*kTitleZero);
}
TARN_GUEST_FUNCTION(NativeGetClockValue, 820F7B10);

float NativeGetIdentityScale() { return *kTitleOne; }
TARN_GUEST_FUNCTION(NativeGetIdentityScale, 820F7B20);

void NativeSetAnimationTimeScale(float scale) {
  core::GameClock* c = Clock();
  if (c == nullptr) return;
  // The test is written as "above zero" so that a NaN fails it; turned round to "not above", it
  // would let NaN through.
  c->start_value = scale > float(*kTitleZero) ? scale : float(*kTitleOne);
}
TARN_GUEST_FUNCTION(NativeSetAnimationTimeScale, 820F7B30);

float NativeGetRendererValue() {
  const render::SceneRenderer* r = core::GuestRecordOrNull<render::SceneRenderer>(*render::g_renderer);
  return r != nullptr ? float(r->map_view_scalar) : float(*kTitleZero);
}
TARN_GUEST_FUNCTION(NativeGetRendererValue, 820F7AE8);

void NativeSetSoundSilence(float value) {
  const uint32_t m = *sound::g_sound_manager;
  if (m == 0) return;
  // A value equal to the threshold, or a NaN, lifts the silence, since the mute is written either
  // way.
  sound::SoundScriptMuteSet(m, value > float(*kSilenceThreshold) ? 1 : 0);
}
TARN_GUEST_FUNCTION(NativeSetSoundSilence, 820F7B68);

}  // namespace tarn::natives
