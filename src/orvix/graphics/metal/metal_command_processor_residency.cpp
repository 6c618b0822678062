// Render encoder state caches and the residency of what the encoder uses.
#include "orvix/graphics/metal/metal_command_processor.h"

namespace orvix::graphics::metal {

// Until built: the draw path's encoder caches are not there.
void MetalCommandProcessor::ResetMslRenderEncoderStateCache() {}

void MetalCommandProcessor::ResetMslCrossEncoderReuseCaches() {}

void MetalCommandProcessor::UseRenderEncoderAttachmentHeaps(MTL::RenderPassDescriptor*) {}

}  // namespace orvix::graphics::metal
