// The keyframe track samplers: a track, the cursor of the key at or before the time (kept by
// KeyStreamSeek: they never search) and a time in frames give one float (A), three (B) or a
// rotation (C). Pure functions over read-only tracks.
//
// Per-frame kinds read frames i and i + 1 (i the truncated time, modulo 65,536), both held to the
// track's last frame. A cursor with no whole key at it samples as a track of no keys: A gives 0,
// B and C write nothing.
#pragma once

#include <cstdint>

#include "game/math/types.h"

namespace tarn::characters {

// Kinds 0, 1, 4 and 7; 0 for the others.
float CurveSampleA(uint32_t track, uint16_t cursor, float time);
// Kinds 2, 5 and 8; writes nothing for the others.
void CurveSampleB(uint32_t track, uint16_t cursor, float time, math::Vec3* out);
// Kinds 3, 6, 9 and 10 as (x, y, z, w); writes nothing for the others.
void CurveSampleC(uint32_t track, uint16_t cursor, float time, math::Quat* out);
// The float stored at the cursor without interpolation: kinds 0, 4, 7 and 1 (frame cursor / 4,
// taken as 14 bits); 0 for the others.
float CurveKeyValue(uint32_t track, uint16_t cursor);

}  // namespace tarn::characters
