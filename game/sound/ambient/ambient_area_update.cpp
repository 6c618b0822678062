#include "game/sound/ambient/ambient_area_update.h"

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/ambient/ambient_area.h"
#include "game/sound/ambient/ambient_bed.h"
#include "game/sound/ambient/ambient_host.h"
#include "game/sound/ambient/ambient_scatter.h"
#include "game/sound/ambient/sound_vec3.h"
#include "game/sound/api_a/sound_core_lists.h"
#include "game/sound/core/sound_timer.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

AmbientArea& Area(uint32_t area) { return GuestRef<AmbientArea>(area); }

struct F3 {
  float x, y, z;
};

F3 Load(uint32_t v) { return {GuestRef<math::Vec3>(v).x, GuestRef<math::Vec3>(v).y, GuestRef<math::Vec3>(v).z}; }

F3 Row(const be<float>* m, uint32_t r) { return {m[3 * r], m[3 * r + 1], m[3 * r + 2]}; }

void SetRow(be<float>* m, uint32_t r, F3 v) {
  m[3 * r] = v.x;
  m[3 * r + 1] = v.y;
  m[3 * r + 2] = v.z;
}

bool Same(F3 a, F3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// p as a row vector times m.
F3 Times(F3 p, const be<float>* m) {
  F3 r{};
  float* out[3] = {&r.x, &r.y, &r.z};
  for (uint32_t c = 0; c < 3; ++c) *out[c] = p.x * m[c] + p.y * m[3 + c] + p.z * m[6 + c];
  return r;
}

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

void SetLevelRamped(uint32_t area, uint32_t block, uint32_t mode, float time) {
  AmbientOpSetLevel(area, block, AmbientAreaLevel(area), time, mode);
}

}  // namespace

uint32_t AmbientAreaFrameFromHost(uint32_t area, uint32_t first, uint32_t second) {
  AmbientArea& a = Area(area);
  const F3 x = Load(first), z = Load(second);
  if (Same(x, Row(a.to_world, 0)) && Same(z, Row(a.to_world, 2))) return 0;
  const F3 y{z.y * x.z - z.z * x.y, z.z * x.x - z.x * x.z, z.x * x.y - z.y * x.x};
  const F3 rows[3] = {x, y, z};
  for (uint32_t r = 0; r < 3; ++r) SetRow(a.to_world, r, rows[r]);
  // The axes are taken as orthonormal: the way back is the transpose.
  for (uint32_t r = 0; r < 3; ++r) {
    for (uint32_t c = 0; c < 3; ++c) a.to_frame[3 * r + c] = float(a.to_world[3 * c + r]);
  }
  return 1;
}

void AmbientListenerToArea(uint32_t area, uint32_t listener) {
  AmbientArea& a = Area(area);
  const F3 p = Load(listener), o = Load(core::GuestFieldAddress<AmbientArea>(area, a.origin));
  const F3 local = Times({p.x - o.x, p.y - o.y, p.z - o.z}, a.to_frame);
  const F3 second = Times(Load(listener + 12), a.to_frame);
  a.listener = {local.x, local.y, local.z};
  a.listener_second = {second.x, second.y, second.z};
}

void AmbientAreaUpdate(uint32_t area, uint32_t listener) {
  AmbientArea& a = Area(area);
  bridge::GuestStackFrame frame;
  const uint32_t first = frame.Allocate(sizeof(math::Vec3));
  const uint32_t second = frame.Allocate(sizeof(math::Vec3));
  const uint32_t origin = frame.Allocate(sizeof(math::Vec3));
  // A missing callback leaves the frame and the origin as they are.
  GuestRef<math::Vec3>(first) = {a.to_world[0], a.to_world[1], a.to_world[2]};
  GuestRef<math::Vec3>(second) = {a.to_world[6], a.to_world[7], a.to_world[8]};
  GuestRef<math::Vec3>(origin) = a.origin;
  AmbientHostCallVectors(kAmbientHostFrame, a.owner, first, second);
  AmbientAreaFrameFromHost(area, first, second);
  AmbientHostCallVectors(kAmbientHostPosition, a.owner, origin, 0);
  // The bed is placed on every pass below, moved or not.
  const uint32_t own_origin = core::GuestFieldAddress<AmbientArea>(area, a.origin);
  if (SoundVec3Equal(origin, own_origin) == 0) SoundVec3Copy(own_origin, origin);
  AmbientHostCallVectors(kAmbientHostVector, a.owner, core::GuestFieldAddress<AmbientArea>(area, a.host_vector), 0);
  a.host_word68 = AmbientHostCallWord(kAmbientHostWord68, a.owner);
  a.host_word412 = AmbientHostCallWord(kAmbientHostWord412, a.owner);
  for (auto& w : a.cached_valid) w = 0;
  AmbientListenerToArea(area, listener);
  AmbientElementsUpdate(area);
  AmbientAreaTickOneShots(area);
  AmbientBedTick(area);
}

void AmbientAreaPause(uint32_t area, uint32_t listener, uint32_t flags, float time) {
  AmbientArea& a = Area(area);
  if (a.paused != 0) return;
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

void AmbientAreaFade(uint32_t area, float duration, uint32_t curve) {
  AmbientArea& a = Area(area);
  if (a.fade_timer == kSoundNoTimer) {
    a.fade_timer = SoundTimerCreate();
    a.fade_duration = duration;
    // Without a timer the fade would never end: the area is done now, as for a zero fade.
    if (a.fade_timer == kSoundNoTimer) a.finished = 1;
  } else if (a.fade_duration - SoundTimerRead(a.fade_timer) > duration) {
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
  if (duration < e) a.finished = 1;
  const float fraction = duration == kAmbientZero ? duration : (duration - e) / duration;
  a.level_offset = SoundCurveLevel(fraction, a.fade_curve);
  ForEachBlock(area, &SetLevel, 0, AmbientAreaLevel(area));
}

}  // namespace tarn::sound
