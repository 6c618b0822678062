// What the game layer's sound-side records call of the sound front end: category levels, the
// master ramp and channel sets. Until the front end's own mixing is built they keep the manager's
// fields as their callers rely on and record their calls.
#pragma once

#include <cstdint>

namespace tarn::sound {

// Sets the level of a category's channel and playing sounds; recorded as (category, mode, level
// bits). A category past the manager's count is ignored.
void SoundParamUpdate(uint32_t manager, uint32_t category, uint32_t mode, float level, float fade_time);
// Starts the master level's ramp; recorded as (target bits, duration bits).
void SoundLevelRampTo(float target, float duration);
// The parameter-18 step of the emitter requests; recorded as (emitter value bits, value bits).
void SoundParam18Apply(uint32_t manager, float emitter_value, float value);
// A counted channel set: u16 count at +0, ten channel slots at +12.
void ChannelSetRelease(uint32_t set);
void GcMarkChannelSet(uint32_t set);

}  // namespace tarn::sound
