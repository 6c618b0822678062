#include "game/characters/playback/sample_gathering.h"

#include "bridge/guest_function.h"
#include "game/characters/playback/anim_pass_work.h"
#include "game/core/guest_ref.h"

namespace tarn::characters {

void AnimStageGatherSamples(uint32_t /*playback_record*/, uint32_t work, float /*inverse_rate*/) {
  AnimSampleList& l = core::GuestRef<AnimSampleList>(AnimPassSampleList(work));
  l.count = 0;
  l.motion_mask_flag = 0;
}
TARN_GUEST_FUNCTION(AnimStageGatherSamples);

}  // namespace tarn::characters
