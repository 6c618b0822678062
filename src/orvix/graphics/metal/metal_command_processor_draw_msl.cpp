// MSL draw encoding: one prepared guest draw onto the current render encoder.
#include "orvix/graphics/metal/metal_command_processor.h"

namespace orvix::graphics::metal {

bool MetalCommandProcessor::IssueDrawMsl(Shader*, Shader*, const PrimitiveProcessor::ProcessingResult&, bool, bool,
                                         bool, uint32_t, const RegisterFile&, MTL::Buffer*, MTL::Buffer*,
                                         MTL::Buffer*, bool, float, bool) {
  return false;
}

}  // namespace orvix::graphics::metal
