// The length of a sequence part along its chain of clip steps.
#pragma once

#include <cstdint>

namespace tarn::characters {

// Walks the part's steps from step 0 along their next indices and stores at the part's +2 the sum
// of repeat count times clip length (the clip's u16 at +2; nothing for a step without a clip),
// modulo 65536. A repeat count of 0, a step reached twice, or a next index past the steps makes
// the part endless (kAnimEndlessLength); the end-of-chain index ends the walk.
void AnimSequenceMeasure(uint32_t part);

}  // namespace tarn::characters
