// Swap, copy and resolved-memory tracking.
#include "orvix/graphics/metal/metal_command_processor.h"

namespace orvix::graphics::metal {

// Until built: no copy runs and nothing is presented.
void MetalCommandProcessor::IssueSwap(uint32_t, uint32_t, uint32_t) {}

void MetalCommandProcessor::WriteRegister(uint32_t index, uint32_t value) {
  CommandProcessor::WriteRegister(index, value);
}

void MetalCommandProcessor::OnGammaRamp256EntryTableValueWritten() { gamma_ramp_256_uploaded_ = false; }

void MetalCommandProcessor::OnGammaRampPWLValueWritten() { gamma_ramp_pwl_uploaded_ = false; }

bool MetalCommandProcessor::IssueCopy() { return false; }

}  // namespace orvix::graphics::metal
