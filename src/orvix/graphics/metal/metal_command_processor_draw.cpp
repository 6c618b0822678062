// Draw issue: from a guest draw packet to the encoder, and the probes around it.
#include "orvix/graphics/metal/metal_command_processor.h"

namespace orvix::graphics::metal {

// Until built: no draw is made.
bool MetalCommandProcessor::IssueDraw(xenos::PrimitiveType, uint32_t, IndexBufferInfo*, bool) { return false; }

}  // namespace orvix::graphics::metal
