// The texture-load kernels as they run on this machine: one C++ implementation per kernel, doing
// what the kernel's text does, registered with the graphics stand-in under the kernel's entry name
// and the first line of its text. Reads outside the source binding give zeros and writes outside
// the destination binding are dropped, so that no guest value reaches memory past the buffers.
#pragma once

#include <cstdint>

#include "orvix/metal/host_functions.h"

namespace orvix::graphics::metal {

// Runs the kernel of a load-shader index over a dispatch's grid.
void RunTextureLoadKernel(uint32_t load_shader_index, bool scaled, const orvix::metal::ComputeInvocation& run);

// Registers every kernel's implementation once, for the whole process. Called before the kernels
// are built: a static library would drop a unit that only registered itself.
void RegisterTextureLoadHostFunctions();

}  // namespace orvix::graphics::metal
