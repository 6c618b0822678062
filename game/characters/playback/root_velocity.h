// The root motion of one clip at one phase: its root pose, sampled through the chain evaluator with
// a root-only weight mask, and its root velocity and turning speed by finite differences of two
// such poses. Also the clip lookup that reports the bank holding the clip.
#pragma once

#include <cstdint>

#include "game/characters/clip_playback_state.h"  // RootTransform, the sample's form

namespace tarn::characters {

// The sample both samplers write: position or velocity, then the rotation from +16.
using AnimRootMotionSample = RootTransform;

// The clip record of clip_id in the animation record's bank (the bank set is then not consulted),
// else in the first bank of its bank set that holds a non-zero record for it; 0 when none. The
// 32-bit word at bank_out receives the bank that holds the clip, or 0.
uint32_t RangeTableLookupWithTable(uint32_t anim_record, uint16_t clip_id, uint32_t bank_out);

// Writes the root pose of clip_id at the normalized phase into the AnimRootMotionSample at out,
// evaluating the root alone with cursor (an AnimLeafState, the work record's root cursor). A clip
// that neither the bank nor the bank set holds leaves the zero position and identity rotation.
void AnimRootPoseSample(uint32_t cursor, uint32_t work, uint16_t clip_id, uint32_t out, float phase);

// Writes the root velocity (units per second, in the frame of the earlier sample) and the rotation
// of one rotation step of clip_id at phase, one frame before and after it where the clip allows.
// duration is signed (negative for backward play). A clip of one frame or none, one that neither
// table holds, or a near-zero duration gives zero velocity and the identity rotation.
void AnimRootVelocitySample(uint32_t cursor, uint32_t work, uint16_t clip_id, uint32_t out, float phase,
                            float duration);

}  // namespace tarn::characters
