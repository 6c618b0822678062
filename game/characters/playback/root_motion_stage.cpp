#include "game/characters/playback/root_motion_stage.h"

#include "bridge/guest_function.h"

namespace tarn::characters {

void AnimStageRootMotion(uint32_t /*playback_record*/, uint32_t /*work*/) {}
TARN_GUEST_FUNCTION(AnimStageRootMotion);

}  // namespace tarn::characters
