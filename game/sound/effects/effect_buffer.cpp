#include "game/sound/effects/effect_buffer.h"

#include "game/core/core_log.h"

namespace tarn::sound {

bool EffectSamplesFit(uint32_t channels, uint32_t frames, uint32_t samples, const char* who) {
  const uint64_t bytes = uint64_t(channels) * frames * sizeof(float);
  if (bytes == 0) return true;
  if (samples == 0 || bytes > (uint64_t(1) << 32) - samples) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "{}: {} channels of {} frames at {:#010x} run past guest memory", who,
                             channels, frames, samples);
    return false;
  }
  return true;
}

}  // namespace tarn::sound
