// Interim bodies of the shader loading and compile operations, so that the processor links before
// their real code lands: no shader object is made and no worker runs. The branch that brings the
// real operations deletes this file.
#include "orvix/graphics/metal/metal_command_processor.h"

namespace orvix::graphics::metal {

Shader* MetalCommandProcessor::LoadShader(xenos::ShaderType, uint32_t, const uint32_t*, uint32_t) { return nullptr; }

void MetalCommandProcessor::InitializeMslAsyncCompilation() {}

void MetalCommandProcessor::ShutdownMslAsyncCompilation() {}

}  // namespace orvix::graphics::metal
