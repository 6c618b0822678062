// The gamma and paint passes as the device runs them, row by row on its threads, against the
// per-texel functions they implement, byte for byte: random pictures, formats, odd sizes and
// sampler states.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "orvix/ui/metal/presenter_shaders.h"
#include "tests/orvix/ui/metal/presenter_fixture.h"

namespace orvix::ui::metal::test {
namespace {

using orvix::metal::ReadTexel;
using orvix::metal::TextureImage;
using orvix::metal::WriteTexel;

struct FormatCase {
  MTL::PixelFormat format;
  uint32_t bytes;
};
constexpr FormatCase kSources[] = {{MTL::PixelFormatRGBA8Unorm, 4},      {MTL::PixelFormatBGRA8Unorm, 4},
                                   {MTL::PixelFormatRGB10A2Unorm, 4},    {MTL::PixelFormatRGBA16Float, 8},
                                   {MTL::PixelFormatRGBA8Unorm_sRGB, 4}, {MTL::PixelFormatRG16Unorm, 4}};
constexpr FormatCase kTargets[] = {{MTL::PixelFormatBGRA8Unorm, 4},
                                   {MTL::PixelFormatRGB10A2Unorm, 4},
                                   {MTL::PixelFormatRGBA8Unorm, 4},
                                   {MTL::PixelFormatRGBA16Float, 8},
                                   {MTL::PixelFormatBGRA8Unorm_sRGB, 4}};
struct Size {
  uint32_t width, height;
};
// 1x1, odd, single rows and columns, and more rows than the row threads' blocks divide evenly.
constexpr Size kSizes[] = {{1, 1}, {7, 5}, {1, 9}, {13, 1}, {37, 71}, {64, 33}};

uint32_t Below(std::mt19937& random, uint32_t bound) { return uint32_t(random() % bound); }

class MetalPassRowsTest : public PresenterTest {
 protected:
  Ref<MTL::Function> FunctionOf(const EmbeddedShader& shader, const char* entry = kShaderEntryName) {
    NS::Error* error = nullptr;
    auto library = Ref<MTL::Library>::Adopt(
        device()->newLibrary(NS::String::string(shader.text, NS::UTF8StringEncoding), nullptr, &error));
    EXPECT_TRUE(library);
    return Ref<MTL::Function>::Adopt(library->newFunction(NS::String::string(entry, NS::UTF8StringEncoding)));
  }
  Ref<MTL::Texture> RandomTexture(std::mt19937& random, const FormatCase& format, Size size) {
    MTL::TextureDescriptor* descriptor =
        MTL::TextureDescriptor::texture2DDescriptor(format.format, size.width, size.height, false);
    descriptor->setStorageMode(MTL::StorageModeShared);
    descriptor->setUsage(MTL::TextureUsageShaderRead | MTL::TextureUsageShaderWrite | MTL::TextureUsageRenderTarget);
    auto texture = Ref<MTL::Texture>::Adopt(device()->newTexture(descriptor));
    std::vector<uint8_t> bytes(size_t(size.width) * size.height * format.bytes);
    for (uint8_t& b : bytes) b = uint8_t(random());
    if (format.format == MTL::PixelFormatRGBA16Float) {
      // Halves in -0.25..1.25, so that the picture has no NaNs whose payload the ALU picks.
      for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const uint16_t half = uint16_t(0x3400 + Below(random, 0x0A00)) | (Below(random, 8) == 0 ? 0x8000 : 0);
        std::memcpy(&bytes[i], &half, 2);
      }
    }
    texture->replaceRegion(MTL::Region::Make2D(0, 0, size.width, size.height), 0, bytes.data(),
                           size.width * format.bytes);
    return texture;
  }
  static std::vector<std::byte> BytesOf(const MTL::Texture* texture) {
    const orvix::metal::TexelImage image = TextureImage(texture);
    return {image.data, image.data + image.bytes_per_row * image.height};
  }
  // One gamma pass over threads threads, and the pass written texel by texel into expected.
  void RunGammaPass(const MTL::ComputePipelineState* pipeline, const ApplyGammaConstants& region, MTL::Size threads,
                    MTL::Texture* ramp, MTL::Texture* source, MTL::Texture* dest) {
    MTL::CommandBuffer* command_buffer = queue()->commandBuffer();
    MTL::ComputeCommandEncoder* encoder = command_buffer->computeCommandEncoder();
    encoder->setComputePipelineState(pipeline);
    encoder->setBytes(&region, sizeof(region), 0);
    encoder->setTexture(ramp, 0);
    encoder->setTexture(source, 1);
    encoder->setTexture(dest, 2);
    encoder->dispatchThreads(threads, MTL::Size{8, 8, 1});
    encoder->endEncoding();
    command_buffer->commit();
    command_buffer->waitUntilCompleted();
  }
  static void WriteExpectedGamma(bool pwl, const ApplyGammaConstants& region, const MTL::Texture* ramp,
                                 const MTL::Texture* source, const MTL::Texture* expected) {
    const orvix::metal::TexelImage ramp_image = TextureImage(ramp);
    for (uint32_t y = 0; y < region.height; ++y) {
      for (uint32_t x = 0; x < region.width; ++x) {
        const Float4 texel = ReadTexel(TextureImage(source), x, y);
        WriteTexel(TextureImage(expected), x, y,
                   GammaOutputTexel(pwl ? ApplyGammaPwl(ramp_image, texel) : ApplyGammaTable(ramp_image, texel),
                                    region.flags));
      }
    }
  }
};

TEST_F(MetalPassRowsTest, GammaKernelsMatchThePerTexelRamps) {
  std::mt19937 random(67);
  const EmbeddedShader* kernels[] = {&ApplyGammaTableShader(), &ApplyGammaPwlShader()};
  for (const EmbeddedShader* kernel : kernels) {
    const bool pwl = kernel == &ApplyGammaPwlShader();
    Ref<MTL::Function> function = FunctionOf(*kernel);
    NS::Error* error = nullptr;
    auto pipeline = Ref<MTL::ComputePipelineState>::Adopt(device()->newComputePipelineState(function.get(), &error));
    ASSERT_TRUE(pipeline);
    // A random ramp: a table of 10-bit entries, or PWL bases and deltas.
    const Ref<MTL::Texture> ramp =
        RandomTexture(random, pwl ? FormatCase{MTL::PixelFormatRG16Uint, 4} : FormatCase{MTL::PixelFormatRGB10A2Unorm, 4},
                      Size{pwl ? 384u : 256u, 1});
    for (const FormatCase& source_format : kSources) {
      for (const FormatCase& dest_format : kTargets) {
       for (const bool past_source : {false, true}) {
        const Size size = kSizes[Below(random, uint32_t(std::size(kSizes)))];
        SCOPED_TRACE(testing::Message() << kernel->name << " from " << uint32_t(source_format.format) << " to "
                                        << uint32_t(dest_format.format) << " " << size.width << "x" << size.height);
        Ref<MTL::Texture> source = RandomTexture(random, source_format, size);
        // The presenter reads the guest output through a view whose alpha is one, or whose red and
        // blue are exchanged; views that pick colours anew, and views that read a constant into a
        // colour (which the per-texel way takes).
        const MTL::TextureSwizzleChannels views[] = {
            {MTL::TextureSwizzleRed, MTL::TextureSwizzleGreen, MTL::TextureSwizzleBlue, MTL::TextureSwizzleOne},
            {MTL::TextureSwizzleBlue, MTL::TextureSwizzleGreen, MTL::TextureSwizzleRed, MTL::TextureSwizzleAlpha},
            {MTL::TextureSwizzleGreen, MTL::TextureSwizzleGreen, MTL::TextureSwizzleRed, MTL::TextureSwizzleZero},
            {MTL::TextureSwizzleRed, MTL::TextureSwizzleZero, MTL::TextureSwizzleAlpha, MTL::TextureSwizzleAlpha}};
        if (Below(random, 3) != 0) {
          source = Ref<MTL::Texture>::Adopt(source->newTextureView(
              source_format.format, MTL::TextureType2D, NS::Range::Make(0, 1), NS::Range::Make(0, 1),
              views[Below(random, uint32_t(std::size(views)))]));
          ASSERT_TRUE(source);
        }
        // The region lies inside both pictures, or passes the source (which then reads zeros) and
        // falls short of the dest.
        const Size dest_size{size.width + Below(random, 3), size.height + Below(random, 3)};
        ApplyGammaConstants region =
            past_source ? ApplyGammaConstants{size.width + 1 + Below(random, 2), dest_size.height - Below(random, 2)}
                        : ApplyGammaConstants{size.width - Below(random, std::min(size.width, 2u)), size.height};
        // Now and then the red-blue exchange that no view could make.
        region.flags = Below(random, 4) == 0 ? uint32_t{kCopyFlagSwapRB} : 0;
        const Ref<MTL::Texture> dest = RandomTexture(random, dest_format, dest_size);
        const Ref<MTL::Texture> expected = RandomTexture(random, dest_format, dest_size);
        std::memcpy(TextureImage(expected.get()).data, TextureImage(dest.get()).data, BytesOf(dest.get()).size());

        RunGammaPass(pipeline.get(), region, MTL::Size{region.width + 5, region.height + 1, 1}, ramp.get(),
                     source.get(), dest.get());
        WriteExpectedGamma(pwl, region, ramp.get(), source.get(), expected.get());
        ASSERT_EQ(BytesOf(dest.get()), BytesOf(expected.get()));
       }
      }
    }
  }
}

// The passes of frame after frame take the same textures while the ramp and the exchange change
// between them: each pass gives the bytes of the ramp and flags it runs with.
TEST_F(MetalPassRowsTest, EachGammaPassTakesTheRampAndFlagsItRunsWith) {
  std::mt19937 random(144);
  for (const bool pwl : {false, true}) {
    Ref<MTL::Function> function = FunctionOf(pwl ? ApplyGammaPwlShader() : ApplyGammaTableShader());
    NS::Error* error = nullptr;
    auto pipeline = Ref<MTL::ComputePipelineState>::Adopt(device()->newComputePipelineState(function.get(), &error));
    ASSERT_TRUE(pipeline);
    const FormatCase ramp_format =
        pwl ? FormatCase{MTL::PixelFormatRG16Uint, 4} : FormatCase{MTL::PixelFormatRGB10A2Unorm, 4};
    const Size ramp_size{pwl ? 384u : 256u, 1};
    const Ref<MTL::Texture> ramps[] = {RandomTexture(random, ramp_format, ramp_size),
                                       RandomTexture(random, ramp_format, ramp_size)};
    const Ref<MTL::Texture> ramp = RandomTexture(random, ramp_format, ramp_size);
    const Size size{37, 71};
    const Ref<MTL::Texture> source = RandomTexture(random, kSources[0], size);
    const Ref<MTL::Texture> dest = RandomTexture(random, kTargets[1], size);
    const Ref<MTL::Texture> expected = RandomTexture(random, kTargets[1], size);
    // The first ramp, the second, the first again, and the first with the exchange.
    const struct {
      uint32_t ramp, flags;
    } passes[] = {{0, 0}, {1, 0}, {0, 0}, {0, kCopyFlagSwapRB}};
    for (const auto& pass : passes) {
      SCOPED_TRACE(testing::Message() << (pwl ? "pwl" : "table") << " ramp " << pass.ramp << " flags " << pass.flags);
      const std::vector<std::byte> ramp_bytes = BytesOf(ramps[pass.ramp].get());
      ramp->replaceRegion(MTL::Region::Make2D(0, 0, ramp_size.width, 1), 0, ramp_bytes.data(), ramp_size.width * 4);
      const ApplyGammaConstants region{size.width, size.height, pass.flags};
      RunGammaPass(pipeline.get(), region, MTL::Size{size.width, size.height, 1}, ramp.get(), source.get(),
                   dest.get());
      WriteExpectedGamma(pwl, region, ramp.get(), source.get(), expected.get());
      ASSERT_EQ(BytesOf(dest.get()), BytesOf(expected.get()));
    }
  }
}

// One paint of a source into a target, its rectangle and scissor given.
struct PaintCase {
  bool dither;
  FormatCase source_format, target_format;
  Size source_size, target_size;
  int32_t rect_x, rect_y;
  uint32_t rect_width, rect_height;
  MTL::ScissorRect scissor;
  MTL::SamplerMinMagFilter filter;
  MTL::SamplerAddressMode s_mode, t_mode;
  bool swapped_view = false;  // the source read through the presenter's red-blue view
};

class MetalPaintRowsTest : public MetalPassRowsTest {
 protected:
  void SetUp() override {
    MetalPassRowsTest::SetUp();
    vertex_ = FunctionOf(GuestOutputVertexShader());
    fragments_[0] = FunctionOf(GuestOutputBilinearShader());
    fragments_[1] = FunctionOf(GuestOutputBilinearDitherShader());
  }

