// The manager's services that the core's lists, defaults and registries call: the output layer's
// listener objects, the default parameter record, the curve ramp and the search of unsigned-keyed
// trees.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/sound/manager/sound_level_maths.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

// The engine's default parameter record: four s32 (-1 unset, -2 engine default).
struct SoundParamRecord {
  be<int32_t> words[4];
};
static_assert(sizeof(SoundParamRecord) == 16);
inline constexpr bridge::GuestGlobal<SoundParamRecord> g_sound_default_params{0x825D1008};

// The title's own sound constants, written over the image's: the inverse-distance law (full level
// within a unit, 6 dB less for each doubling of the distance, silence past 8,128 units), an axis
// pan over 0 to 128 and sound at 340 units a second.
void SoundImageConstantsWrite();
// A start-up initialiser: an image that holds no level law (its level tables all 0, which would
// hold every distance at one level) gets the title's own constants; one that holds them keeps its own.
void SoundImageConstantsStaticInit();

// The listener object that the core listener node carries: a listener of the manager's list, silent
// until the core's pass describes it; 0 when none can be had.
uint32_t SoundListenerObjectCreate(uint32_t unused);
void SoundListenerObjectRelease(uint32_t listener);
// Stores the record as the engine's default parameter record and hands it to the manager.
void SoundDefaultParamsApply(uint32_t record);
// The level at a 16.16 position (0 .. 0x10000) of the ramp between two levels along a curve: the
// two levels as gains, the curve's gain between them, and that gain as a level again (never below
// -96 dB). From when the two are equal; the position is mirrored for a falling ramp.
int32_t SoundCurveInterpolate(int32_t position, uint32_t curve, int32_t from, int32_t to);
// The manager's default level-change time (time units) and curve.
inline constexpr bridge::GuestGlobal<be<int32_t>> g_sound_default_level_time{0x826511F8};
inline constexpr bridge::GuestGlobal<be<int32_t>> g_sound_default_level_curve{0x82651210};
int32_t SoundDefaultLevelTime();
int32_t SoundDefaultLevelCurve();
// A manager parameter other than the object level (a level action's other indexes). Which
// parameters the manager keeps is not given: a caller may rely on nothing changing.
void SoundManagerParamChange(int32_t target, int32_t time, uint32_t curve, int32_t parameter, uint32_t extra);
// The node of an unsigned-keyed tree (word set or word map) whose key is the word at key, or the
// header.
uint32_t SoundTreeFindB(uint32_t header, uint32_t key);

}  // namespace tarn::sound

namespace tarn::sound {


}  // namespace tarn::sound

namespace tarn::sound {

// The manager's steps of the engine shutdown (while its tables are in use). No work of their own
// is given: a caller may rely on them returning at once and changing nothing.
void SoundManagerTablesShutdown();
void SoundManagerShutdownB();

}  // namespace tarn::sound

