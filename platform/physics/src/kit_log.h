// The kit's log category.
#pragma once

#include "orvix/log.h"

namespace orvix::physics {

LogCategoryId KitLog();

}  // namespace orvix::physics
