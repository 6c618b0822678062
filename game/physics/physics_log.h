// The log category of the physics interface and its command list.
#pragma once

#include "orvix/log.h"

namespace tarn::physics {

orvix::LogCategoryId PhysicsLog();

}  // namespace tarn::physics
