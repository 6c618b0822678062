// Guest blend controls to Metal attachment state: every guest factor and operation maps as the
// tables say, blending stays off exactly for the identity, and an attachment with no format or no
// written component never blends.
#include "orvix/graphics/metal/metal_blend_tables.h"

#include <gtest/gtest.h>

#include "Metal/Metal.hpp"

namespace orvix::graphics::metal {
namespace {

using xenos::BlendFactor;
using xenos::BlendOp;

// One row of the factor table: the guest's five-bit factor number, and the Metal factor expected
// when it stands in the colour half and in the alpha half. The two differ for the colour factors:
// 4 is the source colour in the colour half but the source alpha in the alpha half.
struct FactorCase {
  uint32_t guest;
  MTL::BlendFactor rgb;
  MTL::BlendFactor alpha;
};

TEST(MetalBlendTablesTest, EveryGuestFactorMapsToItsColourAndAlphaMeaning) {
  const FactorCase defined[] = {
      {0, MTL::BlendFactorZero, MTL::BlendFactorZero},
      {1, MTL::BlendFactorOne, MTL::BlendFactorOne},
      {4, MTL::BlendFactorSourceColor, MTL::BlendFactorSourceAlpha},
      {5, MTL::BlendFactorOneMinusSourceColor, MTL::BlendFactorOneMinusSourceAlpha},
      {6, MTL::BlendFactorSourceAlpha, MTL::BlendFactorSourceAlpha},
      {7, MTL::BlendFactorOneMinusSourceAlpha, MTL::BlendFactorOneMinusSourceAlpha},
      {8, MTL::BlendFactorDestinationColor, MTL::BlendFactorDestinationAlpha},
      {9, MTL::BlendFactorOneMinusDestinationColor, MTL::BlendFactorOneMinusDestinationAlpha},
      {10, MTL::BlendFactorDestinationAlpha, MTL::BlendFactorDestinationAlpha},
      {11, MTL::BlendFactorOneMinusDestinationAlpha, MTL::BlendFactorOneMinusDestinationAlpha},
      {12, MTL::BlendFactorBlendColor, MTL::BlendFactorBlendAlpha},
      {13, MTL::BlendFactorOneMinusBlendColor, MTL::BlendFactorOneMinusBlendAlpha},
      {14, MTL::BlendFactorBlendAlpha, MTL::BlendFactorBlendAlpha},
      {15, MTL::BlendFactorOneMinusBlendAlpha, MTL::BlendFactorOneMinusBlendAlpha},
      {16, MTL::BlendFactorSourceAlphaSaturated, MTL::BlendFactorSourceAlphaSaturated},
  };
  // Thirty-two values cover the whole five-bit field. Numbers without a row in the table (2, 3 and
  // 17 to 31) keep the zero expected below, so a factor added to the mapping needs a row here too.
  for (uint32_t guest = 0; guest < 32; ++guest) {
    SCOPED_TRACE(guest);
    FactorCase expected{guest, MTL::BlendFactorZero, MTL::BlendFactorZero};  // no guest factor
    for (const FactorCase& c : defined) {
      if (c.guest == guest) expected = c;
    }
    EXPECT_EQ(ToMetalBlendFactorRgb(BlendFactor(guest)), expected.rgb);
    EXPECT_EQ(ToMetalBlendFactorAlpha(BlendFactor(guest)), expected.alpha);
  }
}

TEST(MetalBlendTablesTest, GuestOperationsMapAndTheUndefinedOnesAdd) {
  // Indexed by the guest's three-bit operation. Metal numbers its operations differently from the
  // guest: reverse subtract is 4 here but 2 in Metal, so a plain cast would fail on entries 2 to
  // 4.
  const MTL::BlendOperation expected[8] = {
      MTL::BlendOperationAdd,
      MTL::BlendOperationSubtract,
      MTL::BlendOperationMin,
      MTL::BlendOperationMax,
      MTL::BlendOperationReverseSubtract,
      MTL::BlendOperationAdd,
      MTL::BlendOperationAdd,
      MTL::BlendOperationAdd,
  };
  for (uint32_t guest = 0; guest < 8; ++guest) {
    SCOPED_TRACE(guest);
    EXPECT_EQ(ToMetalBlendOperation(BlendOp(guest)), expected[guest]);
  }
}

struct BlendCase {
  const char* name;
  // From the low bits up: colour source factor in bits 0 to 4, colour operation in 5 to 7, colour
  // destination factor in 8 to 12, and the same three for alpha from bit 16. So 0x00010706 reads
  // as colour source 6, operation 0, destination 7, and alpha source 1, operation 0, destination
  // 0.
  uint32_t blend_control;
  bool enabled;
  MTL::BlendFactor source_rgb, destination_rgb;
  MTL::BlendOperation rgb_operation;
  MTL::BlendFactor source_alpha, destination_alpha;
  MTL::BlendOperation alpha_operation;
};

// The identity is judged on the mapped state, not on the raw bits. 0x00A100A1 holds operation 5 in
// both halves, which maps to add, and 0x11011101 holds destination 17, which maps to zero; both
// come out as one, add, zero and leave blending off. All zero bits are no identity, because they
// multiply the source by zero. One half that differs is enough to turn blending on for both.
TEST(MetalBlendTablesTest, BlendingIsOffExactlyForTheIdentity) {
  constexpr auto kOne = MTL::BlendFactorOne, kZero = MTL::BlendFactorZero;
  constexpr auto kAdd = MTL::BlendOperationAdd;
  const BlendCase cases[] = {
      {"one add zero in both halves", 0x00010001, false, kOne, kZero, kAdd, kOne, kZero, kAdd},
      {"source alpha over", 0x00010706, true, MTL::BlendFactorSourceAlpha, MTL::BlendFactorOneMinusSourceAlpha, kAdd,
       kOne, kZero, kAdd},
      {"colour subtract with identity factors", 0x00010021, true, kOne, kZero, MTL::BlendOperationSubtract, kOne, kZero,
       kAdd},
      {"alpha reverse subtract with identity factors", 0x00810001, true, kOne, kZero, kAdd, kOne, kZero,
       MTL::BlendOperationReverseSubtract},
      {"colour minimum with identity factors", 0x00010041, true, kOne, kZero, MTL::BlendOperationMin, kOne, kZero,
       kAdd},
      {"undefined operation 5 adds like the identity", 0x00A100A1, false, kOne, kZero, kAdd, kOne, kZero, kAdd},
      {"undefined destination factor 17 is zero", 0x11011101, false, kOne, kZero, kAdd, kOne, kZero, kAdd},
      {"undefined source factor 2 is zero", 0x00010002, true, kZero, kZero, kAdd, kOne, kZero, kAdd},
      {"only the alpha half blends", 0x07060001, true, kOne, kZero, kAdd, MTL::BlendFactorSourceAlpha,
       MTL::BlendFactorOneMinusSourceAlpha, kAdd},
      {"all zero", 0x00000000, true, kZero, kZero, kAdd, kZero, kZero, kAdd},
  };
  for (const BlendCase& c : cases) {
    SCOPED_TRACE(c.name);
    const MetalBlendState state = MetalBlendStateFor(reg::RB_BLENDCONTROL{.value = c.blend_control});
    EXPECT_EQ(state.enabled, c.enabled);
    // The factors and operations are checked for disabled states too, so they must be filled in
    // whether or not blending is on.
    EXPECT_EQ(state.source_rgb, c.source_rgb);
    EXPECT_EQ(state.destination_rgb, c.destination_rgb);
    EXPECT_EQ(state.rgb_operation, c.rgb_operation);
    EXPECT_EQ(state.source_alpha, c.source_alpha);
    EXPECT_EQ(state.destination_alpha, c.destination_alpha);
    EXPECT_EQ(state.alpha_operation, c.alpha_operation);
  }
}

struct AttachmentCase {
  const char* name;
  MTL::PixelFormat format;
  // Bit 0 is red, 1 green, 2 blue and 3 alpha. Metal's mask runs the other way, with red as the
  // highest bit, so 0x5 passed on unchanged would write green and alpha. The 0x5 and 0xA rows
  // catch that; 0xF reads the same both ways and could not.
  uint32_t guest_write_mask;
  MTL::ColorWriteMask write_mask;
  bool blending;
};

TEST(MetalBlendTablesTest, AnAttachmentWithoutFormatOrWrittenComponentsNeverBlends) {
  // A control that does blend, so that where blending is off, only the format or the write mask
  // can be the cause.
  constexpr uint32_t kSourceAlphaOver = 0x00010706;
  const AttachmentCase cases[] = {
      {"no format", MTL::PixelFormatInvalid, 0xF, MTL::ColorWriteMaskNone, false},
      {"nothing written", MTL::PixelFormatRGBA8Unorm, 0x0, MTL::ColorWriteMaskNone, false},
      {"red and blue", MTL::PixelFormatRGBA8Unorm, 0x5, MTL::ColorWriteMaskRed | MTL::ColorWriteMaskBlue, true},
      {"green and alpha", MTL::PixelFormatRGBA8Unorm, 0xA, MTL::ColorWriteMaskGreen | MTL::ColorWriteMaskAlpha, true},
      {"everything", MTL::PixelFormatRGBA8Unorm, 0xF, MTL::ColorWriteMaskAll, true},
  };
  for (const AttachmentCase& c : cases) {
    SCOPED_TRACE(c.name);
    MTL::RenderPipelineDescriptor* descriptor = MTL::RenderPipelineDescriptor::alloc()->init();
    MTL::RenderPipelineColorAttachmentDescriptor* attachment = descriptor->colorAttachments()->object(0);
    SetUpColorAttachment(attachment, c.format, c.guest_write_mask, reg::RB_BLENDCONTROL{.value = kSourceAlphaOver});
    EXPECT_EQ(attachment->pixelFormat(), c.format);
    EXPECT_EQ(attachment->writeMask(), c.write_mask);
    EXPECT_EQ(attachment->isBlendingEnabled(), c.blending);
    if (c.blending) {
      EXPECT_EQ(attachment->sourceRGBBlendFactor(), MTL::BlendFactorSourceAlpha);
      EXPECT_EQ(attachment->destinationRGBBlendFactor(), MTL::BlendFactorOneMinusSourceAlpha);
      EXPECT_EQ(attachment->sourceAlphaBlendFactor(), MTL::BlendFactorOne);
      EXPECT_EQ(attachment->destinationAlphaBlendFactor(), MTL::BlendFactorZero);
    }
    // The descriptor came from alloc and init, so this function owns it, while the attachment
    // belongs to the descriptor and is not released. The checks above are EXPECTs, which do not
    // return early, so this line is reached even when one fails.
    descriptor->release();
  }
}

}  // namespace
}  // namespace orvix::graphics::metal
