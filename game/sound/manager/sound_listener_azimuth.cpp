#include "game/sound/manager/sound_listener_azimuth.h"

#include <cmath>
#include <numbers>

#include "game/core/guest_ref.h"
#include "game/sound/manager/sound_output_params.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

SoundManagerListener& Listener(uint32_t listener) { return GuestRef<SoundManagerListener>(listener); }

// d . axis in the engine's order: y first, then z and x fused in (one rounding each).
float AxisDot(const float (&d)[3], const be<float> (&axis)[3]) {
  float t = d[1] * float(axis[1]);
  t = std::fma(d[2], float(axis[2]), t);
  return std::fma(d[0], float(axis[0]), t);
}

}  // namespace

float SoundMgrArcTan(float ratio) {
  return float(std::atan(double(ratio)) * (double(kSoundAngleHalfTurn) / std::numbers::pi));
}

void SoundMgrListenerUpdate(uint32_t listener, uint32_t placement) {
  if (listener == 0 || placement == 0) return;
  const SoundManagerListenerList& list = *g_sound_manager_listeners;
  uint32_t at = list.first;
  // The count bounds the walk, so that a broken link cannot make it endless.
  for (uint32_t n = 0; at != 0 && at != listener && n < list.count; ++n) at = Listener(at).next;
  if (at != listener) {
    ORVIX_LOG_REPEATED_WARN(orvix::log::core(), "sound listeners: {:08X} is not on the list; the placement is left",
                            listener);
    return;
  }
  SoundManagerListener& l = Listener(listener);
  const be<float>* words = &GuestRef<be<float>>(placement);
  for (uint32_t k = 0; k < 3; ++k) {
    l.position[k] = words[k];
    l.velocity[k] = words[3 + k];
    l.front[k] = words[6 + k];
    l.top[k] = words[9 + k];
  }
  l.disabled = 0;
}

float SoundMgrListenerAzimuth(uint32_t position) {
  const uint32_t first = g_sound_manager_listeners->first;
  if (first == 0) return kSoundAngleZero;
  const SoundManagerListener& l = Listener(first);
  const be<float>* p = &GuestRef<be<float>>(position);
  float d[3];
  for (uint32_t k = 0; k < 3; ++k) d[k] = float(p[k]) - float(l.position[k]);
  const float q = AxisDot(d, l.front);
  const float r = AxisDot(d, l.top);  // the right axis
  if (q == 0.0f) {
    if (r == 0.0f) return kSoundAngleZero;
    return r > 0.0f ? kSoundAngleQuarterTurn : kSoundAngleThreeQuarterTurn;
  }
  if (r == 0.0f) return q > 0.0f ? kSoundAngleZero : kSoundAngleHalfTurn;
  const float a = SoundMgrArcTan(r / q);
  if (a < 0.0f) {
    if (r > 0.0f) return a + kSoundAngleHalfTurn;
    // Just left of straight ahead the sum rounds up to a full turn, which is straight ahead.
    const float turned = a + kSoundAngleFullTurn;
    return turned < kSoundAngleFullTurn ? turned : kSoundAngleZero;
  }
  // A ratio that underflows to 0 says nothing of the side: only the front part's sign tells
  // ahead from behind.
  if (a == 0.0f) return q < 0.0f ? a + kSoundAngleHalfTurn : a;
  return r < 0.0f ? a + kSoundAngleHalfTurn : a;
}

}  // namespace tarn::sound
