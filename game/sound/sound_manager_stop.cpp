#include "game/sound/sound_manager_stop.h"

#include <bit>

#include "game/core/least_form_calls.h"

namespace tarn::sound {

void SoundManagerGlobalsSet(uint32_t manager, float value, uint32_t unused) {
  core::LeastFormCallRecord("SoundManagerGlobalsSet", manager, std::bit_cast<uint32_t>(value), unused);
}

void SoundManagerStop(uint32_t manager) { core::LeastFormCallRecord("SoundManagerStop", manager); }

}  // namespace tarn::sound
