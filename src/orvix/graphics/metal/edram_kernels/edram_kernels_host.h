// The C++ implementations of the EDRAM kernels, as the graphics stand-in runs them.
#pragma once

#include "orvix/graphics/metal/metal_edram_kernels.h"
#include "orvix/metal/host_functions.h"
#include "orvix/metal/texels.h"

namespace orvix::graphics::metal {

void RunEdramDumpKernel(EdramDumpKind kind, xenos::MsaaSamples msaa, const orvix::metal::ComputeInvocation& run);
// The whole draw of the load shader: every covered pixel of colour attachment 0 (one sample of it
// with msaa, all of them without).
void DrawEdramLoad(bool msaa, const orvix::metal::DrawInvocation& draw);
void RunResolveKernel(draw_util::ResolveCopyShaderIndex shader, bool scaled,
                      const orvix::metal::ComputeInvocation& run);
void RunHostDepthStoreKernel(xenos::MsaaSamples msaa, const orvix::metal::ComputeInvocation& run);

// Colour of one EDRAM sample's word(s) in a colour render-target format, as the load shader
// unpacks it for a host target.
orvix::metal::Float4 UnpackEdramColorForLoad(uint32_t format, bool is_64bpp, uint32_t low, uint32_t high);

}  // namespace orvix::graphics::metal
