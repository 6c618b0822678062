#include "game/sound/core/sound_audible_range.h"

#include <atomic>

namespace tarn::sound {

namespace {

std::atomic<SoundAudibleRangeCall> g_range_call{&SoundAudibleRangeGet};

}  // namespace

// No sound of the engine core keeps an audible distance: each one answers as a sound without, and
// the word that names it is not needed for that.
float SoundAudibleRangeGet(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, float, uint32_t, uint32_t, uint32_t) {
  return kSoundAudibleRangeNone;
}

SoundAudibleRangeCall SoundAudibleRangeCallSwap(SoundAudibleRangeCall call) {
  return g_range_call.exchange(call != nullptr ? call : &SoundAudibleRangeGet);
}

float SoundAudibleRangeAsk(uint32_t owner, uint32_t handle, uint32_t sound_word, uint32_t curve, uint32_t selector,
                           float time, uint32_t word10, uint32_t word9, uint32_t word8) {
  return g_range_call.load()(owner, handle, sound_word, curve, selector, time, word10, word9, word8);
}

}  // namespace tarn::sound
