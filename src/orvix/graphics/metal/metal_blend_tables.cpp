/*
 * Maps guest blend registers to Metal colour-attachment state in two layers. Tables built at
 * compile time translate single factors and operations, and MetalBlendStateFor combines those
 * lookups into one blend state. SetUpColorAttachment writes that state to a pipeline descriptor,
 * looking at the blend word only once the format and write mask show that something is drawn.
 * ReadPipelineColorOutput is the register side and collects the raw mask and blend words. The file
 * keeps no mutable state, so equal inputs give equal attachments.
 */
#include "orvix/graphics/metal/metal_blend_tables.h"

#include <array>

#include "orvix/graphics/util/draw.h"

namespace orvix::graphics::metal {
namespace {

using xenos::BlendFactor;

// The tables span guest numbers 0 to 31, and lookups reduce their index modulo this size, so an
// odd register value cannot read past the end.
constexpr size_t kGuestBlendFactorCount = 32;

// Rows are keyed by the guest value they carry, not by position, so gaps in the guest numbering
// need no placeholder rows.
struct FactorPair {
  BlendFactor guest;
  MTL::BlendFactor rgb;
  MTL::BlendFactor alpha;
};

// The colour and alpha meanings of each guest factor; a colour factor read in the alpha channel
// is its alpha counterpart.
constexpr FactorPair kFactorPairs[] = {
    {BlendFactor::kZero, MTL::BlendFactorZero, MTL::BlendFactorZero},
    {BlendFactor::kOne, MTL::BlendFactorOne, MTL::BlendFactorOne},
    {BlendFactor::kSrcColor, MTL::BlendFactorSourceColor, MTL::BlendFactorSourceAlpha},
    {BlendFactor::kOneMinusSrcColor, MTL::BlendFactorOneMinusSourceColor, MTL::BlendFactorOneMinusSourceAlpha},
    {BlendFactor::kSrcAlpha, MTL::BlendFactorSourceAlpha, MTL::BlendFactorSourceAlpha},
    {BlendFactor::kOneMinusSrcAlpha, MTL::BlendFactorOneMinusSourceAlpha, MTL::BlendFactorOneMinusSourceAlpha},
    {BlendFactor::kDestColor, MTL::BlendFactorDestinationColor, MTL::BlendFactorDestinationAlpha},
    {BlendFactor::kOneMinusDestColor, MTL::BlendFactorOneMinusDestinationColor,
     MTL::BlendFactorOneMinusDestinationAlpha},
    {BlendFactor::kDestAlpha, MTL::BlendFactorDestinationAlpha, MTL::BlendFactorDestinationAlpha},
    {BlendFactor::kOneMinusDestAlpha, MTL::BlendFactorOneMinusDestinationAlpha,
     MTL::BlendFactorOneMinusDestinationAlpha},
    {BlendFactor::kConstantColor, MTL::BlendFactorBlendColor, MTL::BlendFactorBlendAlpha},
    {BlendFactor::kOneMinusConstantColor, MTL::BlendFactorOneMinusBlendColor, MTL::BlendFactorOneMinusBlendAlpha},
    {BlendFactor::kConstantAlpha, MTL::BlendFactorBlendAlpha, MTL::BlendFactorBlendAlpha},
    {BlendFactor::kOneMinusConstantAlpha, MTL::BlendFactorOneMinusBlendAlpha, MTL::BlendFactorOneMinusBlendAlpha},
    {BlendFactor::kSrcAlphaSaturate, MTL::BlendFactorSourceAlphaSaturated, MTL::BlendFactorSourceAlphaSaturated},
};

struct FactorTables {
  std::array<MTL::BlendFactor, kGuestBlendFactorCount> rgb{};
  std::array<MTL::BlendFactor, kGuestBlendFactorCount> alpha{};
};

constexpr FactorTables MakeFactorTables() {
  FactorTables tables;
  // The fill has to precede the loop: rows overwrite just the numbers they name, and numbers
  // without a row, such as 2 and 3, keep the zero factor.
  tables.rgb.fill(MTL::BlendFactorZero);
  tables.alpha.fill(MTL::BlendFactorZero);
  for (const FactorPair& pair : kFactorPairs) {
    // This runs during constant evaluation, so a row whose guest number is 32 or more fails to
    // compile instead of writing out of bounds.
    tables.rgb[size_t(pair.guest)] = pair.rgb;
    tables.alpha[size_t(pair.guest)] = pair.alpha;
  }
  return tables;
}

constexpr FactorTables kFactorTables = MakeFactorTables();

// The position is the guest operation number: 1 is subtract, 4 is reverse subtract, and the last
// three entries fill 5 to 7. Reordering the rows changes the mapping.
constexpr MTL::BlendOperation kOperations[8] = {
    MTL::BlendOperationAdd,
    MTL::BlendOperationSubtract,
    MTL::BlendOperationMin,
    MTL::BlendOperationMax,
    MTL::BlendOperationReverseSubtract,
    MTL::BlendOperationAdd,
    MTL::BlendOperationAdd,
    MTL::BlendOperationAdd,
};

// A guest operation that differs from add changes the result even with one and zero factors.
bool IsNonAddOperation(xenos::BlendOp operation) {
  // The range test relies on kSubtract to kRevSubtract being contiguous. Raw values 5 to 7 fall
  // outside it and count as add, in agreement with kOperations.
  return uint32_t(operation) >= uint32_t(xenos::BlendOp::kSubtract) &&
         uint32_t(operation) <= uint32_t(xenos::BlendOp::kRevSubtract);
}

// Guest bit i of the write mask and the Metal component it names.
constexpr MTL::ColorWriteMask kWriteMaskComponents[4] = {MTL::ColorWriteMaskRed, MTL::ColorWriteMaskGreen,
                                                         MTL::ColorWriteMaskBlue, MTL::ColorWriteMaskAlpha};

}  // namespace

MTL::BlendFactor ToMetalBlendFactorRgb(xenos::BlendFactor factor) {
  return kFactorTables.rgb[uint32_t(factor) % kGuestBlendFactorCount];
}

// Differs from the RGB lookup for colour factors: kSrcColor gives SourceColor there and
// SourceAlpha here.
MTL::BlendFactor ToMetalBlendFactorAlpha(xenos::BlendFactor factor) {
  return kFactorTables.alpha[uint32_t(factor) % kGuestBlendFactorCount];
}

MTL::BlendOperation ToMetalBlendOperation(xenos::BlendOp operation) {
  return kOperations[uint32_t(operation) % std::size(kOperations)];
}

MetalBlendState MetalBlendStateFor(reg::RB_BLENDCONTROL blend_control) {
  MetalBlendState state;
  state.source_rgb = ToMetalBlendFactorRgb(blend_control.color_srcblend);
  state.destination_rgb = ToMetalBlendFactorRgb(blend_control.color_destblend);
  state.rgb_operation = ToMetalBlendOperation(blend_control.color_comb_fcn);
  state.source_alpha = ToMetalBlendFactorAlpha(blend_control.alpha_srcblend);
  state.destination_alpha = ToMetalBlendFactorAlpha(blend_control.alpha_destblend);
  state.alpha_operation = ToMetalBlendOperation(blend_control.alpha_comb_fcn);
  // The factors are compared after mapping, so a destination factor of 2, which maps to zero,
  // still counts as identity. The operations need their own test because max with factors one and
  // zero yields max(source, destination), not the source.
  const bool identity = state.source_rgb == MTL::BlendFactorOne && state.destination_rgb == MTL::BlendFactorZero &&
                        state.source_alpha == MTL::BlendFactorOne && state.destination_alpha == MTL::BlendFactorZero &&
                        !IsNonAddOperation(blend_control.color_comb_fcn) &&
                        !IsNonAddOperation(blend_control.alpha_comb_fcn);
  state.enabled = !identity;
  return state;
}

MTL::ColorWriteMask ToMetalColorWriteMask(uint32_t guest_write_mask) {
  MTL::ColorWriteMask mask = MTL::ColorWriteMaskNone;
  // The bits are translated one by one because Metal orders its mask the other way round, with red
  // highest. Guest 0b1001 becomes red plus alpha. Bits above 3 are ignored, so a packed mask must
  // be shifted down to its attachment first.
  for (uint32_t i = 0; i < std::size(kWriteMaskComponents); ++i) {
    if (guest_write_mask & (1u << i)) mask |= kWriteMaskComponents[i];
  }
  return mask;
}

void SetUpColorAttachment(MTL::RenderPipelineColorAttachmentDescriptor* attachment, MTL::PixelFormat format,
                          uint32_t guest_write_mask, reg::RB_BLENDCONTROL blend_control) {
  attachment->setPixelFormat(format);
  // Switched off up front, so each early return below leaves blending disabled even on a
  // descriptor that was used before.
  attachment->setBlendingEnabled(false);
  if (format == MTL::PixelFormatInvalid) {
    attachment->setWriteMask(MTL::ColorWriteMaskNone);
    return;
  }
  const MTL::ColorWriteMask write_mask = ToMetalColorWriteMask(guest_write_mask);
  attachment->setWriteMask(write_mask);
  if (write_mask == MTL::ColorWriteMaskNone) return;
  const MetalBlendState blend = MetalBlendStateFor(blend_control);
  // For the identity the factors and operations keep what the descriptor had, which Metal ignores
  // while blending is disabled.
  if (!blend.enabled) return;
  attachment->setBlendingEnabled(true);
  attachment->setSourceRGBBlendFactor(blend.source_rgb);
  attachment->setDestinationRGBBlendFactor(blend.destination_rgb);
  attachment->setRgbBlendOperation(blend.rgb_operation);
  attachment->setSourceAlphaBlendFactor(blend.source_alpha);
  attachment->setDestinationAlphaBlendFactor(blend.destination_alpha);
  attachment->setAlphaBlendOperation(blend.alpha_operation);
}

PipelineColorOutput ReadPipelineColorOutput(const RegisterFile& regs, uint32_t written_targets) {
  PipelineColorOutput output;
  output.color_mask = written_targets ? draw_util::GetNormalizedColorMask(regs, written_targets) : 0;
  output.alpha_to_mask = regs.Get<reg::RB_COLORCONTROL>().alpha_to_mask_enable;
  // The four words are read whether or not their target is in color_mask, so a word of an
  // unwritten target may hold leftover state.
  for (uint32_t i = 0; i < 4; ++i) output.blend_control[i] = regs.Read(reg::RB_BLENDCONTROL::kRegisterIndices[i]);
  return output;
}

}  // namespace orvix::graphics::metal
