// The list of the registered settings, for a program's usage text and settings pages.
#pragma once

#include <vector>

#include "orvix/cvar.h"

namespace orvix::cvar {

// Every registered setting, by category and then by name.
std::vector<FlagInfo> ListFlags();

}  // namespace orvix::cvar
