// The console runtime library's entry point, `xstart`, as the title's main thread runs it: the
// image's start-up initialisers, the game's main, then the exit routines, the last registered
// first. The game's build hands over its initialisers and main with SetTitleStartup; a build
// without the game's main runs the initialisers and the exit routines, and the title ends.
#pragma once

#include <cstdint>
#include <vector>

namespace orvix::console {

// A start-up initialiser of the image's tables: no argument, no result.
using StartupInitializer = void (*)();
// The game's main with the recompiled convention's arguments (argc, guest address of argv); the
// result is the title's exit code.
using TitleMain = uint32_t (*)(int32_t argc, uint32_t argv);

struct TitleStartup {
  std::vector<StartupInitializer> initializers;  // in the order of the image's tables
  TitleMain main = nullptr;
};

// Installs the game's start-up; called by the campaign program before the title launches. A later
// call replaces an earlier one.
void SetTitleStartup(TitleStartup startup);

// Appends an exit routine, a guest function address called with no argument at exit; 0, or -1
// for the null address.
int32_t GuestAtexit(uint32_t routine);
// Runs the registered exit routines once each, the last registered first, on the calling guest
// thread; routines registered while they run run too.
void GuestRunExitRoutines();

// What `xstart` does on the title's main thread; its result is main's, 0 without a main.
uint32_t XStart();

}  // namespace orvix::console
