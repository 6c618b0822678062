#include "game/sound/sound_emitter_callbacks.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/least_form_calls.h"
#include "game/math/types.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/sound_front_end.h"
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

}  // namespace tarn::sound
