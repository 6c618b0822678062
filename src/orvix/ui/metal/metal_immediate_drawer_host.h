// The immediate drawer's two shaders ("immediate_vs" and "immediate_ps") carried out on the host
// for the graphics stand-in, which cannot run shading-language source: vertices fetched through the
// pipeline's vertex layout, the vertex transform, triangles and lines rasterised at pixel centres
// within the viewport and scissor, the texture sampled through the bound sampler, and the result
// blended into colour attachment 0 as the pipeline's blend state says.
#pragma once

#include "orvix/metal/host_functions.h"

namespace orvix::ui::metal {

void DrawImmediateOnHost(const orvix::metal::DrawInvocation& draw);

}  // namespace orvix::ui::metal
