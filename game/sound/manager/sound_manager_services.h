// Least forms of the manager's services that the core's lists, defaults and registries call:
// the output layer's listener objects, the default parameter record, the curve lookup and the
// search of unsigned-keyed trees. Each records its call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

// The engine's default parameter record: four s32 (-1 unset, -2 engine default).
struct SoundParamRecord {
  be<int32_t> words[4];
};
static_assert(sizeof(SoundParamRecord) == 16);
inline constexpr bridge::GuestGlobal<SoundParamRecord> g_sound_default_params{0x825D1008};

inline constexpr uint32_t kSoundListenerObjectBytes = 16;
inline constexpr uint32_t kSoundCurveCount = 12;

// A listener object of the output layer (a zeroed engine block), or 0 when none can be had.
uint32_t SoundListenerObjectCreate(uint32_t unused);
void SoundListenerObjectRelease(uint32_t listener);
// Stores the record as the engine's default parameter record and hands it to the manager.
void SoundDefaultParamsApply(uint32_t record);
// The attenuation of curve number curve at a 16.16 position; 0 for a curve number past the
// twelve (rejected) and, until the curves are loaded, for every position.
int32_t SoundCurveLookup(int32_t position, uint32_t curve);
// The node of an unsigned-keyed tree (word set or word map) whose key is the word at key, or the
// header.
uint32_t SoundTreeFindB(uint32_t header, uint32_t key);

}  // namespace tarn::sound
