/*
 * Registers one log category on first use and returns its id thereafter.
 */
#include "game/physics/physics_log.h"

namespace tarn::physics {

orvix::LogCategoryId PhysicsLog() {
  static const orvix::LogCategoryId id = orvix::RegisterLogCategory("game_physics");
  return id;
}

}  // namespace tarn::physics
