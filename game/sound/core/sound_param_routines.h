// Numeric routines the manager and the output layer use for playback parameters: the angle
// table over a 720-step circle, the ratio-to-level table conversion and the cross product.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

inline constexpr uint32_t kSoundLevelRows = 4;
inline constexpr uint32_t kSoundLevelSteps = 128;
inline constexpr uint32_t kSoundHalfTurn = 360;

// The level conversion's tables (title image data).
struct SoundLevelTables {
  be<int32_t> rows[kSoundLevelRows][kSoundLevelSteps];
  be<int32_t> multipliers[kSoundLevelRows];
  be<int32_t> offsets[kSoundLevelRows];
  be<int32_t> bounds[kSoundLevelRows];  // ascending
  be<int32_t> multiplier_above;
  be<int32_t> offset_above;
  be<float> angles[kSoundHalfTurn];
};
static_assert(offsetof(SoundLevelTables, multipliers) == 0x800 && offsetof(SoundLevelTables, bounds) == 0x820);
static_assert(offsetof(SoundLevelTables, angles) == 0x838);
inline constexpr bridge::GuestGlobal<SoundLevelTables> g_sound_level_tables{0x825D1018};

// The table value of an angle; the second half-turn mirrors the first with the sign inverted.
// Angles are taken modulo 720.
float SoundAngleTableA(int32_t angle);
// The 16.16 level of a / b through the segment tables; -96.0 (reported) when b <= 0.
int32_t SoundRatioToLevel(int32_t a, int32_t b);
void SoundVec3Cross(uint32_t a, uint32_t b, uint32_t destination);
// The 16.16 product: magnitudes multiplied, bits 16 to 47 kept, the sign restored.
int32_t FixedMul16(int32_t a, int32_t b);

}  // namespace tarn::sound
