// The processing engine's parameters and look-ups that the API group's entries forward to: its
// rate, bend factor and processing switch, its listener, its source count and the renaming of a
// link id. They run under the API group's section, which their entries hold.
#pragma once

#include <cstdint>

namespace tarn::sound {

// The period becomes 1/rate seconds in the engine's fixed point; a rate that is not above 0, is no
// number, or gives a period outside 1 .. 0x7FFFFFFE units is refused (logged) and the period kept.
// Returns the rate of the period before.
float SoundProcRateSet(uint32_t engine, float rate);
// The bend factor (the divisor of the path's bend sum) becomes the value; the one before is
// returned. Taken under the inner section, which the path query reads it in.
float SoundProcFactorSet(uint32_t engine, float value);
// The processing switch (0 or 1), under the inner section as well.
void SoundProcEnableSet(uint32_t engine, uint32_t enabled);
uint32_t SoundProcSourceCount(uint32_t engine);
// The API side's listener: x, y and height into three floats, its geometry's id (all ones for
// none) into the word.
void SoundProcListenerGet(uint32_t engine, uint32_t floats_out, uint32_t word_out);
// The first link with the old id takes the new one, and every portal standing in a link of the old
// id carries the new id in its position and midpoint: 1, or 0 when no link had the old id. Sources
// listed, or a new id of -1, are reported and do not stop it.
uint32_t SoundGeometryLinkRename(uint32_t engine, int32_t old_id, int32_t new_id);

}  // namespace tarn::sound
