// The log category of the console library routines.
#pragma once

#include "orvix/log.h"

namespace orvix::console {

LogCategoryId LogCategory();

}  // namespace orvix::console
