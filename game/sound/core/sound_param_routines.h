// Numeric routines the manager and the output layer use for playback parameters: the angle
// tables over a 720-step circle, angle tracking and pan splits, the ratio-to-level table
// conversion and the vector products.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "game/sound/manager/sound_level_maths.h"
#include "game/sound/manager/sound_manager_services.h"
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
};
static_assert(offsetof(SoundLevelTables, multipliers) == 0x800 && offsetof(SoundLevelTables, bounds) == 0x820);
static_assert(sizeof(SoundLevelTables) == 0x838);
inline constexpr bridge::GuestGlobal<SoundLevelTables> g_sound_level_tables{0x825D1018};
// The propagation speed of the Doppler ratio (0 switches it off) and the positional constants
// (title image data).
inline constexpr bridge::GuestGlobal<be<int32_t>> g_sound_propagation_speed{0x825D1004};
inline constexpr bridge::GuestGlobal<be<float>> g_sound_doppler_tolerance{0x82002D90};
inline constexpr bridge::GuestGlobal<be<float>> g_sound_axis_tolerance{0x82002D94};
inline constexpr bridge::GuestGlobal<be<float>> g_sound_axis_distance_scale{0x8209ADB0};
inline constexpr bridge::GuestGlobal<be<float>> g_sound_axis_position_scale{0x8209AD74};
inline constexpr bridge::GuestGlobal<be<float>> g_sound_axis_centre{0x8209B198};
inline constexpr bridge::GuestGlobal<be<float>> g_sound_length_factor{0x820006F0};

// The per-degree table values of an angle; the second half-turn mirrors the first with the sign
// inverted. Callers pass 0 to 719; other angles are taken modulo 720.
float SoundAngleTableA(int32_t angle);
float SoundAngleTableB(int32_t angle);
// The angle (0 to 719) congruent to target (0 to 359) modulo 360 that is nearest to angle,
// a half-turn going the way the difference points.
int32_t SoundAngleTrackTarget(int32_t angle, int32_t target);
// The angle (0 to 719) moved toward the direction of target (any angle, taken modulo 360) the
// shorter way round by at most step degrees (a negative step holds it).
int32_t SoundAngleStepToward(int32_t angle, int32_t target, int32_t step);
// The two channel levels of a level at a pan position (0 to 128, 64 centre; the low byte, held
// at 128), each at least -96 dB. Nothing is written unless both outputs are given.
void SoundPanSplit(int32_t level, uint32_t position, int32_t* out1, int32_t* out2);
// The engine's default distance model (the default parameter record).
void SoundCopyDefaultQuad(SoundParamRecord* destination);
// The 16.16 dB level of the distance under a copy of the default distance model.
int32_t SoundParamsComputeDefault(float distance);
// The 16.16 level of a / b through the segment tables; -96.0 (reported) when b <= 0.
int32_t SoundRatioToLevel(int32_t a, int32_t b);
void SoundVec3Cross(uint32_t a, uint32_t b, uint32_t destination);
// The default parameter record from four words, -2 standing for each word's default.
void SoundDefaultParamsStore(uint32_t words);
// The frequency ratio heard at the first point from a source at the second; the unit when the
// speed is 0, the points coincide or either moves at or above the speed along their line.
float SoundDopplerRatio(uint32_t first_position, uint32_t first_velocity, uint32_t second_position,
                        uint32_t second_velocity);
// Where P lies from Q along the axis on a 0 to 128 scale (64 when they coincide); the mirrored
// form uses the first axis and runs from 128 down.
uint32_t SoundAxisPan(uint32_t p, uint32_t q, uint32_t first_axis, uint32_t second_axis);
uint32_t SoundAxisPanMirrored(uint32_t p, uint32_t q, uint32_t first_axis, uint32_t second_axis);
// An approximate length without a square root, and the dot product, both fused as the console's.
float SoundVec3ApproxLength(uint32_t vector);
float SoundVec3Dot(uint32_t a, uint32_t b);
// 1 when value lies within tolerance of reference (bounds in single precision); 0 for a NaN.
uint32_t SoundFloatNear(float value, float reference, float tolerance);

}  // namespace tarn::sound
