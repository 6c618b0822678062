#include "game/sound/manager/sound_manager_services.h"

#include <algorithm>
#include <cmath>

#include "game/core/guest_ref.h"
#include "game/sound/core/sound_param_routines.h"
#include "game/sound/core/sound_tree_map.h"
#include "game/sound/manager/sound_constant_tables.h"
#include "game/sound/manager/sound_manager_entries.h"
#include "game/sound/manager/sound_output_params.h"
#include "game/sound/output/sound_segment_records.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

}  // namespace

void SoundImageConstantsWrite() {
  // Row n holds the ratios up to 4^(n - 3), in 128 steps of 4^(n - 3) / 127; a step's level is its
  // middle's, so that a ratio is read within half a step.
  SoundLevelTables& levels = *g_sound_level_tables;
  for (uint32_t n = 0; n < kSoundLevelRows; ++n) {
    const uint32_t span = 1u << (2 * (kSoundLevelRows - 1 - n));  // 1 / the row's last ratio
    levels.bounds[n] = int32_t(0x10000 / span);
    levels.multipliers[n] = int32_t(uint32_t(kSoundLevelSteps - 1) * span << 16);
    levels.offsets[n] = 0;
    for (uint32_t i = 0; i < kSoundLevelSteps; ++i) {
      const double ratio = (double(i) + 0.5) / double((kSoundLevelSteps - 1) * span);
      const double db = std::clamp(20.0 * std::log10(ratio), -96.0, 0.0);
      levels.rows[n][i] = int32_t(std::lround(db * 65536.0));
    }
  }
  levels.rows[0][0] = kSoundLevelFloor;  // beyond 8,128 units
  // Nearer than a unit: full level.
  levels.multiplier_above = 0;
  levels.offset_above = 0;
  *g_sound_default_params = SoundParamRecord{{0x8000, -1, -1, -1}};
  *g_sound_length_factor = 0.25f;
  *g_sound_propagation_speed = 340;
  *g_sound_doppler_tolerance = 0.001f;
  *g_sound_axis_tolerance = 0.001f;
  *g_sound_axis_distance_scale = 2.0f;
  *g_sound_axis_position_scale = 128.0f;
  *g_sound_axis_centre = 64.0f;
}

void SoundImageConstantsStaticInit() {
  const SoundLevelTables& levels = *g_sound_level_tables;
  const auto* words = reinterpret_cast<const uint8_t*>(&levels);
  if (std::all_of(words, words + sizeof(SoundLevelTables), [](uint8_t b) { return b == 0; })) SoundImageConstantsWrite();
}

uint32_t SoundListenerObjectCreate(uint32_t) { return SoundManagerListenerCreate(0); }

void SoundListenerObjectRelease(uint32_t listener) { SoundMgrNodeDetachFacade(listener); }

// The manager is handed the same record, but no work of its own is given for it: the store is
// the whole of what a caller may rely on.
void SoundDefaultParamsApply(uint32_t record) { SoundDefaultParamsStore(record); }

int32_t SoundCurveInterpolate(int32_t position, uint32_t curve, int32_t from, int32_t to) {
  if (from == to) return from;
  // The curve shapes the way up; a falling ramp reads it backwards from the lower level.
  const bool rising = from < to;
  const int32_t c = SoundLevelConvertInt(SoundCurveLookup(rising ? position : 0x10000 - position, curve));
  const int32_t a = SoundLevelConvertInt(from);
  const int32_t b = SoundLevelConvertInt(to);
  const int32_t low = rising ? a : b;
  const int32_t span = int32_t(uint32_t(rising ? b : a) - uint32_t(low));
  const int32_t v = std::clamp(int32_t(uint32_t(FixedMul16(c, span)) + uint32_t(low)), 0, 0x10000);
  return SoundGainToLevel(v * 100);
}

int32_t SoundDefaultLevelTime() { return *g_sound_default_level_time; }
int32_t SoundDefaultLevelCurve() { return *g_sound_default_level_curve; }

void SoundManagerParamChange(int32_t, int32_t, uint32_t, int32_t, uint32_t) {}

uint32_t SoundTreeFindB(uint32_t header, uint32_t key) {
  return SoundTreeFindKeyed(kSoundWordMap, header, GuestRef<be<uint32_t>>(key));
}

}  // namespace tarn::sound


namespace tarn::sound {

void SoundManagerTablesShutdown() {}
void SoundManagerShutdownB() {}

}  // namespace tarn::sound
