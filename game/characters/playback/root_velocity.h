// The root motion of one clip at one phase: its root pose, sampled through the chain evaluator with
// a root-only weight mask, and its root velocity and turning speed by finite differences of two
// such poses. Also the clip lookup that reports the bank holding the clip.
#pragma once

#include <cstdint>

#include "game/characters/clip_playback_state.h"  // RootTransform, the sample's form
#include "game/math/types.h"

namespace tarn::characters {

// Values of the game's data. Durations and squared rotation lengths below kRootLengthThreshold
// count as zero; the lower frame clamp is where the earlier sample of a phase near the start is
// taken. kRotationStepScale turns an angle rate (radians per second) into the angle of one
// animation step (1/60 s) for blending, kRotationRateScale turns a blended step angle back.
inline constexpr float kRootLengthThreshold = 1.0e-6f;
inline constexpr double kRootFrameClampLow = 0.0;
inline constexpr float kRotationStepScale = 1.0f / 60.0f;
inline constexpr float kRotationRateScale = 60.0f;

// The sample both samplers write: position or velocity, then the rotation from +16.
using AnimRootMotionSample = RootTransform;

// The clip record of clip_id in the animation record's bank (the bank set is then not consulted),
// else in the first bank of its bank set that holds a non-zero record for it; 0 when none. The
// 32-bit word at bank_out receives the bank that holds the clip, or 0.
uint32_t RangeTableLookupWithTable(uint32_t anim_record, uint16_t clip_id, uint32_t bank_out);

// Writes the root pose of clip_id at the normalized phase into the AnimRootMotionSample at out:
// the chain evaluation places cursor (an AnimLeafState, the work record's root cursor, with a
// root-only weight mask) and the root track of the chain entry it stands in is sampled at the
// position reached there. A clip that neither the bank nor the bank set holds, a position past the
// chain, or an entry without a root track leaves the zero position and identity rotation.
void AnimRootPoseSample(uint32_t cursor, uint32_t work, uint16_t clip_id, uint32_t out, float phase);

// Writes the root velocity (units per second, in the frame of the earlier sample) and the rotation
// of one rotation step of clip_id at phase, one frame before and after it where the clip allows.
// duration is signed (negative for backward play). A clip of one frame or none, one that neither
// table holds, or a near-zero duration gives zero velocity and the identity rotation.
void AnimRootVelocitySample(uint32_t cursor, uint32_t work, uint16_t clip_id, uint32_t out, float phase,
                            float duration);

// The angle (radians, at most half a turn) and unit axis of the rotation q, taken with w ≥ 0 (q is
// negated first when w < 0); the zero axis when q has no vector part.
float QuatAxisAngleOf(math::Vec4f q, math::Vec3* axis);

}  // namespace tarn::characters
