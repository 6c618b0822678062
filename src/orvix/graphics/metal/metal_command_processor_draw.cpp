// Draw issue: from a guest draw packet to the encoder, and the probes around it.
#include "orvix/graphics/metal/metal_command_processor.h"

namespace orvix::graphics::metal {

void MetalCommandProcessor::DrawProbeBuffers::Release() {
  for (MTL::Buffer** buffer : {&buffer_1, &buffer_2, &buffer_3}) {
    if (*buffer) (*buffer)->release();
    *buffer = nullptr;
  }
  snapshot = false;
}

bool MetalCommandProcessor::IssueDraw(xenos::PrimitiveType, uint32_t, IndexBufferInfo*, bool) {
  return IssueDrawWithShaders(active_vertex_shader(), active_pixel_shader());
}

bool MetalCommandProcessor::IssueDrawWithShaders(Shader*, Shader*) { return false; }
bool MetalCommandProcessor::DropDrawWithoutCommandBuffer() { return true; }
bool MetalCommandProcessor::EncodeDraw(const DrawContext&, float, bool) { return false; }
void MetalCommandProcessor::RunFsiSnapshotProbes(DrawContext&) {}
bool MetalCommandProcessor::RunFsiSeededSnapshot(DrawContext&) { return false; }
void MetalCommandProcessor::RunFsiLiveSnapshot(DrawContext&) {}
void MetalCommandProcessor::RefreshNativeAbsoluteBias() {}
std::optional<bool> MetalCommandProcessor::RunNativeBiasProbe(const DrawContext&) { return std::nullopt; }

}  // namespace orvix::graphics::metal
