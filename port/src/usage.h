// The program's usage: what `tarnbrumo --help` prints before it exits without starting the game.
#pragma once

#include <string>

namespace tarn {

// Whether the arguments ask for the usage ("--help" or "-h", anywhere after the program's name).
bool UsageRequested(int argc, const char* const* argv);
// How to start the program: its arguments, the title's own options (given through the
// title_command_line setting) and every registered setting with its type, default and meaning,
// by category.
std::string UsageText();

}  // namespace tarn
