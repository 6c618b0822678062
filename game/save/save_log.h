// The save data's log category.
#pragma once

#include "orvix/log.h"

namespace tarn::save {

orvix::LogCategoryId SaveLog();

}  // namespace tarn::save
