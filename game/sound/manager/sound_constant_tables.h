// The engine's constant data: the level and gain segment tables, the twelve curves, the pan table,
// the two per-degree angle tables and the scale constants. The tables are written by
// tools/sound_tables/make_sound_tables.py (derivation in docs/sound-level-maths.md).
#pragma once

#include <cstdint>

#include "game/sound/api_a/sound_core_lists.h"
#include "game/sound/core/sound_timer.h"

namespace tarn::sound {

inline constexpr uint32_t kSoundSegmentCount = 128;
inline constexpr uint32_t kSoundCurveCount = 12;
inline constexpr uint32_t kSoundCurveSteps = 128;
inline constexpr uint32_t kSoundPanPositions = 129;
inline constexpr uint32_t kSoundAngleSteps = 360;

// Descending breakpoints and one {slope 16.16, offset} pair per segment.
struct SoundSegmentTable {
  int32_t breakpoints[kSoundSegmentCount];
  int32_t pairs[kSoundSegmentCount * 2];
};
static_assert(sizeof(SoundSegmentTable) == 1536);

// Levels (16.16 dB) to gains with 1.0 = 1 << 24.
extern const SoundSegmentTable kSoundLevelTable;
// Gains with 1.0 = 100 << 16 (a 16.16 fraction in per cent) to levels.
extern const SoundSegmentTable kSoundGainTable;
// Levels along a 16.16 position, from the floor at 0 to 0 dB at 1; curve 0 is the level of a
// linear amplitude.
extern const int32_t kSoundCurveTable[kSoundCurveCount][kSoundCurveSteps];
// The attenuation of one channel at a pan position (the other reads it mirrored about 64).
extern const int32_t kSoundPanTable[kSoundPanPositions];
// Per degree: the cosine and sine of half the angle, so that the negated second half-turn
// continues the first.
extern const float kSoundAngleTableA[kSoundAngleSteps];
extern const float kSoundAngleTableB[kSoundAngleSteps];

inline constexpr int32_t kSoundLevelFloor = -0x600000;  // -96 dB
inline constexpr int32_t kSoundGainOne = 1 << 24;       // the level conversion's full gain
// A 16.16 level integer times this is the float level; 16.16 distance units likewise.
inline constexpr float kSoundLevelScale = kSoundReverseFactor;
// The fade position runs from 0 at the fade start to its length at the fade end.
inline constexpr float kSoundFadeScale = -kSoundFixedScale;

// The mix level's bounds (float dB) and its reference term: the reference is an attenuation
// fraction (0 keeps full level, 1 silences) whose remainder the gain table takes in per cent.
inline constexpr float kSoundMixCeiling = 0.0f;
inline constexpr float kSoundMixFloor = -96.0f;
inline constexpr float kSoundMixReferenceBase = 1.0f;
inline constexpr float kSoundMixReferenceScale = 100.0f;

}  // namespace tarn::sound
