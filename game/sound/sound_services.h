// What the game layer's sound-side records call of the sound front end: channel levels, the
// master ramp and channel sets. The routines whose work is not built yet keep the manager's fields
// as their callers rely on and record their calls.
#pragma once

#include <cstdint>

namespace tarn::sound {

// Channel channel goes to level, at once for a time not above the zero constant, else ramped
// with mode (and then also posted to the movie's command list when the channel queues its
// levels); its object emitters follow with the bus's present level, and so do the source classes
// when the channel uses them. Nothing while the manager is disabled or (logged) for a channel of
// kSoundChannelEntryCount or more. Also recorded as (channel, mode, level bits).
void SoundParamUpdate(uint32_t manager, uint32_t channel, float level, float time, uint32_t mode);
// Starts the master level's ramp; recorded as (target bits, duration bits).
void SoundLevelRampTo(float target, float duration);
// The parameter-18 step of the emitter requests; recorded as (emitter value bits, value bits).
void SoundParam18Apply(uint32_t manager, float emitter_value, float value);
// A counted channel set: u16 count at +0, ten channel slots at +12.
void ChannelSetRelease(uint32_t set);
void GcMarkChannelSet(uint32_t set);

}  // namespace tarn::sound
