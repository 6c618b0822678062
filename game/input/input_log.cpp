/*
 * Registers the input log category on the first call and returns the same id from then on.
 */
#include "game/input/input_log.h"

namespace tarn::input {

orvix::LogCategoryId InputLog() {
  static const orvix::LogCategoryId id = orvix::RegisterLogCategory("game_input");
  return id;
}

}  // namespace tarn::input
