// The play-parameter record of every start and parameter change, as far as the built routines
// read it: pitch, level and pan words, position, velocity, flags and the mix block. The record
// continues past the mix block (listener entries, the own distance model, per-slot overrides,
// switch values, stream and timeline words), declared here as the routines that use it are built.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/manager/sound_mix_level.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

inline constexpr uint32_t kSoundPlayDirect = 1u << 0;      // whole-voice values; also the mix off
inline constexpr uint32_t kSoundPlayNoDoppler = 1u << 1;
inline constexpr uint32_t kSoundPlayOwnModel = 1u << 2;

struct SoundPlayParams {
  be<int32_t> pitch;  // 16.16, 0x10000 unchanged
  be<int32_t> level;  // 16.16 dB
  uint8_t pan;        // 0 to 128, 64 centre
  uint8_t bytes9[3];
  be<float> position[3];
  be<float> velocity[3];
  be<uint32_t> flags;
  SoundMixBlock mix;
};
static_assert(offsetof(SoundPlayParams, pan) == 8 && offsetof(SoundPlayParams, position) == 12);
static_assert(offsetof(SoundPlayParams, flags) == 36 && offsetof(SoundPlayParams, mix) == 40);

}  // namespace tarn::sound
