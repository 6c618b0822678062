/*
 * Runs an area's regular pass and its pause, resume, gain and fade. A pass fetches the owner's
 * axes and position through host callbacks, brings the listener into the area's frame, then steps
 * the bed, the one-shots and the fade. Pause and resume run such a pass themselves before applying
 * their operation to the voice blocks. AmbientAreaFade only records a fade and its timer;
 * AmbientBedTick turns the elapsed time into level_offset on later passes and marks the area
 * finished.
 */
#include "game/sound/ambient/ambient_area_update.h"

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/ambient/ambient_area.h"
#include "game/sound/ambient/ambient_bed.h"
#include "game/sound/ambient/ambient_host.h"
#include "game/sound/ambient/ambient_outline.h"
#include "game/sound/ambient/ambient_scatter.h"
#include "game/sound/ambient/sound_vec3.h"
#include "game/sound/api_a/sound_core_lists.h"
#include "game/sound/core/sound_timer.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

AmbientArea& Area(uint32_t area) { return GuestRef<AmbientArea>(area); }

// Applies op to the block embedded in each bed voice and each one-shot. flags and time are handed
// on untouched, so their meaning is op's own: SetLevel reads the float as a level. A node's next
// link is read after op returns, so op must not free the node.
void ForEachBlock(uint32_t area, void (*op)(uint32_t, uint32_t, uint32_t, float), uint32_t flags, float time) {
  const AmbientArea& a = Area(area);
  for (uint32_t i = 0; i < a.bed_count; ++i) {
    op(area, AmbientBedVoiceAt(area, i) + uint32_t(offsetof(AmbientBedVoice, block)), flags, time);
  }
  for (uint32_t node = a.one_shots.head; node != 0; node = GuestRef<SoundListNode>(node).next) {
    op(area, GuestRef<SoundListNode>(node).payload + uint32_t(offsetof(AmbientOneShot, block)), flags, time);
  }
}

void SetLevel(uint32_t area, uint32_t block, uint32_t, float level) { AmbientOpSetLevel(area, block, level); }

// The level is read from the area for each block, so base_level must be updated before the loop
// starts.
void SetLevelRamped(uint32_t area, uint32_t block, uint32_t mode, float time) {
  AmbientOpSetLevel(area, block, AmbientAreaLevel(area), time, mode);
}

}  // namespace

void AmbientAreaUpdate(uint32_t area, uint32_t listener) {
  AmbientArea& a = Area(area);
  bridge::GuestStackFrame frame;
  // The callbacks are handed guest addresses, so these vectors need guest stack slots rather than
  // host locals.
  const uint32_t y_axis = frame.Allocate(sizeof(math::Vec3));
  const uint32_t x_axis = frame.Allocate(sizeof(math::Vec3));
  const uint32_t origin = frame.Allocate(sizeof(math::Vec3));
  // A missing callback leaves the frame and the origin as they are.
  GuestRef<math::Vec3>(y_axis) = a.axis_y;
  GuestRef<math::Vec3>(x_axis) = a.axis_x;
  GuestRef<math::Vec3>(origin) = a.origin;
  AmbientHostCallVectors(kAmbientHostFrame, a.owner, y_axis, x_axis);
  AmbientEmitterSetOrientation(area, y_axis, x_axis);
  AmbientHostCallVectors(kAmbientHostPosition, a.owner, origin, 0);
  // The bed is placed on every pass below, moved or not.
  const uint32_t own_origin = core::GuestFieldAddress<AmbientArea>(area, a.origin);
  if (SoundVec3Equal(origin, own_origin) == 0) SoundVec3Copy(own_origin, origin);
  AmbientHostCallVectors(kAmbientHostVector, a.owner, core::GuestFieldAddress<AmbientArea>(area, a.host_vector), 0);
  a.host_word68 = AmbientHostCallWord(kAmbientHostWord68, a.owner);
  a.host_word412 = AmbientHostCallWord(kAmbientHostWord412, a.owner);
  for (auto& w : a.cached_valid) w = 0;
  AmbientEmitterListenerLocal(area, listener);
  // The listener's local position has to be current before the voices are placed. The fade tick
  // follows the bed step, so a voice started in this pass gets the previous level first and the
  // new one from the tick.
  AmbientElementsUpdate(area);
  AmbientAreaTickOneShots(area);
  AmbientBedTick(area);
  AmbientEmitterPlaceOneShots(area);
}

void AmbientAreaPause(uint32_t area, uint32_t listener, uint32_t flags, float time) {
  AmbientArea& a = Area(area);
  if (a.paused != 0) return;
  // Set before the update because AmbientBedVoiceFadeStep reads it: a paused area ends voices
  // without a timed fade. The blocks are paused after the update, so voices started in that pass
  // are paused too.
  a.paused = 1;
  if (a.scatter_timer != kSoundNoTimer) SoundTimerHold(a.scatter_timer);
  AmbientAreaUpdate(area, listener);
  ForEachBlock(area, &AmbientOpPause, flags, time);
}

void AmbientAreaResume(uint32_t area, uint32_t listener, uint32_t flags, float time) {
  AmbientArea& a = Area(area);
  if (a.paused == 0) return;
  a.paused = 0;
  AmbientAreaUpdate(area, listener);
  if (a.scatter_timer != kSoundNoTimer) SoundTimerResume(a.scatter_timer);
  ForEachBlock(area, &AmbientOpResume, flags, time);
}

// Starts a fade, or replaces a running one only if the new one would end sooner. With a duration
// of 4 and 1 elapsed, 3 remain: a new duration of 2 takes over, while one of 5 changes only the
// curve.
void AmbientAreaFade(uint32_t area, float duration, uint32_t curve) {
  AmbientArea& a = Area(area);
  if (a.fade_timer == kSoundNoTimer) {
    a.fade_timer = SoundTimerCreate();
    a.fade_duration = duration;
    // Without a timer the fade would never end: the area is done now, as for a zero fade.
    if (a.fade_timer == kSoundNoTimer) a.finished = 1;
  } else if (a.fade_duration - SoundTimerRead(a.fade_timer) > duration) {
    // The offset reached so far is folded into base_level, because the restarted timer makes the
    // next tick compute level_offset anew.
    a.base_level = a.base_level + a.level_offset;
    a.fade_duration = duration;
    SoundTimerRestart(a.fade_timer);
  }
  a.fade_curve = curve;
}

uint32_t AmbientAreaSetGain(uint32_t area, float gain, float time, uint32_t mode) {
  AmbientArea& a = Area(area);
  if (a.base_level == gain) return 1;
  a.base_level = gain;
  ForEachBlock(area, &SetLevelRamped, mode, time);
  return 1;
}

void AmbientBedTick(uint32_t area) {
  AmbientArea& a = Area(area);
  if (a.fade_timer == kSoundNoTimer || a.finished != 0) return;
  const float e = SoundTimerRead(a.fade_timer);
  const float duration = a.fade_duration;
  // The comparison is strict, so a fade whose elapsed time equals its duration finishes on a later
  // tick. The finishing tick still applies one last level below.
  if (duration < e) a.finished = 1;
  // The fraction left: duration 4 with 1 elapsed gives 0.75. A zero duration passes 0 on and
  // avoids the division.
  const float fraction = duration == kAmbientZero ? duration : (duration - e) / duration;
  a.level_offset = SoundCurveLevel(fraction, a.fade_curve);
  ForEachBlock(area, &SetLevel, 0, AmbientAreaLevel(area));
}

}  // namespace tarn::sound
