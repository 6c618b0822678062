/*
 * Records the block and both times of a run, then answers 1; the other arguments go unread.
 */
#include "game/sound/manager/sound_timeline.h"

#include "game/core/least_form_calls.h"

namespace tarn::sound {

uint32_t SoundTimelineRun(uint32_t, uint32_t block, int32_t from, int32_t to, uint32_t, uint32_t) {
  core::LeastFormCallRecord("SoundTimelineRun", block, uint32_t(from), uint32_t(to));
  return 1;
}

}  // namespace tarn::sound
