// Stage 6 of the playback pass: the sample requests of the weighted clip nodes (one per distinct
// clip and phase, their masks summed) and the motion mask of the motion nodes.
#pragma once

#include <cstdint>

namespace tarn::characters {

// Least form until the pose evaluation stage exists: the work record's sample list is emptied
// (no request, no motion mask), so stage 7 finds nothing to sample. inverse_rate is not read.
void AnimStageGatherSamples(uint32_t playback_record, uint32_t work, float inverse_rate);

}  // namespace tarn::characters
