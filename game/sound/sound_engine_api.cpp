#include "game/sound/sound_engine_api.h"

#include <bit>

#include "bridge/guest_function.h"
#include "game/core/least_form_calls.h"

namespace tarn::sound {

void SoundObjectRampAt(uint32_t slot, float level, float time, uint32_t) {
  core::LeastFormCallRecord("SoundObjectRampAt", slot, std::bit_cast<uint32_t>(level), std::bit_cast<uint32_t>(time));
}
TARN_GUEST_FUNCTION(SoundObjectRampAt);

void SoundEngineObjectFree(uint32_t handle) { core::LeastFormCallRecord("SoundEngineObjectFree", handle); }
TARN_GUEST_FUNCTION(SoundEngineObjectFree);

void SoundEngineApiAUpdate() { core::LeastFormCallRecord("SoundEngineApiAUpdate", 0); }
TARN_GUEST_FUNCTION(SoundEngineApiAUpdate);

}  // namespace tarn::sound
