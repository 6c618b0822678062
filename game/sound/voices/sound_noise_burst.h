// The noise burst: a source without input that plays white noise as 16-bit PCM. Each trigger adds
// to its level and sets its decay; a decaying burst falls exponentially with the time since the
// trigger and switches itself off once its amplitude drops below one. The output layer's
// generated sound (its effect chain node) makes it the head of its chain, triggers it with its
// update and resets it with its reset. Other names are listed in docs/.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/sound/output/sound_out_node.h"

namespace tarn::sound {

struct SoundNoiseBurst {
  SoundOutNode node;
  be<uint32_t> active;
  be<float> level;       // linear, at the last trigger
  be<float> decay_rate;  // per second; below zero the burst decays, else it holds
  be<uint32_t> frames_since_trigger;
};
static_assert(offsetof(SoundNoiseBurst, active) == 32 && offsetof(SoundNoiseBurst, level) == 36);
static_assert(offsetof(SoundNoiseBurst, frames_since_trigger) == 44 && sizeof(SoundNoiseBurst) == 48);

// The random state of the noise (and of the modulated voices' pitch spread): one word stepped as
// seed x 1664525 + 1013904223. Only the output layer's thread steps it.
extern bridge::PlacedGuestGlobal<be<uint32_t>> g_sound_modulation_seed;
// The next seed, stored.
uint32_t SoundModulationSeedStep();

// The full-scale amplitude of level 1, and the scale that maps a seed into [0, 1).
inline constexpr float kSoundNoiseFullScale = 32767.0f;
inline constexpr float kSoundRandomScale = 2.3283064e-10f;  // 2^-32

extern bridge::PlacedGuestGlobal<SoundOutClassTable> g_sound_noise_burst_table;
void SoundNoiseBurstTableStaticInit();

// Made silent into the slot and initialised with the argument (its format): 0, or -1 with the slot
// untouched.
int32_t SoundNoiseBurstCreate(uint32_t slot, uint32_t argument);
void SoundNoiseBurstReset(uint32_t burst);
void SoundNoiseBurstTrigger(uint32_t burst, float add_level, float new_rate);

// Slots 4 (the tag, bits and rate must be its own; channels are not compared), 5 (the argument
// becomes its format: 1), 10, 12 (finished while silent), 14 and 16.
uint32_t SoundNoiseBurstSupportsFormat(uint32_t burst, uint32_t format);
uint32_t SoundNoiseBurstInitialise(uint32_t burst, uint32_t format);
float SoundNoiseBurstGetTime(uint32_t burst);
uint32_t SoundNoiseBurstFinished(uint32_t burst);
int32_t SoundNoiseBurstRead(uint32_t burst, uint32_t request, uint32_t frames_out, uint32_t caller);
uint32_t SoundNoiseBurstDestroy(uint32_t burst, uint32_t flags);

}  // namespace tarn::sound
