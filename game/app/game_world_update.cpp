/*
 * Records the call, then resets the script runtime with the level's low byte; world is only
 * recorded.
 */
#include "game/app/game_world_update.h"

#include "game/app/script_runtime.h"
#include "game/core/least_form_calls.h"

namespace tarn::app {

void GameWorldUpdate(uint32_t world, uint32_t level) {
  core::LeastFormCallRecord("GameWorldUpdate", world, level);
  ScriptRuntimeReset(uint8_t(level));
}

}  // namespace tarn::app
