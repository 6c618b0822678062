/*
 * Registers the category on the first call; later calls return the same id.
 */
#include "game/math/math_log.h"

namespace tarn::math {

orvix::LogCategoryId MathLog() {
  static const orvix::LogCategoryId id = orvix::RegisterLogCategory("game_math");
  return id;
}

}  // namespace tarn::math
