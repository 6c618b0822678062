// The image's table of start-up initialisers: every static initialiser of the game's globals, in
// the order xstart runs them before the game's main. The campaign program hands it to xstart
// (InstallTitleStartup) before the title launches.
#pragma once

#include <span>

#include "orvix/console/xstart.h"

namespace tarn::app {

std::span<const orvix::console::StartupInitializer> StartupInitializers();
// SetTitleStartup with the table and the game's main.
void InstallTitleStartup();

}  // namespace tarn::app
