/*
 * Reports the blocks that EffectSamplesFit turns down, under the calling kernel's name; refusing
 * the block stays with the kernel.
 */
#include "game/sound/effects/effect_buffer.h"

#include "game/core/core_log.h"

namespace tarn::sound {

void LogEffectSamplesPastMemory(uint32_t channels, uint32_t frames, uint32_t samples, const char* who) {
  ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "{}: {} channels of {} frames at {:#010x} run past guest memory", who,
                           channels, frames, samples);
}

}  // namespace tarn::sound
