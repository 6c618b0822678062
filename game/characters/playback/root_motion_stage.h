// Stage 5 of the playback pass: the root motion of the weighted clip and motion nodes, which may
// scale the work record's rate for speed matching.
#pragma once

#include <cstdint>

namespace tarn::characters {

// Least form until the root velocity sampling exists: no sample is taken, so the rate and the
// animation record's root velocity and rotation rate keep their values.
void AnimStageRootMotion(uint32_t playback_record, uint32_t work);

}  // namespace tarn::characters
