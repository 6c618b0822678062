// The shading-language texts of the texture-load kernels, put together from one common library
// and one conversion per kernel kind.
#pragma once

#include <string>

#include "orvix/graphics/metal/metal_texture_load_kernels.h"

namespace orvix::graphics::metal {

// The whole self-contained text of one kernel; its first line is "// <name>".
std::string ComposeTextureLoadMsl(const std::string& name, const TextureLoadKernelInfo& info, bool scaled);

}  // namespace orvix::graphics::metal
