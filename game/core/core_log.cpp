/*
 * Registers each log category on the first call of its function and returns the same id
 * afterwards.
 */
#include "game/core/core_log.h"

namespace tarn::core {

orvix::LogCategoryId HeapLog() {
  static const orvix::LogCategoryId id = orvix::RegisterLogCategory("heap");
  return id;
}

orvix::LogCategoryId CoreLog() {
  static const orvix::LogCategoryId id = orvix::RegisterLogCategory("game_core");
  return id;
}

}  // namespace tarn::core
