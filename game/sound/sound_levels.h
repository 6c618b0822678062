// The level side of the sound manager: channel, bus and owner levels, set at once or ramped, a
// channel change that returns after a hold time, level reads, and the admission of a new sound by
// its category's limits. Levels are floats here; the engine keeps them scaled to integers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/manager/sound_constant_tables.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

// The lowest level an object emitter is given: silence. Levels are decibels, so a floor of 0 would
// give a bus muted at -96 dB full level.
inline constexpr float kSoundEmitterLevelFloor = kSoundMixFloor;

// A timed channel change's return, in SoundManager::delayed_params until the frame step applies it.
struct SoundDelayedParam {
  uint8_t channel;
  uint8_t padding1[3];
  be<float> level;          // to return to
  be<double> created;       // GameClockElapsedFloat at the change
  be<float> hold;           // clock units before the return
  be<float> return_time;    // ramp time of the return
  be<uint32_t> return_mode;
  uint8_t reserved28[4];
};
static_assert(offsetof(SoundDelayedParam, level) == 4 && offsetof(SoundDelayedParam, created) == 8);
static_assert(offsetof(SoundDelayedParam, hold) == 16 && offsetof(SoundDelayedParam, return_mode) == 24);
static_assert(sizeof(SoundDelayedParam) == 32);

// An object emitter's level: (first + stored) + second, each sum in single precision, and the floor
// when that is not above it (or not a number).
float SoundEmitterLevel(float first, float stored, float second);

// Bus bus's engine level becomes level, and every object emitter on a channel of that bus gets it
// with its channel's level, at once. Nothing while the manager is disabled or (logged) for a bus
// of kSoundBusCount or more.
void SoundBusLevelSet(uint32_t manager, uint32_t bus, float level);
// Channel channel goes to level now (its emitters from the bus level the channel copied at
// start-up) and a SoundDelayedParam schedules the return to its present level after hold. The
// first argument is not read; the manager global is.
void SoundChannelLevelTimed(uint32_t manager, uint32_t channel, float level, float time, float hold,
                            float return_time, uint32_t mode, uint32_t return_mode);
// The channel's target level; also while the manager is disabled. 0 for no manager or (logged) a
// channel of kSoundChannelEntryCount or more.
float SoundChannelLevelAdjust(uint32_t manager, uint32_t channel);
// Stores level as the owner's level in its sound component and, unless channel 0 holds that level
// for the owner already, sets or ramps the owner's level on every channel in use.
void SoundOwnerLevelApply(uint32_t manager, uint32_t owner, float level, float time, uint32_t mode);
// The owner's level as channel 0 keeps it; 0 while the manager is disabled.
float SoundOwnerLevelGet(uint32_t manager, uint32_t owner);
// 1 when a new sound of category may start for owner: category 0 always, others by their play
// limit (flag bit 0) and the owner's playing records against the owner limit (flag bit 1); a
// category with neither bit refuses. 0 while the manager is disabled, for a category past the
// manager's count, and (logged) when the category's byte play count would wrap.
uint8_t SoundCategoryAdmit(uint32_t manager, uint32_t category, uint32_t owner);

}  // namespace tarn::sound
