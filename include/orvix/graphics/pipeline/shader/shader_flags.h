// Settings that shader analysis reads.
#pragma once

#include <string>

#include <orvix/cvar.h>

namespace orvix::graphics::cvars {

// A folder to dump every analysed shader's microcode and listing into; empty: off.
extern cvar::Flag<std::string> dump_shaders;

}  // namespace orvix::graphics::cvars
