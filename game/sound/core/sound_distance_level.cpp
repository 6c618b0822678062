/*
 * Turns a distance into a level by testing the model's zones from near to far: full level, plain
 * roll-off, silence, and last the fade between the two. Missing fields are settled first and the
 * clamp is applied before the zones are tested.
 */
#include "game/sound/core/sound_distance_level.h"

#include "game/math/float_util.h"
#include "game/sound/core/sound_param_routines.h"
#include "game/sound/manager/sound_constant_tables.h"
#include "game/sound/manager/sound_level_maths.h"

namespace tarn::sound {

namespace {

constexpr int32_t kUnset = -1;
constexpr int32_t kDefault = -2;
constexpr int32_t kUnitDistance = 0x10000;

int32_t Units(float distance, float scale) { return math::TruncateToInt32Saturated(double(distance * scale)); }

}  // namespace

int32_t SoundDistanceToLevel(int32_t units) { return SoundRatioToLevel(kUnitDistance, units); }

int32_t SoundDistanceLevel(float distance, const SoundParamRecord* model) {
  SoundParamRecord m;
  if (model == nullptr) SoundCopyDefaultQuad(&m); else m = *model;
  const SoundParamRecord& defaults = *g_sound_default_params;
  int32_t w[4];
  // Resolved once per field, so a default that is itself -1 still counts as left out below.
  for (uint32_t i = 0; i < 4; ++i) w[i] = m.words[i] == kDefault ? int32_t(defaults.words[i]) : int32_t(m.words[i]);
  const int32_t full = w[kSoundModelFull], clamp = w[kSoundModelClamp];
  const int32_t start = w[kSoundModelFadeStart], end = w[kSoundModelFadeEnd];

  float d = distance;
  // Beyond the clamp the distance stops growing, and the level with it; a clamp short of the fade
  // start keeps the fade from being reached.
  if (clamp != kUnset) {
    const float c = float(clamp) * kSoundLevelScale;
    if (c < d) d = c;
  }
  if (d < float(full) * kSoundLevelScale) return 0;
  if (start == kUnset || end == kUnset || d < float(start) * kSoundLevelScale) {
    return SoundDistanceToLevel(Units(d, kSoundFixedScale));
  }
  // Answered before the fade's division: an end at or below the start lands here.
  if (d >= float(end) * kSoundLevelScale) return kSoundLevelFloor;
  // The fade starts from the amplitude the roll-off has at the start distance, so the two join
  // there.
  const int32_t gain = SoundScaledRatioToInt(SoundLevelConvertShift(SoundDistanceToLevel(start), 8), 128);
  // The differences are taken unsigned because signed overflow would be undefined.
  const int32_t position = int32_t(0u - uint32_t(start) - uint32_t(Units(d, kSoundFadeScale)));
  const int32_t ratio = SoundScaledRatioToInt(position, int32_t(uint32_t(end) - uint32_t(start)));
  // A quarter of the way through the fade the ratio is 0x4000, leaving 0xC000, or 0.75, of the
  // starting gain.
  const int32_t amplitude = FixedMul16(int32_t(0x10000u - uint32_t(ratio)), gain);
  return SoundCurveLookup(amplitude, 0);
}

}  // namespace tarn::sound
