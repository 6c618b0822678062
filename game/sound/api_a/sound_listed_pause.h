// The engine's listed sounds paused or resumed with a fade. Least forms: no listed-sound vector is
// kept yet; each records its call.
#pragma once

#include <cstdint>

namespace tarn::sound {

// Recorded as (mode, fade bits).
void SoundPauseListed(uint32_t mode, float fade_time);
void SoundResumeListed(uint32_t mode, float fade_time);

}  // namespace tarn::sound