  // The paint's bytes against each covered pixel's colour written one at a time; from a random
  // source unless one is given.
  void PaintMatchesPerPixelColour(std::mt19937& random, const PaintCase& c, Ref<MTL::Texture> source = {}) {
    SCOPED_TRACE(testing::Message() << "dither " << c.dither << " source " << uint32_t(c.source_format.format) << " "
                                    << c.source_size.width << "x" << c.source_size.height << " target "
                                    << uint32_t(c.target_format.format) << " " << c.target_size.width << "x"
                                    << c.target_size.height << " rect " << c.rect_x << "," << c.rect_y << " "
                                    << c.rect_width << "x" << c.rect_height << " filter " << uint32_t(c.filter)
                                    << " modes " << uint32_t(c.s_mode) << "," << uint32_t(c.t_mode) << " swapped "
                                    << c.swapped_view);
    MTL::SamplerDescriptor* sampler_descriptor = MTL::SamplerDescriptor::alloc()->init();
    sampler_descriptor->setMinFilter(c.filter);
    sampler_descriptor->setMagFilter(c.filter);
    sampler_descriptor->setSAddressMode(c.s_mode);
    sampler_descriptor->setTAddressMode(c.t_mode);
    sampler_descriptor->setBorderColor(MTL::SamplerBorderColorOpaqueWhite);
    auto sampler = Ref<MTL::SamplerState>::Adopt(device()->newSamplerState(sampler_descriptor));

    MTL::RenderPipelineDescriptor* descriptor = MTL::RenderPipelineDescriptor::alloc()->init();
    descriptor->setVertexFunction(vertex_.get());
    descriptor->setFragmentFunction(fragments_[c.dither].get());
    descriptor->colorAttachments()->object(0)->setPixelFormat(c.target_format.format);
    NS::Error* error = nullptr;
    auto pipeline = Ref<MTL::RenderPipelineState>::Adopt(device()->newRenderPipelineState(descriptor, &error));
    descriptor->release();
    ASSERT_TRUE(pipeline);

    if (!source) source = RandomTexture(random, c.source_format, c.source_size);
    if (c.swapped_view) {
      source = Ref<MTL::Texture>::Adopt(source->newTextureView(
          c.source_format.format, MTL::TextureType2D, NS::Range::Make(0, 1), NS::Range::Make(0, 1),
          {MTL::TextureSwizzleBlue, MTL::TextureSwizzleGreen, MTL::TextureSwizzleRed, MTL::TextureSwizzleOne}));
      ASSERT_TRUE(source);
    }
    const Ref<MTL::Texture> target = RandomTexture(random, c.target_format, c.target_size);
    std::vector<std::byte> expected = BytesOf(target.get());
    const GuestOutputPaintConstants constants = MakeGuestOutputPaintConstants(
        c.target_size.width, c.target_size.height, c.rect_x, c.rect_y, c.rect_width, c.rect_height);

    MTL::RenderPassDescriptor* pass = MTL::RenderPassDescriptor::renderPassDescriptor();
    pass->colorAttachments()->object(0)->setTexture(target.get());
    pass->colorAttachments()->object(0)->setLoadAction(MTL::LoadActionLoad);
    MTL::CommandBuffer* command_buffer = queue()->commandBuffer();
    MTL::RenderCommandEncoder* encoder = command_buffer->renderCommandEncoder(pass);
    encoder->setRenderPipelineState(pipeline.get());
    encoder->setScissorRect(c.scissor);
    encoder->setVertexBytes(&constants.vertex, sizeof(constants.vertex), 0);
    encoder->setFragmentBytes(&constants.fragment, sizeof(constants.fragment), 0);
    encoder->setFragmentTexture(source.get(), 0);
    encoder->setFragmentSamplerState(sampler.get(), 0);
    encoder->drawPrimitives(MTL::PrimitiveTypeTriangleStrip, NS::UInteger(0), NS::UInteger(4));
    encoder->endEncoding();
    command_buffer->commit();
    command_buffer->waitUntilCompleted();

    // The covered pixels are the rectangle's, within the target and the scissor.
    orvix::metal::TexelImage reference = TextureImage(target.get());
    reference.data = expected.data();
    const TexelImage source_image = TextureImage(source.get());
    const MTL::ScissorRect& scissor = c.scissor;
    for (int64_t y = 0; y < int64_t(c.target_size.height); ++y) {
      for (int64_t x = 0; x < int64_t(c.target_size.width); ++x) {
        const bool covered = x >= c.rect_x && x < c.rect_x + int64_t(c.rect_width) && y >= c.rect_y &&
                             y < c.rect_y + int64_t(c.rect_height) && x >= int64_t(scissor.x) &&
                             x < int64_t(scissor.x + scissor.width) && y >= int64_t(scissor.y) &&
                             y < int64_t(scissor.y + scissor.height);
        if (!covered) continue;
        WriteTexel(reference, uint32_t(x), uint32_t(y),
                   GuestOutputBilinearColor(source_image, *sampler_descriptor, constants.fragment, uint32_t(x),
                                            uint32_t(y), c.dither));
      }
    }
    sampler_descriptor->release();
    ASSERT_EQ(BytesOf(target.get()), expected);
  }

