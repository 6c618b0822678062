// Stage 5 of the playback pass: the root motion of the weighted clip and motion nodes, blended by
// the animation record's root blend mode, either stored on the animation record as its root
// velocity and rotation rate or, in speed-matching mode, used to scale the work record's rate to
// the motion of the character's physics body.
#pragma once

#include <cstdint>

namespace tarn::characters {

void AnimStageRootMotion(uint32_t playback_record, uint32_t work);

// Stores the root velocity (translation) and rotation rate (axis × angle rate) of the animation
// record, turned from the character's local frame into world space by its transform's rows.
void AnimRootMotionStore(uint32_t anim_record, uint32_t character, uint32_t translation, uint32_t axis,
                         float angle_rate);

}  // namespace tarn::characters
