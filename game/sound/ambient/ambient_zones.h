// The zone test shared by an ambient area's schedule mode and its bed zone word: beyond the outer
// zone gives 1, within the inner zone 0, in between the word stays; no zones give 0.
#pragma once

#include <cstdint>

#include "game/sound/ambient/ambient_area.h"

namespace tarn::sound {

uint32_t AmbientZoneWord(uint32_t area, const AmbientZoneBlock& inner, const AmbientZoneBlock& outer, uint32_t word);

}  // namespace tarn::sound
