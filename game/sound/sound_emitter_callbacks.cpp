#include "game/sound/sound_emitter_callbacks.h"

#include <cstddef>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/least_form_calls.h"
#include "game/math/types.h"
#include "game/objects/game_object.h"
#include "game/sound/api_a/sound_callbacks.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_proximity.h"
#include "game/sound/sound_request_records.h"
#include "game/sound/sound_source_queries.h"

namespace tarn::sound {

void SoundClassBGetPosition(uint32_t key, uint32_t out, uint32_t listener_out) {
  SoundLockScope lock;
  if (out == 0 || listener_out == 0) return;
  SoundEmitterPositionQuery(key, out);
  const auto* m = core::GuestRecordOrNull<SoundManager>(*g_sound_manager);
  core::GuestRef<be<uint32_t>>(listener_out) = m != nullptr ? uint32_t(m->listener_word) : 0;
}
TARN_GUEST_FUNCTION(SoundClassBGetPosition);

void SoundClassBGetVelocity(uint32_t, uint32_t out) {
  SoundLockScope lock;
  if (out != 0) core::GuestRef<math::Vec3>(out) = math::Vec3{kSoundZero, kSoundZero, kSoundZero};
}
TARN_GUEST_FUNCTION(SoundClassBGetVelocity);

// What it looks up it never hands on: the engine gets 0.
uint32_t SoundClassBProbeComponent(uint32_t object) {
  SoundLockScope lock;
  core::LeastFormCallRecord("SoundClassBProbeComponent", object);
  return 0;
}
TARN_GUEST_FUNCTION(SoundClassBProbeComponent);

uint32_t SoundClassBByteQuery(uint32_t key, uint32_t index) {
  SoundLockScope lock;
  return SoundEmitterByteParamQuery(key, index);
}
TARN_GUEST_FUNCTION(SoundClassBByteQuery);

uint32_t SoundClassBWordQuery(uint32_t key, uint32_t index, uint32_t kind) {
  SoundLockScope lock;
  return SoundEmitterWordParamQuery(key, index, kind);
}
TARN_GUEST_FUNCTION(SoundClassBWordQuery);

namespace {

constexpr uint32_t kSamplePointCount = 8;

struct SoundSamplePoint {
  math::Vec3 point;
  be<uint32_t> index;
};
struct SoundSamplePoints {
  be<uint32_t> count;
  SoundSamplePoint points[kSamplePointCount];
};
static_assert(sizeof(SoundSamplePoint) == 16 && offsetof(SoundSamplePoints, points) == 4);
static_assert(sizeof(SoundSamplePoints) == 132);

void WriteZero(uint32_t out) { core::GuestRef<math::Vec3>(out) = math::Vec3{kSoundZero, kSoundZero, kSoundZero}; }

// The position of a usable object with a transform into out; false, out untouched, otherwise.
bool PlacedPosition(uint32_t object, uint32_t out) {
  if (object == 0) return false;
  const auto& o = core::GuestRef<objects::GameObject>(object);
  if ((o.flags8 & kSoundObjectNoPosition) != 0 || (o.type & objects::ObjectTypeBits::kPlaced) == 0 || o.transform == 0) {
    return false;
  }
  const bool full = (o.type & objects::ObjectTypeBits::kFullTransform) != 0;
  core::GuestRef<math::Vec3>(out) = core::GuestRef<math::Vec3>(o.transform + (full ? 48 : 0));
  return true;
}

}  // namespace

void SoundEmitterGetPosition(uint32_t object, uint32_t, uint32_t out) {
  SoundLockScope lock;
  if (out != 0) PlacedPosition(object, out);
}
TARN_GUEST_FUNCTION(SoundEmitterGetPosition);

void SoundEmitterGetVelocity(uint32_t, uint32_t, uint32_t out) {
  SoundLockScope lock;
  if (out != 0) WriteZero(out);
}
TARN_GUEST_FUNCTION(SoundEmitterGetVelocity);

void SoundSourceSamplePoints(uint32_t key, uint32_t out) {
  SoundLockScope lock;
  if (out == 0) return;
  auto& record = core::GuestRef<SoundSamplePoints>(out);
  record.count = kSamplePointCount;
  for (uint32_t i = 0; i < kSamplePointCount; ++i) {
    SoundEmitterPositionQuery(key, out + uint32_t(offsetof(SoundSamplePoints, points)) + uint32_t(sizeof(SoundSamplePoint)) * i);
    record.points[i].index = i;
  }
}
TARN_GUEST_FUNCTION(SoundSourceSamplePoints);

// A sound on the listener object is heard at the origin.
void SoundHostGetEmitterPosition(uint32_t object, uint32_t out) {
  SoundLockScope lock;
  if (out == 0) return;
  const auto* r = core::GuestRecordOrNull<SoundListenerRecord>(*g_sound_listener_record);
  const uint32_t listener =
      r != nullptr && SoundListHeld(r->objects) != 0 ? uint32_t(core::GuestRef<SoundListenerElement>(r->objects.data).object) : 0;
  if (r == nullptr || (listener != 0 && object == listener) || !PlacedPosition(object, out)) WriteZero(out);
}
TARN_GUEST_FUNCTION(SoundHostGetEmitterPosition);

void SoundHostGetEmitterVelocity(uint32_t, uint32_t out) {
  if (out != 0) WriteZero(out);
}
TARN_GUEST_FUNCTION(SoundHostGetEmitterVelocity);

void SoundHostGetUnitParams(uint32_t, uint32_t a, uint32_t b, uint32_t c) {
  SoundLockScope lock;
  for (const uint32_t out : {a, b, c}) {
    if (out != 0) core::GuestRef<be<float>>(out) = kSoundUnit;
  }
}
TARN_GUEST_FUNCTION(SoundHostGetUnitParams);

uint32_t SoundHostWordQuery(uint32_t key, uint32_t index, uint32_t flag) {
  SoundLockScope lock;
  return SoundEmitterWordParamQuery(key, index, flag != 0 ? 1 : 0);
}
TARN_GUEST_FUNCTION(SoundHostWordQuery);

}  // namespace tarn::sound
