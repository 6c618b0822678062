// The constant table that follows an HLSL program's compiled code in guest memory, read by one
// checked reader (shader_library.cpp) for the listing and for the defaults a shader object loads.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "orvix/console/shader_compiler.h"

namespace orvix::memory {
class Memory;
}

namespace orvix::console {

// The table after the code_bytes of compiled code at code: none when no table starts there, nullopt
// for a damaged one (or one that runs out of memory, out of the code's buffer or across the high
// view's start). Code in a library buffer is read no further than its buffer: what follows is
// another block, maybe another thread's.
std::optional<std::vector<ShaderConstantTableEntry>> ReadConstantTable(const memory::Memory& memory, uint32_t code,
                                                                        uint32_t code_bytes);

}  // namespace orvix::console
