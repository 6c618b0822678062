#include "game/characters/playback/pose_evaluation_stage.h"

#include "bridge/guest_function.h"

namespace tarn::characters {

void AnimStageEvaluatePose(uint32_t /*playback_record*/, uint32_t /*work*/) {}
TARN_GUEST_FUNCTION(AnimStageEvaluatePose);

}  // namespace tarn::characters
