/*
 * Turns a sound's position into a pan record: the offset from the listener is projected on the
 * listener's front and top axes, and the arc tangent of the two parts gives whole degrees. With no
 * listener it writes a centred balance instead. Distance does not reach the record, since only the
 * ratio of the parts sets the angle.
 */
#include "game/sound/manager/sound_positional_pan.h"

#include <cmath>
#include <numbers>

#include "game/core/guest_ref.h"

namespace tarn::sound {

using core::GuestRef;

namespace {

float Dot(const float (&d)[3], const be<float> (&axis)[3]) { return d[0] * axis[0] + d[1] * axis[1] + d[2] * axis[2]; }

}  // namespace

float SoundMgrPanAngle(float forward, float rightward) {
  if (!std::isfinite(forward) || !std::isfinite(rightward)) return 0.0f;
  if (forward == 0.0f && rightward == 0.0f) return 0.0f;
  float degrees = float(std::atan2(double(rightward), double(forward)) * 180.0 / std::numbers::pi);
  if (degrees < 0.0f) degrees += kSoundPanFullTurnDegrees;
  // A tiny negative angle plus 360 can round to exactly 360.0f, which becomes 0 here; -90 simply
  // becomes 270.
  return degrees >= kSoundPanFullTurnDegrees ? 0.0f : degrees;
}

void SoundMgrComputePan(uint32_t position, uint32_t record, uint32_t listener, uint32_t) {
  SoundOutPanRecord& r = GuestRef<SoundOutPanRecord>(record);
  r.pitch = kSoundPanUnitPitch;
  r.level = 0;
  if (listener == 0) {
    r.mode = kSoundPanModeBalance;
    r.where = uint32_t(kSoundPanCentre) << 24;
    return;
  }
  const SoundMgrListener& l = GuestRef<SoundMgrListener>(listener);
  float d[3];
  for (uint32_t i = 0; i < 3; ++i) d[i] = float(GuestRef<be<float>>(position + 4 * i)) - float(l.position[i]);
  const float angle = SoundMgrPanAngle(Dot(d, l.front), Dot(d, l.top));
  r.mode = kSoundPanModeAngle;
  // Whole degrees, rounded; 359.5 and above is straight ahead again.
  const uint32_t degrees = uint32_t(std::lround(angle));
  r.where = degrees >= uint32_t(kSoundPanFullTurnDegrees) ? 0 : degrees;
}

}  // namespace tarn::sound
