// Tessellation pipelines: the factor kernels and the tessellated render pipelines.
#include "orvix/graphics/metal/metal_command_processor.h"

namespace orvix::graphics::metal {

bool MetalCommandProcessor::InitializeMslTessellation() { return false; }

void MetalCommandProcessor::ShutdownMslTessellation() {
  for (MTL::ComputePipelineState*& pipeline : tess_factor_pipelines_) {
    if (pipeline) pipeline->release();
    pipeline = nullptr;
  }
  for (auto& [key, pipeline] : msl_tess_pipelines_) pipeline->release();
  msl_tess_pipelines_.clear();
}

bool MetalCommandProcessor::EnsureTessFactorBuffer(uint32_t, MTL::Buffer**, uint64_t*) { return false; }

bool MetalCommandProcessor::EncodeTessFactors(const PrimitiveProcessor::ProcessingResult&, uint32_t,
                                              const RegisterFile&, MTL::Buffer*, uint64_t) {
  return false;
}

MTL::RenderPipelineState* MetalCommandProcessor::GetOrCreateMslTessPipelineState(MslShader::MslTranslation*,
                                                                                 MslShader::MslTranslation*,
                                                                                 Shader::HostVertexShaderType,
                                                                                 const RegisterFile&) {
  return nullptr;
}

}  // namespace orvix::graphics::metal
