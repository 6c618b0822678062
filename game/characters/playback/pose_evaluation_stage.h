// Stage 7 of the playback pass: the work record's sample requests evaluated through the clip
// tracks and blended into the pose evaluation record's blended pose (frame A), the motion mask's
// blend of the previous pose snapshot, and the snapshot store.
#pragma once

#include <cstdint>

namespace tarn::characters {

void AnimStageEvaluatePose(uint32_t playback_record, uint32_t work);

}  // namespace tarn::characters
