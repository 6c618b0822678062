// The engine constants that the console image holds and the tests' guest memory lacks: a level
// law of 12 / distance - 12 dB (full level at a metre, the default model's reference), an axis pan
// over 0 to 128 and sound at 340 units a second.
#pragma once

#include "game/sound/core/sound_param_routines.h"
#include "game/sound/manager/sound_manager_services.h"

namespace tarn::sound {

inline void SoundImageConstantsSet() {
  SoundLevelTables& levels = *g_sound_level_tables;
  for (uint32_t k = 0; k < kSoundLevelRows; ++k) levels.bounds[k] = 0;
  levels.multipliers[3] = 0;
  levels.offsets[3] = 128 << 16;
  levels.multiplier_above = 12 << 16;
  levels.offset_above = -12 << 16;
  *g_sound_default_params = SoundParamRecord{{0x8000, -1, -1, -1}};
  *g_sound_length_factor = 0.25f;
  *g_sound_propagation_speed = 340;
  *g_sound_doppler_tolerance = 0.001f;
  *g_sound_axis_tolerance = 0.001f;
  *g_sound_axis_distance_scale = 2.0f;
  *g_sound_axis_position_scale = 128.0f;
  *g_sound_axis_centre = 64.0f;
}

}  // namespace tarn::sound
