// The processing engine's rate: the entry of the API group and the routine that turns a rate
// (periods a second) into the period word.
#pragma once

#include <cstdint>

namespace tarn::sound {

// Under the API group's section: SoundProcRateSet on the running engine, or 0 without one.
float SoundApiBRateSet(float rate);
// The period becomes 1/rate seconds in the engine's fixed point; a rate that is not above 0, is no
// number, or gives a period outside 1 .. 0x7FFFFFFE units is refused (logged) and the period kept.
// Returns the rate of the period before.
float SoundProcRateSet(uint32_t engine, float rate);

}  // namespace tarn::sound
