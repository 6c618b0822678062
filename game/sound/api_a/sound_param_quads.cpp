#include "game/sound/api_a/sound_param_quads.h"

#include "game/core/guest_ref.h"
#include "game/sound/core/sound_timer.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

bool Set(float v) { return v != kSoundUnsetMarker; }

uint32_t Refuse(uint32_t error, uint32_t rule) {
  GuestRef<be<uint32_t>>(error) = (*g_sound_quad_errors)[rule];
  return 0;
}

}  // namespace

uint32_t SoundParamQuadValidate(uint32_t quad, uint32_t error) {
  GuestRef<be<uint32_t>>(error) = 0;
  const SoundParamQuad& q = GuestRef<SoundParamQuad>(quad);
  const float a = q.a, b = q.b, c = q.c, d = q.d;
  const bool both = Set(c) && Set(d);
  if (both && d < c) return Refuse(error, 0);
  if (!Set(a)) return Refuse(error, 1);
  if (a <= kSoundZero) return Refuse(error, 5);
  if (Set(b) && b < a) return Refuse(error, 4);
  if (Set(c) != Set(d)) return Refuse(error, 2);
  if (both && (d <= c || c < a)) return Refuse(error, 3);
  return 1;
}

}  // namespace tarn::sound
