// What the game layer's sound-side records call of the sound front end: channel levels and the
// master ramp (cue sets are in cues/sound_cues.h).
#pragma once

#include <cstdint>

namespace tarn::sound {

// Channel channel goes to level, at once for a time not above the zero constant, else ramped
// with mode (and then also posted to the movie's command list when the channel queues its
// levels); its object emitters follow with the bus's present level, and so do the source classes
// when the channel uses them. Nothing while the manager is disabled or (logged) for a channel of
// kSoundChannelEntryCount or more. Also recorded as (channel, mode, level bits).
void SoundParamUpdate(uint32_t manager, uint32_t channel, float level, float time, uint32_t mode);
// Starts (or retargets) the master level's ramp towards target over duration clock units (at least
// kSoundRampMinTime), which the per-frame step advances; a target above the zero constant changes
// nothing. Under the sound lock, also while the manager is disabled. The emitter requests' step
// for parameter 18 (the master channel) is this ramp; other names in docs/.
void SoundLevelRampTo(float target, float duration);

}  // namespace tarn::sound
