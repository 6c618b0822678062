// How the guest's blend controls become Metal colour-attachment state. Every pipeline that draws
// into guest colour targets (asynchronous and synchronous draw pipelines, tessellation pipelines)
// sets its attachments through these, so that the same guest state always blends the same way.
#pragma once

#include <cstdint>

#include "Metal/Metal.hpp"
#include "orvix/graphics/draw_registers.h"
#include "orvix/graphics/register_file.h"

namespace orvix::graphics::metal {

// Guest factors without a meaning (2, 3, 17 to 31) become zero.
MTL::BlendFactor ToMetalBlendFactorRgb(xenos::BlendFactor factor);
MTL::BlendFactor ToMetalBlendFactorAlpha(xenos::BlendFactor factor);
// Guest operations 5 to 7 become add.
MTL::BlendOperation ToMetalBlendOperation(xenos::BlendOp operation);

struct MetalBlendState {
  bool enabled = false;
  MTL::BlendFactor source_rgb = MTL::BlendFactorOne;
  MTL::BlendFactor destination_rgb = MTL::BlendFactorZero;
  MTL::BlendOperation rgb_operation = MTL::BlendOperationAdd;
  MTL::BlendFactor source_alpha = MTL::BlendFactorOne;
  MTL::BlendFactor destination_alpha = MTL::BlendFactorZero;
  MTL::BlendOperation alpha_operation = MTL::BlendOperationAdd;
};

// The mapped blend of one RB_BLENDCONTROL word. Blending is off exactly when both halves come out
// as one * source + zero * destination and neither guest operation is one of the defined non-add
// ones (1 to 4), since that is the identity that Metal's fixed function gives without blending.
MetalBlendState MetalBlendStateFor(reg::RB_BLENDCONTROL blend_control);

// The Metal write mask of a colour attachment from the guest's 4 bits (bit 0 red, 1 green,
// 2 blue, 3 alpha).
MTL::ColorWriteMask ToMetalColorWriteMask(uint32_t guest_write_mask);

// Sets one colour attachment of a pipeline descriptor: its format, write mask and blending. No
// format, or no written component, leaves blending off.
void SetUpColorAttachment(MTL::RenderPipelineColorAttachmentDescriptor* attachment, MTL::PixelFormat format,
                          uint32_t guest_write_mask, reg::RB_BLENDCONTROL blend_control);

// What a pipeline's colour attachments take from the registers: the normalized colour mask of the
// targets the pixel shader writes (0 when it writes none), alpha to mask, and RB_BLENDCONTROL of
// attachments 0 to 3.
struct PipelineColorOutput {
  uint32_t color_mask = 0;
  bool alpha_to_mask = false;
  uint32_t blend_control[4] = {};
};
PipelineColorOutput ReadPipelineColorOutput(const RegisterFile& regs, uint32_t written_targets);

}  // namespace orvix::graphics::metal
