// What the game layer's sound-side records call of the sound front end: channel levels and the
// master ramp, the layer stack of level sets, the name slots and channel sets. The routines whose
// work is not built yet keep the manager's fields as their callers rely on and record their calls.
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
// Re-issues the current request; recorded as (mode, value bits).
void SoundReissue(uint32_t manager, uint32_t mode, float value);
// The slot of layer takes set (counted unless it is 0 or the default set); its previous occupant
// loses its active and suspended bytes and, unless it is the default set, one reference. The new
// reference is taken before the old one goes, so re-installing the occupant never ends it.
void SoundLayerInstall(uint32_t manager, uint8_t layer, uint32_t set);
// Resumes the sets of layers 0 to 3; a mode of 2 or more or a time below zero becomes mode 0 with
// the default time.
void SoundLayersResume(uint32_t manager, uint8_t mode, float time);
// Counts one more use of name (at most kSoundNameLength bytes read) in the manager's name slots,
// taking the first empty slot for a new name; nothing when all are taken (logged).
void SoundNameSlotAcquire(uint32_t manager, uint32_t name);
// Counts one use less; at zero the slot's state becomes kSoundNameSlotUnloading.
void SoundNameSlotRelease(uint32_t manager, uint32_t name);
// A counted channel set: u16 count at +0, ten channel slots at +12.
void ChannelSetRelease(uint32_t set);
void GcMarkChannelSet(uint32_t set);

}  // namespace tarn::sound
