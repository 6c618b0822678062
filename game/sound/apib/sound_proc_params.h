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
uint32_t SoundProcGeometryCount(uint32_t engine);
uint32_t SoundProcPortalCount(uint32_t engine);
// The game's axes callback with the two outputs of two floats each; without one (0, 1) and (1, 0).
void SoundProcAxesGet(uint32_t engine, uint32_t out_a, uint32_t out_b);
// 1 when the two PathNodes have the same x and y and the same geometry or at least one of none.
uint32_t SoundPositionSame(uint32_t a, uint32_t b);
// The API side's listener: x, y and height into three floats, its geometry's id (all ones for
// none) into the word.
void SoundProcListenerGet(uint32_t engine, uint32_t floats_out, uint32_t word_out);
// The first link with the old id takes the new one, and every portal standing in a link of the old
// id carries the new id in its position and midpoint: 1, or 0 when no link had the old id. Sources
// listed, or a new id of -1, are reported and do not stop it.
uint32_t SoundGeometryLinkRename(uint32_t engine, int32_t old_id, int32_t new_id);

// A sound id's time: kSoundProcTimeNoId for the id -1, zero while it is queued and not started,
// the engine core's voice time once started, kSoundProcTimeGone when no source has it.
inline constexpr float kSoundProcTimeNoId = -2.0f;
inline constexpr float kSoundProcTimeGone = -3.0f;
float SoundProcSoundTimeGet(uint32_t engine, uint32_t id);
// The level of the source of the key (context, client) on its client's engine-core object; zero
// without such a source.
float SoundSourceLevelGet(uint32_t engine, uint32_t context, uint32_t client);
// The source's level on its client's object ramped to level over time along curve; nothing
// without such a source.
void SoundSourceRamp(uint32_t engine, uint32_t context, uint32_t client, float time, float level, uint32_t curve);

}  // namespace tarn::sound
