// The log category of the controller input system.
#pragma once

#include "orvix/log.h"

namespace tarn::input {

orvix::LogCategoryId InputLog();

}  // namespace tarn::input
