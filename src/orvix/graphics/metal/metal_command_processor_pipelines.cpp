// Render pipelines of the draw path and the fixed-function state of its render encoder.
#include "orvix/graphics/metal/metal_command_processor.h"

namespace orvix::graphics::metal {

MTL::RenderPipelineState* MetalCommandProcessor::GetOrCreateMslPipelineState(MslShader::MslTranslation*,
                                                                             MslShader::MslTranslation*,
                                                                             const RegisterFile&,
                                                                             MslPipelineCompileStatus* status) {
  if (status) *status = MslPipelineCompileStatus::kFailed;
  return nullptr;
}

void MetalCommandProcessor::PopulatePipelineFormatsFromRenderPassDescriptor(MTL::RenderPassDescriptor*,
                                                                            MTL::PixelFormat[4], MTL::PixelFormat*,
                                                                            MTL::PixelFormat*, uint32_t*) {}

void MetalCommandProcessor::EnsureDepthFormatForDepthWritingFragment(const char*, bool, MTL::PixelFormat*) {}

void MetalCommandProcessor::ApplyRasterizerState(bool, float) {}

void MetalCommandProcessor::ApplyDepthStencilState(bool, reg::RB_DEPTHCONTROL) {}

}  // namespace orvix::graphics::metal