  Ref<MTL::Function> vertex_;
  Ref<MTL::Function> fragments_[2];
};

constexpr MTL::SamplerAddressMode kModes[] = {MTL::SamplerAddressModeClampToEdge, MTL::SamplerAddressModeRepeat,
                                              MTL::SamplerAddressModeMirrorRepeat,
                                              MTL::SamplerAddressModeClampToBorderColor};

TEST_F(MetalPaintRowsTest, PaintDrawsMatchThePerPixelColour) {
  std::mt19937 random(2026);
  for (const bool dither : {false, true}) {
    for (int trial = 0; trial < 24; ++trial) {
      PaintCase c{};
      c.dither = dither;
      c.source_format = kSources[Below(random, uint32_t(std::size(kSources)))];
      c.target_format = kTargets[Below(random, uint32_t(std::size(kTargets)))];
      c.source_size = kSizes[Below(random, uint32_t(std::size(kSizes)))];
      c.target_size = kSizes[Below(random, uint32_t(std::size(kSizes)))];
      // A rectangle that may scale either way and pass the target's edges; a scissor inside it.
      c.rect_x = int32_t(Below(random, 5)) - 2, c.rect_y = int32_t(Below(random, 5)) - 2;
      c.rect_width = 1 + Below(random, (c.target_size.width + 2));
      c.rect_height = 1 + Below(random, (c.target_size.height + 2));
      const uint32_t scissor_x = c.target_size.width > 1 ? Below(random, 2) : 0;
      const uint32_t scissor_y = c.target_size.height > 1 ? Below(random, 2) : 0;
      c.scissor = {scissor_x, scissor_y, c.target_size.width - scissor_x, c.target_size.height - scissor_y};
      c.filter = Below(random, 4) ? MTL::SamplerMinMagFilterLinear : MTL::SamplerMinMagFilterNearest;
      c.s_mode = kModes[Below(random, uint32_t(std::size(kModes)))];
      c.t_mode = kModes[Below(random, uint32_t(std::size(kModes)))];
      PaintMatchesPerPixelColour(random, c);
    }
  }
}

// The presenter's usual paints: a picture at its own size (most samples take one texel whole, some
// have a fraction from rounding) or at twice it, in sizes whose coordinates round either way,
// placed at the target's corner or off it, into every target format.
TEST_F(MetalPaintRowsTest, UnscaledAndDoubledPaintsMatchThePerPixelColour) {
  struct Shape {
    Size source;
    uint32_t scale;
    int32_t x, y;
  };
  const Shape shapes[] = {{{160, 9}, 1, 0, 0},  {{153, 7}, 1, 1, -1}, {{240, 5}, 1, 0, 0},
                          {{45, 27}, 1, -2, 0}, {{40, 9}, 2, 0, 0},    {{37, 5}, 2, 1, 1}};
  const FormatCase sources[] = {kSources[0], kSources[1], kSources[2], kSources[4]};
  std::mt19937 random(215);
  for (const Shape& shape : shapes) {
    for (const FormatCase& source : sources) {
      for (const FormatCase& target : kTargets) {
        PaintCase c{};
        c.source_format = source;
        c.target_format = target;
        c.source_size = shape.source;
        c.rect_x = shape.x, c.rect_y = shape.y;
        c.rect_width = shape.source.width * shape.scale;
        c.rect_height = shape.source.height * shape.scale;
        c.target_size = {c.rect_width + 1, c.rect_height + 1};
        c.scissor = {0, 0, c.target_size.width, c.target_size.height};
        c.filter = Below(random, 5) ? MTL::SamplerMinMagFilterLinear : MTL::SamplerMinMagFilterNearest;
        c.s_mode = kModes[Below(random, uint32_t(std::size(kModes)))];
        c.t_mode = kModes[Below(random, uint32_t(std::size(kModes)))];
        c.swapped_view = Below(random, 2) != 0;
        c.dither = Below(random, 6) == 0;
        PaintMatchesPerPixelColour(random, c);
      }
    }
  }
}

// At the presenter's own 1280x720 some columns' and rows' coordinates round off the texel centres:
// their samples are nearly one texel. From 10 bits to 8, texels just short of a rounding boundary
// next to texels that pull them over it, and just past one next to texels that pull them back, must
// still be written as their samples are.
TEST_F(MetalPaintRowsTest, SamplesNearlyOnATexelRoundAsTheSamplesDo) {
  // The 10-bit values whose 8-bit scaling lies closest below and above a half step.
  uint32_t below = 0, above = 0;
  double below_gap = 1.0, above_gap = 1.0;
  for (uint32_t k = 0; k < 1024; ++k) {
    const double fraction = std::fmod(k * 255.0 / 1023.0, 1.0);
    if (fraction < 0.5 && 0.5 - fraction < below_gap) below = k, below_gap = 0.5 - fraction;
    if (fraction > 0.5 && fraction - 0.5 < above_gap) above = k, above_gap = fraction - 0.5;
  }
  constexpr Size kPresenterSize{1280, 720};
  const FormatCase source_format{MTL::PixelFormatRGB10A2Unorm, 4};
  std::mt19937 random(1280);
  const Ref<MTL::Texture> source = RandomTexture(random, source_format, kPresenterSize);
  std::vector<uint32_t> words(size_t(kPresenterSize.width) * kPresenterSize.height);
  for (uint32_t y = 0; y < kPresenterSize.height; ++y) {
    for (uint32_t x = 0; x < kPresenterSize.width; ++x) {
      const bool pulled_up = (y / 2) % 2 == 0;
      const uint32_t value = (x + y) % 2 ? (pulled_up ? 1023 : 0) : (pulled_up ? below : above);
      words[size_t(y) * kPresenterSize.width + x] = value | value << 10 | value << 20 | Below(random, 4) << 30;
    }
  }
  source->replaceRegion(MTL::Region::Make2D(0, 0, kPresenterSize.width, kPresenterSize.height), 0, words.data(),
                        kPresenterSize.width * 4);
  for (const FormatCase& target : {kTargets[0], kTargets[2], kTargets[1]}) {
    PaintCase c{};
    c.source_format = source_format;
    c.target_format = target;
    c.source_size = c.target_size = kPresenterSize;
    c.rect_width = kPresenterSize.width;
    c.rect_height = kPresenterSize.height;
    c.scissor = {0, 0, kPresenterSize.width, kPresenterSize.height};
    c.filter = MTL::SamplerMinMagFilterLinear;
    c.s_mode = c.t_mode = MTL::SamplerAddressModeClampToEdge;
    PaintMatchesPerPixelColour(random, c, source);
  }
}

// Frame after frame a paint keeps what it works out from its rectangle, formats and sampler. Each
// paint gives its own pixels: one like an earlier paint over another source, and ones that differ
// from an earlier paint only in the rectangle's place or in the filter (after a nearest paint every
// column takes a texel whole; after it the same paint filtered takes none).
TEST_F(MetalPaintRowsTest, APaintLikeAnEarlierOneGivesItsOwnPixels) {
  auto paint = [](Size source, uint32_t scale, int32_t x, MTL::SamplerMinMagFilter filter) {
    PaintCase c{};
    c.source_format = kSources[2];
    c.target_format = kTargets[0];
    c.source_size = source;
    c.rect_x = x;
    c.rect_width = source.width * scale;
    c.rect_height = source.height * scale;
    c.target_size = {c.rect_width + 1, c.rect_height};
    c.scissor = {0, 0, c.target_size.width, c.target_size.height};
    c.filter = filter;
    c.s_mode = c.t_mode = MTL::SamplerAddressModeClampToEdge;
    return c;
  };
  const PaintCase unscaled = paint({153, 7}, 1, 0, MTL::SamplerMinMagFilterLinear);
  const PaintCase moved = paint({153, 7}, 1, 1, MTL::SamplerMinMagFilterLinear);
  const PaintCase nearest = paint({37, 5}, 2, 0, MTL::SamplerMinMagFilterNearest);
  const PaintCase filtered = paint({37, 5}, 2, 0, MTL::SamplerMinMagFilterLinear);
  std::mt19937 random(1153);
  for (const PaintCase& c : {unscaled, moved, unscaled, nearest, filtered, nearest, unscaled}) {
    PaintMatchesPerPixelColour(random, c);
  }
}

// A quad of any clip-space placement, flipped or not: its pixels are those whose centres the
// edge functions of its two triangles take in, by the top-left rule, as one pixel at a time.
TEST_F(MetalPassRowsTest, AQuadAnywhereCoversThePixelsItsEdgeFunctionsTakeIn) {
  struct Point {
    double x, y;
  };
  auto edge = [](Point from, Point to, double x, double y) {
    return (to.x - from.x) * (y - from.y) - (to.y - from.y) * (x - from.x);
  };
  auto covers = [&](Point a, Point b, Point c, double x, double y) {
    const double area = edge(a, b, c.x, c.y);
    if (area == 0.0) return false;
    if (area < 0.0) std::swap(b, c);
    auto top_left = [](Point from, Point to) { return (to.y == from.y && to.x > from.x) || to.y < from.y; };
    auto inside = [](double e, bool is_top_left) { return e > 0.0 || (e == 0.0 && is_top_left); };
    return inside(edge(a, b, x, y), top_left(a, b)) && inside(edge(b, c, x, y), top_left(b, c)) &&
           inside(edge(c, a, x, y), top_left(c, a));
  };
  std::mt19937 random(60);
  Ref<MTL::Function> vertex = FunctionOf(GuestOutputVertexShader());
  Ref<MTL::Function> fragment = FunctionOf(GuestOutputBilinearShader());
  MTL::RenderPipelineDescriptor* descriptor = MTL::RenderPipelineDescriptor::alloc()->init();
  descriptor->setVertexFunction(vertex.get());
  descriptor->setFragmentFunction(fragment.get());
  descriptor->colorAttachments()->object(0)->setPixelFormat(MTL::PixelFormatRGBA8Unorm);
  NS::Error* error = nullptr;
  auto pipeline = Ref<MTL::RenderPipelineState>::Adopt(device()->newRenderPipelineState(descriptor, &error));
  descriptor->release();
  ASSERT_TRUE(pipeline);
  MTL::SamplerDescriptor* sampler_descriptor = MTL::SamplerDescriptor::alloc()->init();
  auto sampler = Ref<MTL::SamplerState>::Adopt(device()->newSamplerState(sampler_descriptor));
  const Ref<MTL::Texture> source = RandomTexture(random, kSources[0], Size{5, 3});
  const Size target_size{29, 17};
  std::uniform_real_distribution<float> clip(-1.3f, 1.3f);
  for (int trial = 0; trial < 60; ++trial) {
    GuestOutputPaintConstants constants = MakeGuestOutputPaintConstants(target_size.width, target_size.height, 0, 0,
                                                                        target_size.width, target_size.height);
    constants.vertex.rect_offset = {clip(random), clip(random)};
    // Edges through pixel centres as well as between them.
    constants.vertex.rect_size = trial % 3 == 0 ? std::array<float, 2>{8.0f / 29.0f, -6.0f / 17.0f}
                                                : std::array<float, 2>{clip(random), clip(random)};
    // Vertices far past any target, and undefined ones.
    if (trial == 1) constants.vertex.rect_offset = {-1e30f, 1e30f}, constants.vertex.rect_size = {3e30f, -3e30f};
    if (trial == 2) constants.vertex.rect_offset = {std::numeric_limits<float>::quiet_NaN(), 0.0f};
    const Ref<MTL::Texture> target = RandomTexture(random, kTargets[2], target_size);
    std::vector<std::byte> expected = BytesOf(target.get());

    MTL::RenderPassDescriptor* pass = MTL::RenderPassDescriptor::renderPassDescriptor();
    pass->colorAttachments()->object(0)->setTexture(target.get());
    pass->colorAttachments()->object(0)->setLoadAction(MTL::LoadActionLoad);
    MTL::CommandBuffer* command_buffer = queue()->commandBuffer();
    MTL::RenderCommandEncoder* encoder = command_buffer->renderCommandEncoder(pass);
    encoder->setRenderPipelineState(pipeline.get());
    encoder->setVertexBytes(&constants.vertex, sizeof(constants.vertex), 0);
    encoder->setFragmentBytes(&constants.fragment, sizeof(constants.fragment), 0);
    encoder->setFragmentTexture(source.get(), 0);
    encoder->setFragmentSamplerState(sampler.get(), 0);
    encoder->drawPrimitives(MTL::PrimitiveTypeTriangleStrip, NS::UInteger(0), NS::UInteger(4));
    encoder->endEncoding();
    command_buffer->commit();
    command_buffer->waitUntilCompleted();

    Point corners[4];
    for (uint32_t i = 0; i < 4; ++i) {
      const std::array<float, 2> position = GuestOutputVertexPosition(i, constants.vertex);
      corners[i] = {(double(position[0]) + 1.0) * 0.5 * target_size.width,
                    (1.0 - double(position[1])) * 0.5 * target_size.height};
    }
    orvix::metal::TexelImage reference = TextureImage(target.get());
    reference.data = expected.data();
    for (uint32_t y = 0; y < target_size.height; ++y) {
      for (uint32_t x = 0; x < target_size.width; ++x) {
        const double cx = x + 0.5, cy = y + 0.5;
        if (!covers(corners[0], corners[1], corners[2], cx, cy) && !covers(corners[1], corners[2], corners[3], cx, cy)) {
          continue;
        }
        WriteTexel(reference, x, y,
                   GuestOutputBilinearColor(TextureImage(source.get()), *sampler_descriptor, constants.fragment, x, y,
                                            false));
      }
    }
    ASSERT_EQ(BytesOf(target.get()), expected) << "trial " << trial;
  }
  sampler_descriptor->release();
}

}  // namespace
}  // namespace orvix::ui::metal::test
