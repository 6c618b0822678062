// Tessellation pipelines: the factor kernels and the tessellated render pipelines.
#include "orvix/graphics/metal/metal_command_processor.h"

namespace orvix::graphics::metal {

// Until built: no tessellation.
bool MetalCommandProcessor::InitializeMslTessellation() { return false; }

void MetalCommandProcessor::ShutdownMslTessellation() {
  for (MTL::ComputePipelineState*& pipeline : tess_factor_pipelines_) {
    if (pipeline) pipeline->release();
    pipeline = nullptr;
  }
  if (tess_factor_buffer_) tess_factor_buffer_->release();
  tess_factor_buffer_ = nullptr;
  for (auto& [key, pipeline] : msl_tess_pipelines_) pipeline->release();
  msl_tess_pipelines_.clear();
}

}  // namespace orvix::graphics::metal
