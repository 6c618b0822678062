// Stage 7 of the playback pass: the work record's sample requests evaluated through the clip
// tracks and blended into the pose evaluation record's pose.
#pragma once

#include <cstdint>

namespace tarn::characters {

// Least form: the requests of the least sample gathering are none, so nothing is blended.
void AnimStageEvaluatePose(uint32_t playback_record, uint32_t work);

}  // namespace tarn::characters
