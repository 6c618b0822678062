#include "game/sound/manager/sound_node_check.h"

#include "game/core/least_form_calls.h"

namespace tarn::sound {

uint32_t SoundMgrNodeCheck(uint32_t node, uint32_t context) {
  core::LeastFormCallRecord("SoundMgrNodeCheck", node, context);
  return 0;
}

}  // namespace tarn::sound
