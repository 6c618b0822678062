// The presenter's FXAA pass: its shading-language text, compiled when FXAA is first wanted for a
// source format, and what it computes per pixel, which is also its host implementation (registered
// with the graphics stand-in under the function's name) and the reference of the tests. The pass
// draws the paint's quad ("guest_output_vs") over its whole target.
#pragma once

#include "orvix/ui/metal/presenter_shaders.h"

namespace orvix::ui::metal {

inline constexpr char kFxaaFunctionName[] = "guest_output_fxaa";

const EmbeddedShader& GuestOutputFxaaShader();  // "guest_output_fxaa", fragment function guest_output_fxaa

// The pass's colour at window pixel (x, y): `image` sampled through the linear sampler, with the
// fragment block's offset and inverse size; alpha is 1.
Float4 GuestOutputFxaaColor(const TexelImage& image, const MTL::SamplerDescriptor& sampler,
                            const GuestOutputFragmentConstants& constants, uint32_t x, uint32_t y);

}  // namespace orvix::ui::metal
