/*
 * Records each request with some of its arguments and answers without touching a voice: a start
 * returns -1, and the active query only compares the handle with -1.
 */
#include "game/sound/api_a/sound_source_requests.h"

#include <bit>

#include "bridge/guest_function.h"
#include "game/core/least_form_calls.h"

namespace tarn::sound {

uint32_t SoundSourceCreate(int32_t key, uint32_t source_class, uint32_t listener, uint32_t, uint32_t, uint32_t,
                           uint32_t, uint32_t, float) {
  core::LeastFormCallRecord("SoundSourceCreate", uint32_t(key), source_class, listener);
  return 0xFFFFFFFF;
}
TARN_GUEST_FUNCTION(SoundSourceCreate);

uint32_t SoundSourceActive(uint32_t handle) {
  core::LeastFormCallRecord("SoundSourceActive", handle);
  return handle != 0xFFFFFFFF ? 1 : 0;
}
TARN_GUEST_FUNCTION(SoundSourceActive);

void SoundSourceStop(uint32_t handle, uint32_t, uint32_t mode, float fade_time) {
  // The fade goes in as its raw bits; a numeric conversion would turn 0.5 into 0.
  core::LeastFormCallRecord("SoundSourceStop", handle, mode, std::bit_cast<uint32_t>(fade_time));
}
TARN_GUEST_FUNCTION(SoundSourceStop);

}  // namespace tarn::sound
