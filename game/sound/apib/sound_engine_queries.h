// The processing engine's load, a source's audible range from its sounds, and the fillers of
// empty table slots. They run under the
// API group's section (the load entry's) or the caller's locks and take none themselves.
#pragma once

#include <cstdint>

#include "game/sound/ambient/sound_source.h"

namespace tarn::sound {

// The answer when the worker has not finished a period yet; also the load and time entries'
// answer without an engine.
inline constexpr float kSoundProcNoValue = -1.0f;
// The load is the busy share of the last period in percent.
inline constexpr float kSoundProcLoadScale = 100.0f;
// The squared range of a source whose sounds report no audible distance: always in range, as a
// new source is.
inline constexpr float kSoundDefaultRangeSquared = kSoundUnreached;

// The source count through count_out (when not 0); busy time over cycle time of the last period,
// times the load scale, or kSoundProcNoValue before the first period ends.
float SoundProcLoadGet(uint32_t engine, uint32_t count_out);
// The source's range becomes the square of the largest audible distance of its started sounds
// (the default squared range when none reports one), unless it moved by no more than
// kSoundRangeTolerance; a larger range also clears the recompute mark.
void SoundSourceRangeUpdate(uint32_t source);
// Deletes the path objects the source owns (its auxiliary array).
void SoundSourceAuxDeleteAll(uint32_t source);
// Appends the value to the list unless a node already carries it. The first argument is not read.
void SoundListAddUnique(uint32_t unused, uint32_t value, uint32_t list);
// The fillers of table slots where a routine must stand and nothing is to be done.
void SoundProcNoOp();
uint32_t SoundProcReturnZero();

}  // namespace tarn::sound
