// The fragment-interlock probes of the draw encoder.
#include "orvix/graphics/metal/metal_command_processor.h"

namespace orvix::graphics::metal {

void MetalCommandProcessor::RunFsiMaterialProbe(Shader*, uint64_t, const PrimitiveProcessor::ProcessingResult&,
                                                MslShader::MslTranslation*) {}
void MetalCommandProcessor::RunFsiReplayProbe(const FsiReplayDraw&) {}

}  // namespace orvix::graphics::metal
