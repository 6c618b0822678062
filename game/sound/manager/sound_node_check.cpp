/*
 * Passes any node in any context, reading neither argument.
 */
#include "game/sound/manager/sound_node_check.h"

namespace tarn::sound {

uint32_t SoundMgrNodeCheck(uint32_t, uint32_t) { return 0; }

}  // namespace tarn::sound
