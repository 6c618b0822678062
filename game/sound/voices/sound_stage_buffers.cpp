/*
 * Grows the heap blocks that filter stages work in, checks that a format is one-channel 16-bit
 * PCM, and turns a float into a 16-bit sample.
 */
#include "game/sound/voices/sound_stage_buffers.h"

#include <cmath>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/sound/output/sound_out_node.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/log.h"

namespace tarn::sound {

using core::GuestRef;

bool SoundStageGrowBlock(uint32_t block_word, uint32_t capacity_word, uint32_t need, uint32_t unit_bytes) {
  be<uint32_t>& capacity = GuestRef<be<uint32_t>>(capacity_word);
  be<uint32_t>& block = GuestRef<be<uint32_t>>(block_word);
  if (need <= capacity) return true;
  // Dividing first keeps need * unit_bytes from wrapping: with units of 4 bytes, a need above
  // 1073741823 is refused.
  if (unit_bytes == 0 || need > UINT32_MAX / unit_bytes) {
    ORVIX_LOG_WARN(orvix::log::core(), "sound stage: a block of {} units of {} bytes is refused", need, unit_bytes);
    return false;
  }
  // The heap's reallocation frees the old block even when it fails; a fresh block first keeps
  // the stage whole when the heap is full.
  const uint32_t grown = SoundHeapAlloc(need * unit_bytes);
  if (grown == 0) {
    ORVIX_LOG_WARN(orvix::log::core(), "sound stage: no room for a block of {} bytes; {} kept", need,
                   uint32_t(capacity));
    return false;
  }
  SoundHeapFree(block);
  block = grown;
  capacity = need;
  return true;
}

uint32_t SoundStageSupportsMonoPcm16(uint32_t stage, uint32_t format) {
  if (SoundOutNodeAcceptsPcm16(stage, format) == 0) return 0;
  return GuestRef<SoundOutFormat>(format).channels == 1 ? 1 : 0;
}
TARN_GUEST_FUNCTION(SoundStageSupportsMonoPcm16);

// Clamping comes before the cast because converting an out-of-range float to int16_t is undefined.
// NaN fails both comparisons and so needs its own test. 40000.0 gives 32767 and -0.9 gives 0.
int16_t SoundStageSampleFromFloat(float v) {
  if (v >= kSoundPcmUpperBound) return 32767;
  if (v < kSoundPcmLowerBound) return -32768;
  if (std::isnan(v)) return 0;
  return int16_t(v);
}

}  // namespace tarn::sound
