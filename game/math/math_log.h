// The log category of the math and geometry routines.
#pragma once

#include "orvix/log.h"

namespace tarn::math {

orvix::LogCategoryId MathLog();

}  // namespace tarn::math
