// The log categories of the core services: the game heap with its collector, and the rest.
#pragma once

#include "orvix/log.h"

namespace tarn::core {

orvix::LogCategoryId HeapLog();
orvix::LogCategoryId CoreLog();

}  // namespace tarn::core
