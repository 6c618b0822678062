// Guest draws: render pipelines whose libraries carry SPIR-V run through Vulkan when their command
// buffers execute, with each stage's Metal indices mapped to its SPIR-V sets and bindings; what
// cannot run is counted and the pass keeps what its load actions left.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "orvix/metal/command_record.h"
#include "orvix/metal/spirv_library.h"
#include "orvix/metal/texels.h"
#include "platform/metal/src/sample_layers.h"
#include "tests/platform/metal/metal_fixture.h"
#include "tests/support/spirv_stage_modules.h"
#include "tests/support/spirv_validation.h"

namespace orvix::metal::test {
namespace {

// The library's text: the stand-in finds the entry points in it; the SPIR-V is what runs.
constexpr const char* kVertexText = "vertex float4 vs(uint v [[vertex_id]]) { return float4(0); }\n";
constexpr const char* kFragmentText = "fragment float4 fs(float4 c [[stage_in]]) { return c; }\n";

std::vector<uint32_t> Words(const std::vector<uint8_t>& bytes) {
  std::vector<uint32_t> words(bytes.size() / 4);
  std::memcpy(words.data(), bytes.data(), words.size() * 4);
  return words;
}

std::vector<uint32_t> FlatColourFragmentShader() { return Words(orvix::test::FlatColourFragmentShader()); }

// Colour target 0 = the texture at set 0, binding 0 sampled through the sampler at binding 1, at
// the texture's centre.
std::vector<uint32_t> SampledTextureFragmentShader() {
  orvix::test::StageModule m(spv::ExecutionModelFragment);
  spv::Builder& b = m.b;
  const spv::Id type_float = b.makeFloatType(32);
  const spv::Id image_type = b.makeImageType(type_float, spv::Dim2D, false, false, false, 1, spv::ImageFormatUnknown);
  const spv::Id sampler_type = b.makeSamplerType();
  const spv::Id image = m.Variable(spv::StorageClassUniformConstant, image_type, "texture");
  b.addDecoration(image, spv::DecorationDescriptorSet, 0);
  b.addDecoration(image, spv::DecorationBinding, 0);
  const spv::Id sampler = m.Variable(spv::StorageClassUniformConstant, sampler_type, "sampler");
  b.addDecoration(sampler, spv::DecorationDescriptorSet, 0);
  b.addDecoration(sampler, spv::DecorationBinding, 1);
  const spv::Id out = m.Variable(spv::StorageClassOutput, m.type_float4, "target", 0);
  const spv::Id sampled =
      b.createOp(spv::OpSampledImage, b.makeSampledImageType(image_type),
                 std::vector<spv::Id>{b.createLoad(image, spv::NoPrecision), b.createLoad(sampler, spv::NoPrecision)});
  const spv::Id half = b.makeFloatConstant(0.5f);
  const spv::Id centre = b.makeCompositeConstant(b.makeVectorType(type_float, 2), {half, half});
  b.createStore(b.createOp(spv::OpImageSampleImplicitLod, m.type_float4, std::vector<spv::Id>{sampled, centre}), out);
  return Words(m.Finish());
}

// Colour target 0 at pixel (x, y) = sample y % samples of texel (x, 0) of the multisampled texture
// at set 0, binding 0; with query_size, the texture's size is queried too (and not used).
std::vector<uint32_t> SampleFetchFragmentShader(uint32_t samples, bool query_size = false) {
  orvix::test::StageModule m(spv::ExecutionModelFragment);
  spv::Builder& b = m.b;
  const spv::Id type_float = b.makeFloatType(32);
  const spv::Id type_int = b.makeIntType(32);
  const spv::Id image_type = b.makeImageType(type_float, spv::Dim2D, false, false, true, 1, spv::ImageFormatUnknown);
  const spv::Id image = m.Variable(spv::StorageClassUniformConstant, image_type, "texture");
  b.addDecoration(image, spv::DecorationDescriptorSet, 0);
  b.addDecoration(image, spv::DecorationBinding, 0);
  const spv::Id frag_coord = m.Variable(spv::StorageClassInput, m.type_float4, "gl_FragCoord");
  b.addDecoration(frag_coord, spv::DecorationBuiltIn, spv::BuiltInFragCoord);
  const spv::Id out = m.Variable(spv::StorageClassOutput, m.type_float4, "target", 0);
  const spv::Id coord = b.createLoad(frag_coord, spv::NoPrecision);
  auto pixel = [&](unsigned i) {
    return b.createUnaryOp(spv::OpConvertFToS, type_int, b.createCompositeExtract(coord, type_float, i));
  };
  const spv::Id texel = b.createCompositeConstruct(b.makeVectorType(type_int, 2), {pixel(0), b.makeIntConstant(0)});
  const spv::Id sample = b.createBinOp(spv::OpBitwiseAnd, type_int, pixel(1), b.makeIntConstant(int(samples - 1)));
  auto fetch = std::make_unique<spv::Instruction>(b.getUniqueId(), m.type_float4, spv::OpImageFetch);
  fetch->addIdOperand(b.createLoad(image, spv::NoPrecision));
  fetch->addIdOperand(texel);
  fetch->addImmediateOperand(spv::ImageOperandsSampleMask);
  fetch->addIdOperand(sample);
  const spv::Id fetched = fetch->getResultId();
  b.getBuildPoint()->addInstruction(std::move(fetch));
  if (query_size) {
    b.addCapability(spv::CapabilityImageQuery);
    b.createUnaryOp(spv::OpImageQuerySize, b.makeVectorType(type_int, 2), b.createLoad(image, spv::NoPrecision));
  }
  b.createStore(fetched, out);
  return Words(m.Finish());
}

// gl_Position from the vec2 at location 0, and the flat colour at location 0 out from the vec4 at
// location 1: both come from the pipeline's vertex descriptor.
std::vector<uint32_t> AttributeVertexShader() {
  orvix::test::StageModule m(spv::ExecutionModelVertex);
  spv::Builder& b = m.b;
  const spv::Id type_float = b.makeFloatType(32);
  const spv::Id type_float2 = b.makeVectorType(type_float, 2);
  const spv::Id position_in = m.Variable(spv::StorageClassInput, type_float2, "position", 0);
  const spv::Id colour_in = m.Variable(spv::StorageClassInput, m.type_float4, "colour", 1);
  const spv::Id position = m.Variable(spv::StorageClassOutput, m.type_float4, "gl_Position");
  b.addDecoration(position, spv::DecorationBuiltIn, spv::BuiltInPosition);
  const spv::Id colour = m.Variable(spv::StorageClassOutput, m.type_float4, "colour_out", 0);
  b.addDecoration(colour, spv::DecorationFlat);
  const spv::Id xy = b.createLoad(position_in, spv::NoPrecision);
  b.createStore(b.createCompositeConstruct(m.type_float4, {b.createCompositeExtract(xy, type_float, 0),
                                                           b.createCompositeExtract(xy, type_float, 1),
                                                           b.makeFloatConstant(0.0f), b.makeFloatConstant(1.0f)}),
                position);
  b.createStore(b.createLoad(colour_in, spv::NoPrecision), colour);
  return Words(m.Finish());
}

// A pass over `target` whose colour attachment is cleared to blue (kCleared) at its load; the caller
// releases it.
MTL::RenderPassDescriptor* ClearedPass(MTL::Texture* target) {
  MTL::RenderPassDescriptor* pass = MTL::RenderPassDescriptor::alloc()->init();
  pass->colorAttachments()->object(0)->setTexture(target);
  pass->colorAttachments()->object(0)->setLoadAction(MTL::LoadActionClear);
  pass->colorAttachments()->object(0)->setClearColor(MTL::ClearColor{0.0, 0.0, 1.0, 1.0});
  return pass;
}

class GuestDrawTest : public MetalTest {
 protected:
  static constexpr uint32_t kArgumentBuffer = 8;
  Ref<MTL::Function> Function(const char* text, const char* name, SpirvSource spirv) {
    NS::Error* error = nullptr;
    Ref<MTL::Library> library = Ref<MTL::Library>::Adopt(
        NewLibraryWithSpirv(device(), NS::String::string(text, NS::UTF8StringEncoding), nullptr, std::move(spirv), &error));
    EXPECT_TRUE(library) << (error ? error->localizedDescription()->utf8String() : "");
    if (!library) return {};
    EXPECT_NE(SpirvOf(library.get()), nullptr);
    return Ref<MTL::Function>::Adopt(library->newFunction(NS::String::string(name, NS::UTF8StringEncoding)));
  }

  // The covering triangle with its colour read from the vertex stage's buffer `colour_index`
  // (the module's set 0, binding 0).
  Ref<MTL::RenderPipelineState> Pipeline(uint32_t colour_index, std::vector<uint32_t> fragment_words,
                                         std::vector<SpirvResourceBinding> fragment_bindings = {},
                                         NS::UInteger sample_count = 1, uint32_t colour_word = 0,
                                         MTL::PixelFormat depth_stencil = MTL::PixelFormatInvalid) {
    SpirvSource vertex{Words(orvix::test::PassThroughVertexShader(colour_word)), "main", MTL::FunctionTypeVertex,
                       {{0, 0, 1, SpirvResourceKind::kStorageBuffer, SpirvImageDimension::k2D, colour_index}}};
    SpirvSource fragment{std::move(fragment_words), "main", MTL::FunctionTypeFragment, std::move(fragment_bindings)};
    Ref<MTL::Function> vs = Function(kVertexText, "vs", std::move(vertex));
    Ref<MTL::Function> fs = Function(kFragmentText, "fs", std::move(fragment));
    if (!vs || !fs) return {};
    EXPECT_NE(SpirvOf(vs.get()), nullptr);
    MTL::RenderPipelineDescriptor* d = MTL::RenderPipelineDescriptor::alloc()->init();
    d->setVertexFunction(vs.get());
    d->setFragmentFunction(fs.get());
    d->colorAttachments()->object(0)->setPixelFormat(MTL::PixelFormatRGBA8Unorm);
    d->setSampleCount(sample_count);
    // A combined format is the stencil attachment's too.
    d->setDepthAttachmentPixelFormat(depth_stencil);
    if (depth_stencil == MTL::PixelFormatDepth32Float_Stencil8) d->setStencilAttachmentPixelFormat(depth_stencil);
    NS::Error* error = nullptr;
    Ref<MTL::RenderPipelineState> state = Ref<MTL::RenderPipelineState>::Adopt(device()->newRenderPipelineState(d, &error));
    d->release();
    return state;
  }

  // One pass of the covering triangle, its colour from the buffer, waited for.
  void DrawCoveringTriangle(MTL::RenderPassDescriptor* pass, MTL::RenderPipelineState* pipeline, MTL::Buffer* colour,
                            MTL::DepthStencilState* depth_stencil = nullptr) {
    MTL::CommandBuffer* cb = queue()->commandBuffer();
    MTL::RenderCommandEncoder* encoder = cb->renderCommandEncoder(pass);
    encoder->setRenderPipelineState(pipeline);
    if (depth_stencil) encoder->setDepthStencilState(depth_stencil);
    encoder->setVertexBuffer(colour, 0, 0);
    encoder->drawPrimitives(MTL::PrimitiveTypeTriangle, NS::UInteger(0), NS::UInteger(3));
    encoder->endEncoding();
    CommitAndWait(cb);
  }

  // An 8 x 8 multisampled render target.
  Ref<MTL::Texture> MultisampledTarget(MTL::PixelFormat format, NS::UInteger samples) {
    MTL::TextureDescriptor* td = MTL::TextureDescriptor::texture2DDescriptor(format, 8, 8, false);
    td->setTextureType(MTL::TextureType2DMultisample);
    td->setSampleCount(samples);
    td->setUsage(MTL::TextureUsageRenderTarget);
    return Ref<MTL::Texture>::Adopt(device()->newTexture(td));
  }

  // The covering triangle sampling the texture and sampler that the argument buffer's first two
  // entries name.
  Ref<MTL::RenderPipelineState> SampledTexturePipeline() {
    return Pipeline(0, SampledTextureFragmentShader(),
                    {{0, 0, 1, SpirvResourceKind::kSampledImage, SpirvImageDimension::k2D, 0, kArgumentBuffer},
                     {0, 1, 1, SpirvResourceKind::kSampler, SpirvImageDimension::k2D, 1, kArgumentBuffer}});
  }
  Ref<MTL::SamplerState> DefaultSampler() {
    MTL::SamplerDescriptor* descriptor = MTL::SamplerDescriptor::alloc()->init();
    Ref<MTL::SamplerState> sampler = Ref<MTL::SamplerState>::Adopt(device()->newSamplerState(descriptor));
    descriptor->release();
    return sampler;
  }

  // Positions (Float2) from buffer 1 and flat colours of `format` from buffer 2, by the pipeline's
  // vertex descriptor.
  Ref<MTL::RenderPipelineState> AttributePipeline(MTL::VertexFormat format, NS::UInteger stride,
                                                  NS::UInteger sample_count = 1) {
    SpirvSource vertex{AttributeVertexShader(), "main", MTL::FunctionTypeVertex, {}};
    SpirvSource fragment{FlatColourFragmentShader(), "main", MTL::FunctionTypeFragment, {}};
    Ref<MTL::Function> vs = Function(kVertexText, "vs", std::move(vertex));
    Ref<MTL::Function> fs = Function(kFragmentText, "fs", std::move(fragment));
    if (!vs || !fs) return {};
    MTL::VertexDescriptor* layout = MTL::VertexDescriptor::alloc()->init();
    layout->attributes()->object(0)->setFormat(MTL::VertexFormatFloat2);
    layout->attributes()->object(0)->setBufferIndex(1);
    layout->layouts()->object(1)->setStride(8);
    layout->attributes()->object(1)->setFormat(format);
    layout->attributes()->object(1)->setBufferIndex(2);
    layout->layouts()->object(2)->setStride(stride);
    MTL::RenderPipelineDescriptor* d = MTL::RenderPipelineDescriptor::alloc()->init();
    d->setVertexFunction(vs.get());
    d->setFragmentFunction(fs.get());
    d->setVertexDescriptor(layout);
    d->setSampleCount(sample_count);
    d->colorAttachments()->object(0)->setPixelFormat(MTL::PixelFormatRGBA8Unorm);
    NS::Error* error = nullptr;
    Ref<MTL::RenderPipelineState> state = Ref<MTL::RenderPipelineState>::Adopt(device()->newRenderPipelineState(d, &error));
    d->release();
    layout->release();
    return state;
  }

  // One pass over a cleared 8x8 target drawing the triangle with the colour at buffer index
  // `colour_index` (kDrawn's, or what `memory` holds where the pipeline reads it); returns the
  // target's texels.
  std::vector<uint32_t> Draw(MTL::RenderPipelineState* pipeline, uint32_t colour_index,
                             MTL::Buffer* fragment_arguments = nullptr, Ref<MTL::Texture> target = {},
                             MTL::Buffer* memory = nullptr,
                             const std::vector<std::pair<MTL::Buffer*, NS::UInteger>>& fragment_buffers = {}) {
    if (!target) target = NewTexture(MTL::PixelFormatRGBA8Unorm, 8, 8);
    const std::vector<float> colour = {1.0f, 0.5f, 0.0f, 1.0f};
    Ref<MTL::Buffer> colour_buffer = NewBufferWith(colour);
    MTL::RenderPassDescriptor* pass = ClearedPass(target.get());
    MTL::CommandBuffer* cb = queue()->commandBuffer();
    MTL::RenderCommandEncoder* encoder = cb->renderCommandEncoder(pass);
    encoder->setRenderPipelineState(pipeline);
    encoder->setVertexBuffer(memory ? memory : colour_buffer.get(), 0, colour_index);
    if (fragment_arguments) encoder->setFragmentBuffer(fragment_arguments, 0, kArgumentBuffer);
    for (const auto& [buffer, index] : fragment_buffers) encoder->setFragmentBuffer(buffer, 0, index);
    encoder->drawPrimitives(MTL::PrimitiveTypeTriangle, NS::UInteger(0), NS::UInteger(3));
    encoder->endEncoding();
    cb->commit();
    cb->waitUntilCompleted();
    pass->release();
    std::vector<uint32_t> texels(64);
    target->getBytes(texels.data(), 8 * 4, MTL::Region::Make2D(0, 0, 8, 8), 0);
    return texels;
  }
};

constexpr uint32_t kDrawn = 0xFF0080FFu;    // 1, 0.5, 0, 1 as RGBA8, R in the lowest byte
constexpr uint32_t kCleared = 0xFFFF0000u;  // the load action's 0, 0, 1, 1
constexpr uint32_t kRed = 0xFF0000FFu;
constexpr uint32_t kGreen = 0xFF00FF00u;

// Counts read so far make no Vulkan context (the thread that makes it names the device's own
// threads): zeros until a draw or GuestDrawCountsOf made one, then the same counts as that.
TEST_F(GuestDrawTest, CountsSoFarMakeNoVulkanContext) {
  const GuestDrawCounts none = GuestDrawCountsSoFar(device());
  EXPECT_FALSE(none.vulkan);
  EXPECT_EQ(none.run + none.descriptor_sets + none.samplers_made, 0u);
  if (!GuestDrawCountsOf(device()).vulkan) GTEST_SKIP() << "no Vulkan device";
  EXPECT_TRUE(GuestDrawCountsSoFar(device()).vulkan) << "the context GuestDrawCountsOf made";
  Ref<MTL::RenderPipelineState> pipeline = Pipeline(5, FlatColourFragmentShader());
  ASSERT_TRUE(pipeline);
  for (uint32_t texel : Draw(pipeline.get(), 5)) ASSERT_EQ(texel, kDrawn);
  const GuestDrawCounts so_far = GuestDrawCountsSoFar(device()), made = GuestDrawCountsOf(device());
  EXPECT_EQ(so_far.run, 1u);
  EXPECT_EQ(so_far.run, made.run);
  EXPECT_EQ(so_far.descriptor_sets, made.descriptor_sets);
  EXPECT_GT(so_far.descriptor_sets, 0u);
}

TEST_F(GuestDrawTest, ADrawReadsItsStagesResourcesThroughTheBindingMap) {
  if (!GuestDrawCountsOf(device()).vulkan) GTEST_SKIP() << "no Vulkan device";
  // The colour is at Metal buffer 5, which the map names as set 0, binding 0.
  Ref<MTL::RenderPipelineState> pipeline = Pipeline(5, FlatColourFragmentShader());
  ASSERT_TRUE(pipeline);
  const GuestDrawCounts before = GuestDrawCountsOf(device());
  for (uint32_t texel : Draw(pipeline.get(), 5)) ASSERT_EQ(texel, kDrawn);
  EXPECT_EQ(GuestDrawCountsOf(device()).run, before.run + 1);
}

// Guest memory is longer than the software device reaches through one descriptor (128 MiB): a
// colour read anywhere in it is the one stored there, whether it lies past the first range, across
// the boundary of two ranges or in the last words.
TEST_F(GuestDrawTest, AVertexStageReadsGuestMemoryPastTheDevicesRangeLimit) {
  if (!GuestDrawCountsOf(device()).vulkan) GTEST_SKIP() << "no Vulkan device";
  constexpr size_t kGuestMemoryBytes = size_t(512) << 20;
  constexpr uint32_t kRangeWords = (uint32_t(128) << 20) / 4;
  Ref<MTL::Buffer> memory = NewBuffer(kGuestMemoryBytes);
  ASSERT_TRUE(memory);
  const float colour[4] = {1.0f, 0.5f, 0.0f, 1.0f};
  for (uint32_t word : {kRangeWords + 16, kRangeWords * 2 - 2, kRangeWords * 3 + 12345,
                        uint32_t(kGuestMemoryBytes / 4) - 4}) {
    SCOPED_TRACE(word);
    Ref<MTL::RenderPipelineState> pipeline = Pipeline(0, FlatColourFragmentShader(), {}, 1, word);
    ASSERT_TRUE(pipeline);
    std::byte* at = static_cast<std::byte*>(memory->contents()) + size_t(word) * 4;
    std::memcpy(at, colour, sizeof(colour));
    const GuestDrawCounts before = GuestDrawCountsOf(device());
    for (uint32_t texel : Draw(pipeline.get(), 0, nullptr, {}, memory.get())) ASSERT_EQ(texel, kDrawn);
    EXPECT_EQ(GuestDrawCountsOf(device()).run, before.run + 1);
    // No later case may pass by reading this one's colour.
    std::memset(at, 0, sizeof(colour));
  }
}

// A pipeline's ranges are those of the buffer at its first draw: a later draw whose buffer is past
// the device's limit with none, or longer than its ranges, is refused, counted, and leaves the clear.
TEST_F(GuestDrawTest, ABufferLongerThanTheRangesItsPipelineWasMadeForRefusesTheDraw) {
  if (!GuestDrawCountsOf(device()).vulkan) GTEST_SKIP() << "no Vulkan device";
  constexpr uint32_t kColourWord = 16;
  const float colour[4] = {1.0f, 0.5f, 0.0f, 1.0f};
  auto coloured = [&](size_t bytes) {
    Ref<MTL::Buffer> buffer = NewBuffer(bytes);
    if (buffer) std::memcpy(static_cast<std::byte*>(buffer->contents()) + kColourWord * 4, colour, sizeof(colour));
    return buffer;
  };
  Ref<MTL::Buffer> memory = coloured(size_t(512) << 20);
  ASSERT_TRUE(memory);
  for (size_t first_bytes : {size_t(4096), size_t(200) << 20}) {
    SCOPED_TRACE(first_bytes);
    Ref<MTL::RenderPipelineState> pipeline = Pipeline(0, FlatColourFragmentShader(), {}, 1, kColourWord);
    Ref<MTL::Buffer> first = coloured(first_bytes);
    ASSERT_TRUE(pipeline && first);
    for (uint32_t texel : Draw(pipeline.get(), 0, nullptr, {}, first.get())) ASSERT_EQ(texel, kDrawn);
    const GuestDrawCounts before = GuestDrawCountsOf(device());
    for (uint32_t texel : Draw(pipeline.get(), 0, nullptr, {}, memory.get())) ASSERT_EQ(texel, kCleared);
    EXPECT_EQ(GuestDrawCountsOf(device()).refused, before.refused + 1);
    EXPECT_EQ(GuestDrawCountsOf(device()).run, before.run);
  }
}

// A fragment stage that branches on a word of a uniform block draws as the word says at each of
// its draws, the block read through its run-time index, beside guest memory or alone.
TEST_F(GuestDrawTest, AUniformWordSteersTheDrawAsItSays) {
  if (!GuestDrawCountsOf(device()).vulkan) GTEST_SKIP() << "no Vulkan device";
  constexpr uint32_t kFlagsIndex = 2, kMemoryIndex = 3;
  const std::vector<float> colour = {1.0f, 0.5f, 0.0f, 1.0f};
  Ref<MTL::Buffer> memory = NewBufferWith(colour);
  for (const bool spirv_1_5 : {true, false}) {
    std::vector<SpirvResourceBinding> bindings{
        {0, 0, 1, SpirvResourceKind::kUniformBuffer, SpirvImageDimension::k2D, kFlagsIndex}};
    if (spirv_1_5) bindings.push_back({0, 1, 1, SpirvResourceKind::kStorageBuffer, SpirvImageDimension::k2D, kMemoryIndex});
    Ref<MTL::RenderPipelineState> pipeline =
        Pipeline(5, Words(orvix::test::UniformBranchFragmentShader(true, spirv_1_5, spirv_1_5)), bindings);
    ASSERT_TRUE(pipeline);
    for (const uint32_t flag : {1u, 0u, 7u}) {
      SCOPED_TRACE(std::string(spirv_1_5 ? "SPIR-V 1.5 " : "SPIR-V 1.0 ") + std::to_string(flag));
      Ref<MTL::Buffer> flags = NewBufferWith(std::vector<uint32_t>{flag, 0, 0, 0});
      const GuestDrawCounts before = GuestDrawCountsOf(device());
      const std::vector<uint32_t> texels =
          Draw(pipeline.get(), 5, nullptr, {}, memory.get(), {{flags.get(), kFlagsIndex}, {memory.get(), kMemoryIndex}});
      const uint32_t expected = flag == 0 ? kRed : spirv_1_5 ? kDrawn : kGreen;
      for (uint32_t texel : texels) ASSERT_EQ(texel, expected);
      EXPECT_EQ(GuestDrawCountsOf(device()).run, before.run + 1);
      EXPECT_EQ(GuestDrawCountsOf(device()).refused, before.refused);
    }
  }
}

TEST_F(GuestDrawTest, APipelineThatCannotBeMadeIsCountedAndTheDrawLeavesTheClear) {
  if (!GuestDrawCountsOf(device()).vulkan) GTEST_SKIP() << "no Vulkan device";
  // Words that no driver takes for a fragment shader.
  std::vector<uint32_t> broken = FlatColourFragmentShader();
  broken.resize(8);
  Ref<MTL::RenderPipelineState> pipeline = Pipeline(0, broken);
  ASSERT_TRUE(pipeline);
  for (int pass = 0; pass < 2; ++pass) {
    for (uint32_t texel : Draw(pipeline.get(), 0)) ASSERT_EQ(texel, kCleared);
  }
  const GuestDrawCounts counts = GuestDrawCountsOf(device());
  EXPECT_EQ(counts.run, 0u);
  EXPECT_EQ(counts.refused, 2u);
  EXPECT_TRUE(counts.vulkan) << "a refused pipeline is no lost device";
}

// An argument buffer's entries are addresses the guest side wrote: only a live object of the
// entry's kind is taken, a null entry reads as zero, and anything else refuses the draw.
TEST_F(GuestDrawTest, ArgumentBufferEntriesNameLiveObjectsOrRefuseTheDraw) {
  if (!GuestDrawCountsOf(device()).vulkan) GTEST_SKIP() << "no Vulkan device";
  Ref<MTL::RenderPipelineState> pipeline = SampledTexturePipeline();
  ASSERT_TRUE(pipeline);
  Ref<MTL::Texture> texture = NewTexture(MTL::PixelFormatRGBA8Unorm, 1, 1);
  const uint32_t green = 0xFF00FF00u;
  texture->replaceRegion(MTL::Region::Make2D(0, 0, 1, 1), 0, &green, 4);
  Ref<MTL::SamplerState> sampler = DefaultSampler();
  // The draws' targets are made first, so that no texture made later can take the freed one's place.
  std::vector<Ref<MTL::Texture>> targets;
  for (int i = 0; i < 6; ++i) targets.push_back(NewTexture(MTL::PixelFormatRGBA8Unorm, 8, 8));
  const uint64_t freed = [this] {
    Ref<MTL::Texture> gone = NewTexture(MTL::PixelFormatRGBA8Unorm, 1, 1);
    return uint64_t(reinterpret_cast<uintptr_t>(gone.get()));
  }();
  auto address = [](const void* object) { return uint64_t(reinterpret_cast<uintptr_t>(object)); };
  const struct {
    const char* name;
    uint64_t texture, sampler;
    uint32_t expected;
    uint64_t refused;
  } kCases[] = {
      {"a live texture and sampler", address(texture.get()), address(sampler.get()), green, 0},
      {"no texture", 0, address(sampler.get()), 0u, 0},
      {"no sampler (the default state)", address(texture.get()), 0, green, 0},
      {"a sampler in the texture's entry", address(sampler.get()), address(sampler.get()), kCleared, 1},
      {"a texture freed before the draw", freed, address(sampler.get()), kCleared, 1},
      {"an address inside a buffer", address(NewBuffer(64).get()) + 8, address(sampler.get()), kCleared, 1},
  };
  static_assert(std::size(kCases) == 6);
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const auto& c = kCases[i];
    SCOPED_TRACE(c.name);
    Ref<MTL::Buffer> arguments = NewBufferWith(std::vector<uint64_t>{c.texture, c.sampler});
    const GuestDrawCounts before = GuestDrawCountsOf(device());
    for (uint32_t texel : Draw(pipeline.get(), 0, arguments.get(), targets[i])) ASSERT_EQ(texel, c.expected);
    const GuestDrawCounts after = GuestDrawCountsOf(device());
    EXPECT_EQ(after.refused - before.refused, c.refused);
    EXPECT_EQ(after.run - before.run, 1 - c.refused);
  }
}

// One- and two-byte textures go to Vulkan in their own formats, and a signed view of an unsigned
// one reads its bytes as signed: 0x7F is 127/255 unsigned and 1 signed.
TEST_F(GuestDrawTest, ByteTexturesAndTheirSignedViewsAreSampledAsTheirFormatsRead) {
  if (!GuestDrawCountsOf(device()).vulkan) GTEST_SKIP() << "no Vulkan device";
  Ref<MTL::RenderPipelineState> pipeline = SampledTexturePipeline();
  ASSERT_TRUE(pipeline);
  Ref<MTL::SamplerState> sampler = DefaultSampler();
  const struct {
    const char* name;
    MTL::PixelFormat format, view;
    std::array<uint8_t, 2> bytes;
    uint32_t expected;  // RGBA8, red in the lowest byte; missing channels 0, alpha 1
  } kCases[] = {
      {"R8Unorm", MTL::PixelFormatR8Unorm, MTL::PixelFormatR8Unorm, {0x7F, 0}, 0xFF00007Fu},
      {"R8Unorm as R8Snorm", MTL::PixelFormatR8Unorm, MTL::PixelFormatR8Snorm, {0x7F, 0}, 0xFF0000FFu},
      {"R8Unorm as R8Snorm, negative", MTL::PixelFormatR8Unorm, MTL::PixelFormatR8Snorm, {0x81, 0}, 0xFF000000u},
      {"RG8Unorm", MTL::PixelFormatRG8Unorm, MTL::PixelFormatRG8Unorm, {0x7F, 0xFF}, 0xFF00FF7Fu},
      {"RG8Unorm as RG8Snorm", MTL::PixelFormatRG8Unorm, MTL::PixelFormatRG8Snorm, {0x7F, 0x81}, 0xFF0000FFu},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Ref<MTL::Texture> texture = NewTexture(c.format, 1, 1);
    ASSERT_TRUE(texture);
    texture->replaceRegion(MTL::Region::Make2D(0, 0, 1, 1), 0, c.bytes.data(), c.bytes.size());
    Ref<MTL::Texture> view = c.view == c.format ? texture : Ref<MTL::Texture>::Adopt(texture->newTextureView(c.view));
    ASSERT_TRUE(view);
    Ref<MTL::Buffer> arguments = NewBufferWith(
        std::vector<uint64_t>{uint64_t(reinterpret_cast<uintptr_t>(view.get())), uint64_t(reinterpret_cast<uintptr_t>(sampler.get()))});
    const GuestDrawCounts before = GuestDrawCountsOf(device());
    for (uint32_t texel : Draw(pipeline.get(), 0, arguments.get())) ASSERT_EQ(texel, c.expected) << std::hex << texel;
    EXPECT_EQ(GuestDrawCountsOf(device()).run, before.run + 1);
  }
}

// A sampled texture goes to the device once and is kept: drawn again it is not copied, and each
// writer of its texels (a region replaced, a host function's texel, either through the texture or
// the one a view of it looks into) makes the next draw copy and sample the new ones.
TEST_F(GuestDrawTest, ASampledTextureIsCopiedOnceUntilItsTexelsAreWritten) {
  if (!GuestDrawCountsOf(device()).vulkan) GTEST_SKIP() << "no Vulkan device";
  Ref<MTL::RenderPipelineState> pipeline = SampledTexturePipeline();
  ASSERT_TRUE(pipeline);
  Ref<MTL::SamplerState> sampler = DefaultSampler();
  using Writer = void (*)(MTL::Texture* texture);
  const struct {
    const char* name;
    bool through_view;
    Writer write;  // stores kGreen
  } kCases[] = {
      {"a replaced region", false,
       [](MTL::Texture* t) { t->replaceRegion(MTL::Region::Make2D(0, 0, 1, 1), 0, &kGreen, sizeof(kGreen)); }},
      {"a host function's texel", false, [](MTL::Texture* t) { WriteTexel(t, 0, 0, Float4{0, 1, 0, 1}); }},
      {"a replaced region, sampled through a view", true,
       [](MTL::Texture* t) { t->replaceRegion(MTL::Region::Make2D(0, 0, 1, 1), 0, &kGreen, sizeof(kGreen)); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Ref<MTL::Texture> texture = NewTexture(MTL::PixelFormatRGBA8Unorm, 1, 1);
    ASSERT_TRUE(texture);
    texture->replaceRegion(MTL::Region::Make2D(0, 0, 1, 1), 0, &kRed, sizeof(kRed));
    Ref<MTL::Texture> sampled =
        c.through_view ? Ref<MTL::Texture>::Adopt(texture->newTextureView(MTL::PixelFormatRGBA8Unorm)) : texture;
    ASSERT_TRUE(sampled);
    Ref<MTL::Buffer> arguments = NewBufferWith(std::vector<uint64_t>{
        uint64_t(reinterpret_cast<uintptr_t>(sampled.get())), uint64_t(reinterpret_cast<uintptr_t>(sampler.get()))});
    const uint64_t start = GuestDrawCountsOf(device()).textures_uploaded;
    for (int pass = 0; pass < 2; ++pass) {
      for (uint32_t texel : Draw(pipeline.get(), 0, arguments.get())) ASSERT_EQ(texel, kRed) << std::hex << texel;
    }
    EXPECT_EQ(GuestDrawCountsOf(device()).textures_uploaded, start + 1);
    c.write(texture.get());
    for (uint32_t texel : Draw(pipeline.get(), 0, arguments.get())) ASSERT_EQ(texel, kGreen) << std::hex << texel;
    EXPECT_EQ(GuestDrawCountsOf(device()).textures_uploaded, start + 2);
  }
}

// A texture too large to pack is copied from its own rows: the texels at the centre that the draw
// samples are found where the texture keeps them, its own or a buffer's (at an offset, rows apart),
// and as they are after a write.
TEST_F(GuestDrawTest, ALargeSampledTextureIsCopiedFromItsOwnRowsAsTheyAreNow) {
  if (!GuestDrawCountsOf(device()).vulkan) GTEST_SKIP() << "no Vulkan device";
  Ref<MTL::RenderPipelineState> pipeline = SampledTexturePipeline();
  ASSERT_TRUE(pipeline);
  Ref<MTL::SamplerState> sampler = DefaultSampler();
  constexpr NS::UInteger kSize = 1024;
  constexpr NS::UInteger kOffset = 256, kRowBytes = (kSize + 64) * 4;
  Ref<MTL::Buffer> storage = NewBuffer(kOffset + kRowBytes * kSize);
  ASSERT_TRUE(storage);
  MTL::TextureDescriptor* d = MTL::TextureDescriptor::texture2DDescriptor(MTL::PixelFormatRGBA8Unorm, kSize, kSize, false);
  d->setUsage(MTL::TextureUsageShaderRead);
  const struct {
    const char* name;
    Ref<MTL::Texture> texture;
  } kCases[] = {
      {"a texture of its own", NewTexture(MTL::PixelFormatRGBA8Unorm, kSize, kSize)},
      {"a texture over a buffer", Ref<MTL::Texture>::Adopt(storage->newTexture(d, kOffset, kRowBytes))},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.texture);
    // Red but for the 2x2 texels about the centre, so that a row or offset misread misses them.
    const std::vector<uint32_t> red(kSize * kSize, kRed);
    c.texture->replaceRegion(MTL::Region::Make2D(0, 0, kSize, kSize), 0, red.data(), kSize * 4);
    const std::vector<uint32_t> centre(4, kGreen);
    c.texture->replaceRegion(MTL::Region::Make2D(kSize / 2 - 1, kSize / 2 - 1, 2, 2), 0, centre.data(), 8);
    Ref<MTL::Buffer> arguments = NewBufferWith(std::vector<uint64_t>{
        uint64_t(reinterpret_cast<uintptr_t>(c.texture.get())), uint64_t(reinterpret_cast<uintptr_t>(sampler.get()))});
    for (uint32_t texel : Draw(pipeline.get(), 0, arguments.get())) ASSERT_EQ(texel, kGreen) << std::hex << texel;
    const std::vector<uint32_t> written(4, kDrawn);
    c.texture->replaceRegion(MTL::Region::Make2D(kSize / 2 - 1, kSize / 2 - 1, 2, 2), 0, written.data(), 8);
    for (uint32_t texel : Draw(pipeline.get(), 0, arguments.get())) ASSERT_EQ(texel, kDrawn) << std::hex << texel;
  }
}

// The device reads a bound buffer's bytes as they are at each pass, and a buffer made after another
// was released (its address likely the released one's) as its own bytes, not the released one's.
TEST_F(GuestDrawTest, ABufferIsReadAsItIsAtEachPassAndALaterOneAsItsOwn) {
  if (!GuestDrawCountsOf(device()).vulkan) GTEST_SKIP() << "no Vulkan device";
  Ref<MTL::RenderPipelineState> pipeline = Pipeline(0, FlatColourFragmentShader());
  ASSERT_TRUE(pipeline);
  const std::vector<float> red = {1, 0, 0, 1}, green = {0, 1, 0, 1};
  const void* released = nullptr;
  {
    NS::AutoreleasePool* pool = NS::AutoreleasePool::alloc()->init();
    Ref<MTL::Buffer> colour = NewBufferWith(red);
    for (uint32_t texel : Draw(pipeline.get(), 0, nullptr, {}, colour.get())) ASSERT_EQ(texel, kRed) << std::hex << texel;
    std::memcpy(colour->contents(), green.data(), green.size() * sizeof(float));
    for (uint32_t texel : Draw(pipeline.get(), 0, nullptr, {}, colour.get())) ASSERT_EQ(texel, kGreen) << std::hex << texel;
    released = colour.get();
    pool->release();  // the command buffers, and with them the buffer
  }
  // Over memory of the test's own, apart from the released buffer's bytes (which still read green).
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  void* own = std::aligned_alloc(page, page);
  ASSERT_NE(own, nullptr);
  std::memcpy(own, red.data(), red.size() * sizeof(float));
  Ref<MTL::Buffer> later =
      Ref<MTL::Buffer>::Adopt(device()->newBuffer(own, page, MTL::ResourceStorageModeShared, nullptr));
  ASSERT_TRUE(later);
  SCOPED_TRACE(later.get() == released ? "at the released buffer's address" : "at another address");
  for (uint32_t texel : Draw(pipeline.get(), 0, nullptr, {}, later.get())) ASSERT_EQ(texel, kRed) << std::hex << texel;
  later = {};
  std::free(own);
}

// A 2x and a 4x target drawn by a triangle whose right edge halves pixel column 4, then sampled
// by a later draw that fetches each sample: a sample holds the triangle's colour where its standard
// position lies left of the edge, the clear elsewhere, column 4 mixed. The fetch's rewrite into a
// layered read is valid SPIR-V.
TEST_F(GuestDrawTest, ALaterDrawFetchesEachSampleOfAMultisampledTarget) {
  if (!GuestDrawCountsOf(device()).vulkan) GTEST_SKIP() << "no Vulkan device";
  constexpr float kEdge = 4.5f;  // in pixels
  const float edge_ndc = kEdge / 8.0f * 2.0f - 1.0f;
  Ref<MTL::Buffer> positions = NewBufferWith(std::vector<float>{edge_ndc, -3, edge_ndc, 3, -5, 0});
  Ref<MTL::Buffer> colours =
      NewBufferWith(std::vector<uint8_t>{0xFF, 0x80, 0x00, 0xFF, 0xFF, 0x80, 0x00, 0xFF, 0xFF, 0x80, 0x00, 0xFF});
  const struct {
    NS::UInteger samples;
    std::vector<float> x;  // the standard positions' x within the pixel
  } kTargets[] = {{2, {0.75f, 0.25f}}, {4, {0.375f, 0.875f, 0.125f, 0.625f}}};
  for (const auto& target_case : kTargets) {
    const uint32_t samples = uint32_t(target_case.samples);
    SCOPED_TRACE(samples);
    Ref<MTL::RenderPipelineState> edge = AttributePipeline(MTL::VertexFormatUChar4Normalized, 4, samples);
    ASSERT_TRUE(edge);
    MTL::TextureDescriptor* td = MTL::TextureDescriptor::texture2DDescriptor(MTL::PixelFormatRGBA8Unorm, 8, 8, false);
    td->setTextureType(MTL::TextureType2DMultisample);
    td->setSampleCount(samples);
    td->setUsage(MTL::TextureUsageRenderTarget | MTL::TextureUsageShaderRead);
    Ref<MTL::Texture> multisampled = Ref<MTL::Texture>::Adopt(device()->newTexture(td));
    ASSERT_TRUE(multisampled);
    MTL::RenderPassDescriptor* pass = ClearedPass(multisampled.get());
    MTL::CommandBuffer* cb = queue()->commandBuffer();
    MTL::RenderCommandEncoder* encoder = cb->renderCommandEncoder(pass);
    encoder->setRenderPipelineState(edge.get());
    encoder->setVertexBuffer(positions.get(), 0, 1);
    encoder->setVertexBuffer(colours.get(), 0, 2);
    encoder->drawPrimitives(MTL::PrimitiveTypeTriangle, NS::UInteger(0), NS::UInteger(3));
    encoder->endEncoding();
    CommitAndWait(cb);
    pass->release();

    const std::vector<uint32_t> fetch_words = SampleFetchFragmentShader(samples);
    std::vector<std::pair<uint32_t, uint32_t>> layered;
    const std::vector<uint32_t> rewritten = detail::WithSampleLayers(fetch_words, &layered);
    EXPECT_EQ(layered, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 0}}));
    std::vector<uint8_t> rewritten_bytes(rewritten.size() * 4);
    std::memcpy(rewritten_bytes.data(), rewritten.data(), rewritten_bytes.size());
    EXPECT_TRUE(orvix::test::IsValidSpirv(rewritten_bytes));
    Ref<MTL::RenderPipelineState> fetch = Pipeline(
        0, fetch_words, {{0, 0, 1, SpirvResourceKind::kSampledImage, SpirvImageDimension::k2D, 0, kArgumentBuffer}});
    ASSERT_TRUE(fetch);
    Ref<MTL::Buffer> arguments = NewBufferWith(std::vector<uint64_t>{uint64_t(reinterpret_cast<uintptr_t>(multisampled.get()))});
    const GuestDrawCounts before = GuestDrawCountsOf(device());
    const std::vector<uint32_t> texels = Draw(fetch.get(), 0, arguments.get());
    EXPECT_EQ(GuestDrawCountsOf(device()).run, before.run + 1);
    EXPECT_EQ(GuestDrawCountsOf(device()).refused, before.refused);
    for (uint32_t y = 0; y < 8; ++y) {
      for (uint32_t x = 0; x < 8; ++x) {
        const bool covered = float(x) + target_case.x[y % samples] < kEdge;
        ASSERT_EQ(texels[y * 8 + x], covered ? kDrawn : kCleared) << "pixel " << x << ", sample " << y % samples;
      }
    }
  }
}

// A shader that queries a multisampled image's size keeps the image as it is, and a draw binding a
// multisampled texture to it is refused, counted and leaves the clear.
TEST_F(GuestDrawTest, AMultisampledTextureReadOtherwiseThanBySampleRefusesTheDraw) {
  if (!GuestDrawCountsOf(device()).vulkan) GTEST_SKIP() << "no Vulkan device";
  const std::vector<uint32_t> words = SampleFetchFragmentShader(4, true);
  std::vector<std::pair<uint32_t, uint32_t>> layered;
  EXPECT_EQ(detail::WithSampleLayers(words, &layered), words);
  EXPECT_TRUE(layered.empty());
  Ref<MTL::RenderPipelineState> pipeline =
      Pipeline(0, words, {{0, 0, 1, SpirvResourceKind::kSampledImage, SpirvImageDimension::k2D, 0, kArgumentBuffer}});
  ASSERT_TRUE(pipeline);
  MTL::TextureDescriptor* td = MTL::TextureDescriptor::texture2DDescriptor(MTL::PixelFormatRGBA8Unorm, 8, 8, false);
  td->setTextureType(MTL::TextureType2DMultisample);
  td->setSampleCount(4);
  td->setUsage(MTL::TextureUsageRenderTarget | MTL::TextureUsageShaderRead);
  Ref<MTL::Texture> multisampled = Ref<MTL::Texture>::Adopt(device()->newTexture(td));
  ASSERT_TRUE(multisampled);
  Ref<MTL::Buffer> arguments = NewBufferWith(std::vector<uint64_t>{uint64_t(reinterpret_cast<uintptr_t>(multisampled.get()))});
  const GuestDrawCounts before = GuestDrawCountsOf(device());
  for (uint32_t texel : Draw(pipeline.get(), 0, arguments.get())) ASSERT_EQ(texel, kCleared);
  EXPECT_EQ(GuestDrawCountsOf(device()).refused, before.refused + 1);
}

// Each sample goes to Vulkan and back on its own: a pass that drew or wrote back only one would
// leave the others as the clear made them, inside the scissor, or clobber them outside it.
TEST_F(GuestDrawTest, EverySampleOfAMultisampledTargetIsDrawnInsideTheScissorOnly) {
  if (!GuestDrawCountsOf(device()).vulkan) GTEST_SKIP() << "no Vulkan device";
  for (NS::UInteger samples : {2u, 4u}) {
    SCOPED_TRACE(samples);
    Ref<MTL::RenderPipelineState> pipeline = Pipeline(0, FlatColourFragmentShader(), {}, samples);
    ASSERT_TRUE(pipeline);
    MTL::TextureDescriptor* d = MTL::TextureDescriptor::texture2DDescriptor(MTL::PixelFormatRGBA8Unorm, 8, 8, false);
    d->setTextureType(MTL::TextureType2DMultisample);
    d->setSampleCount(samples);
    d->setStorageMode(MTL::StorageModePrivate);
    d->setUsage(MTL::TextureUsageRenderTarget);
    Ref<MTL::Texture> target = Ref<MTL::Texture>::Adopt(device()->newTexture(d));
    ASSERT_TRUE(target);
    const std::vector<float> colour = {1.0f, 0.5f, 0.0f, 1.0f};
    Ref<MTL::Buffer> colour_buffer = NewBufferWith(colour);
    MTL::RenderPassDescriptor* pass = ClearedPass(target.get());
    const GuestDrawCounts before = GuestDrawCountsOf(device());
    MTL::CommandBuffer* cb = queue()->commandBuffer();
    MTL::RenderCommandEncoder* encoder = cb->renderCommandEncoder(pass);
    encoder->setRenderPipelineState(pipeline.get());
    encoder->setVertexBuffer(colour_buffer.get(), 0, 0);
    encoder->setScissorRect(MTL::ScissorRect{2, 1, 4, 5});
    encoder->drawPrimitives(MTL::PrimitiveTypeTriangle, NS::UInteger(0), NS::UInteger(3));
    encoder->endEncoding();
    CommitAndWait(cb);
    pass->release();
    const GuestDrawCounts after = GuestDrawCountsOf(device());
    EXPECT_EQ(after.run - before.run, 1u);
    EXPECT_EQ(after.refused, before.refused);
    const TexelImage image = TextureImage(target.get());
    ASSERT_EQ(image.samples, samples);
    for (uint32_t y = 0; y < 8; ++y) {
      for (uint32_t x = 0; x < 8; ++x) {
        const bool inside = x >= 2 && x < 6 && y >= 1 && y < 6;
        for (uint32_t sample = 0; sample < samples; ++sample) {
          uint32_t texel;
          std::memcpy(&texel, image.Texel(x, y, 0, sample), sizeof(texel));
          ASSERT_EQ(texel, inside ? kDrawn : kCleared) << "pixel " << x << "," << y << " sample " << sample;
        }
      }
    }
  }
}

// A colour target drawn in place of its mapped image and a depth target through the staging
// buffer, in one pass: the depth test reads the host's depths, and both targets get what it left.
TEST_F(GuestDrawTest, AColourAndADepthTargetOfOnePassKeepWhatTheDepthTestLeaves) {
  if (!GuestDrawCountsOf(device()).vulkan) GTEST_SKIP() << "no Vulkan device";
  SpirvSource vertex{Words(orvix::test::PassThroughVertexShader()), "main", MTL::FunctionTypeVertex,
                     {{0, 0, 1, SpirvResourceKind::kStorageBuffer, SpirvImageDimension::k2D, 0}}};
  SpirvSource fragment{FlatColourFragmentShader(), "main", MTL::FunctionTypeFragment, {}};
  Ref<MTL::Function> vs = Function(kVertexText, "vs", std::move(vertex));
  Ref<MTL::Function> fs = Function(kFragmentText, "fs", std::move(fragment));
  ASSERT_TRUE(vs && fs);
  MTL::RenderPipelineDescriptor* pd = MTL::RenderPipelineDescriptor::alloc()->init();
  pd->setVertexFunction(vs.get());
  pd->setFragmentFunction(fs.get());
  pd->colorAttachments()->object(0)->setPixelFormat(MTL::PixelFormatRGBA8Unorm);
  pd->setDepthAttachmentPixelFormat(MTL::PixelFormatDepth32Float);
  NS::Error* error = nullptr;
  Ref<MTL::RenderPipelineState> pipeline = Ref<MTL::RenderPipelineState>::Adopt(device()->newRenderPipelineState(pd, &error));
  pd->release();
  ASSERT_TRUE(pipeline);
  MTL::DepthStencilDescriptor* dd = MTL::DepthStencilDescriptor::alloc()->init();
  dd->setDepthCompareFunction(MTL::CompareFunctionLess);
  dd->setDepthWriteEnabled(true);
  Ref<MTL::DepthStencilState> depth_state = Ref<MTL::DepthStencilState>::Adopt(device()->newDepthStencilState(dd));
  dd->release();

  // The triangle lies at depth 0: it passes where the held depth is 1 (left half), not where it is 0.
  Ref<MTL::Texture> colour_target = NewTexture(MTL::PixelFormatRGBA8Unorm, 8, 8);
  MTL::TextureDescriptor* td = MTL::TextureDescriptor::texture2DDescriptor(MTL::PixelFormatDepth32Float, 8, 8, false);
  td->setUsage(MTL::TextureUsageRenderTarget);
  Ref<MTL::Texture> depth_target = Ref<MTL::Texture>::Adopt(device()->newTexture(td));
  ASSERT_TRUE(colour_target && depth_target);
  std::vector<uint32_t> before(64);
  for (uint32_t i = 0; i < 64; ++i) before[i] = 0xFF000000u | i;
  colour_target->replaceRegion(MTL::Region::Make2D(0, 0, 8, 8), 0, before.data(), 8 * 4);
  for (uint32_t y = 0; y < 8; ++y) {
    for (uint32_t x = 0; x < 8; ++x) WriteTexel(depth_target.get(), x, y, {x < 4 ? 1.0f : 0.0f, 0, 0, 0});
  }
  const std::vector<float> colour = {1.0f, 0.5f, 0.0f, 1.0f};
  Ref<MTL::Buffer> colour_buffer = NewBufferWith(colour);
  MTL::RenderPassDescriptor* pass = MTL::RenderPassDescriptor::alloc()->init();
  pass->colorAttachments()->object(0)->setTexture(colour_target.get());
  pass->colorAttachments()->object(0)->setLoadAction(MTL::LoadActionLoad);
  pass->depthAttachment()->setTexture(depth_target.get());
  pass->depthAttachment()->setLoadAction(MTL::LoadActionLoad);
  const GuestDrawCounts counts = GuestDrawCountsOf(device());
  DrawCoveringTriangle(pass, pipeline.get(), colour_buffer.get(), depth_state.get());
  pass->release();
  EXPECT_EQ(GuestDrawCountsOf(device()).run, counts.run + 1);
  std::vector<uint32_t> texels(64);
  colour_target->getBytes(texels.data(), 8 * 4, MTL::Region::Make2D(0, 0, 8, 8), 0);
  for (uint32_t y = 0; y < 8; ++y) {
    for (uint32_t x = 0; x < 8; ++x) {
      ASSERT_EQ(texels[y * 8 + x], x < 4 ? kDrawn : before[y * 8 + x]) << x << "," << y;
      ASSERT_EQ(ReadTexel(depth_target.get(), x, y)[0], 0.0f) << x << "," << y;
    }
  }
}

// The device keeps its attachment images from pass to pass: each pass still draws exactly its
// scissor into its own target and leaves the rest as the target held it, whatever an earlier pass
// of the same format and size left in the kept image, and a target of another size takes its own.
TEST_F(GuestDrawTest, PassesThatReuseTheKeptImagesDrawOnlyTheirOwnScissor) {
  if (!GuestDrawCountsOf(device()).vulkan) GTEST_SKIP() << "no Vulkan device";
  Ref<MTL::RenderPipelineState> pipeline = Pipeline(0, FlatColourFragmentShader());
  ASSERT_TRUE(pipeline);
  const std::vector<float> colour = {1.0f, 0.5f, 0.0f, 1.0f};
  Ref<MTL::Buffer> colour_buffer = NewBufferWith(colour);
  const struct {
    uint32_t width;
    MTL::ScissorRect scissor;
  } passes[] = {{8, {0, 0, 8, 8}}, {8, {1, 2, 3, 4}}, {16, {5, 0, 9, 3}}, {8, {4, 4, 4, 4}}, {16, {0, 6, 2, 2}}};
  for (uint32_t p = 0; p < std::size(passes); ++p) {
    SCOPED_TRACE(p);
    const uint32_t width = passes[p].width;
    const MTL::ScissorRect& r = passes[p].scissor;
    Ref<MTL::Texture> target = NewTexture(MTL::PixelFormatRGBA8Unorm, width, 8);
    std::vector<uint32_t> before(width * 8);
    for (uint32_t i = 0; i < before.size(); ++i) before[i] = 0xFF000000u | (p << 16) | i;
    target->replaceRegion(MTL::Region::Make2D(0, 0, width, 8), 0, before.data(), width * 4);
    MTL::RenderPassDescriptor* pass = MTL::RenderPassDescriptor::alloc()->init();
    pass->colorAttachments()->object(0)->setTexture(target.get());
    pass->colorAttachments()->object(0)->setLoadAction(MTL::LoadActionLoad);
    const GuestDrawCounts counts = GuestDrawCountsOf(device());
    MTL::CommandBuffer* cb = queue()->commandBuffer();
    MTL::RenderCommandEncoder* encoder = cb->renderCommandEncoder(pass);
    encoder->setRenderPipelineState(pipeline.get());
    encoder->setVertexBuffer(colour_buffer.get(), 0, 0);
    encoder->setScissorRect(r);
    encoder->drawPrimitives(MTL::PrimitiveTypeTriangle, NS::UInteger(0), NS::UInteger(3));
    encoder->endEncoding();
    CommitAndWait(cb);
    pass->release();
    EXPECT_EQ(GuestDrawCountsOf(device()).run, counts.run + 1);
    std::vector<uint32_t> texels(width * 8);
    target->getBytes(texels.data(), width * 4, MTL::Region::Make2D(0, 0, width, 8), 0);
    for (uint32_t y = 0; y < 8; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        const bool inside = x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
        ASSERT_EQ(texels[y * width + x], inside ? kDrawn : before[y * width + x]) << x << "," << y;
      }
    }
  }
}

// A render target lives on the device from pass to pass: later passes make no image or memory for
// it and copy nothing in or out until the host touches its texels; a host read brings every
// sample's drawn texels back, and a host write reaches the device before the next pass draws over
// part of it. A single-sample target the device draws into where the host keeps it is never copied.
TEST_F(GuestDrawTest, ARenderTargetStaysOnTheDeviceUntilTheHostReadsOrWritesIt) {
  if (!GuestDrawCountsOf(device()).vulkan) GTEST_SKIP() << "no Vulkan device";
  for (NS::UInteger samples : {1u, 2u, 4u}) {
    SCOPED_TRACE(samples);
    Ref<MTL::RenderPipelineState> pipeline = Pipeline(0, FlatColourFragmentShader(), {}, samples);
    ASSERT_TRUE(pipeline);
    MTL::TextureDescriptor* d = MTL::TextureDescriptor::texture2DDescriptor(MTL::PixelFormatRGBA8Unorm, 8, 8, false);
    if (samples > 1) d->setTextureType(MTL::TextureType2DMultisample);
    d->setSampleCount(samples);
    d->setUsage(MTL::TextureUsageRenderTarget);
    Ref<MTL::Texture> target = Ref<MTL::Texture>::Adopt(device()->newTexture(d));
    ASSERT_TRUE(target);
    auto pass_over = [&](bool clear, const std::vector<float>& colour, MTL::ScissorRect scissor) {
      Ref<MTL::Buffer> colour_buffer = NewBufferWith(colour);
      MTL::RenderPassDescriptor* pass = ClearedPass(target.get());
      if (!clear) pass->colorAttachments()->object(0)->setLoadAction(MTL::LoadActionLoad);
      MTL::CommandBuffer* cb = queue()->commandBuffer();
      MTL::RenderCommandEncoder* encoder = cb->renderCommandEncoder(pass);
      encoder->setRenderPipelineState(pipeline.get());
      encoder->setVertexBuffer(colour_buffer.get(), 0, 0);
      encoder->setScissorRect(scissor);
      encoder->drawPrimitives(MTL::PrimitiveTypeTriangle, NS::UInteger(0), NS::UInteger(3));
      encoder->endEncoding();
      CommitAndWait(cb);
      pass->release();
    };
    const std::vector<float> orange = {1.0f, 0.5f, 0.0f, 1.0f}, green = {0.0f, 1.0f, 0.0f, 1.0f};
    auto expect_texels = [&](auto expected) {
      const TexelImage image = TextureImage(target.get());  // a host access: fetched, and marked written
      for (uint32_t y = 0; y < 8; ++y) {
        for (uint32_t x = 0; x < 8; ++x) {
          for (uint32_t sample = 0; sample < samples; ++sample) {
            uint32_t texel;
            std::memcpy(&texel, image.Texel(x, y, 0, sample), sizeof(texel));
            ASSERT_EQ(texel, expected(x, y)) << "pixel " << x << "," << y << " sample " << sample;
          }
        }
      }
    };

    pass_over(true, orange, {0, 0, 4, 8});
    const GuestDrawCounts first = GuestDrawCountsOf(device());
    pass_over(false, green, {4, 0, 4, 8});
    pass_over(false, green, {4, 0, 4, 8});
    const GuestDrawCounts later = GuestDrawCountsOf(device());
    EXPECT_EQ(later.run - first.run, 2u);
    EXPECT_EQ(later.attachment_images, first.attachment_images);
    EXPECT_EQ(later.attachment_allocations, first.attachment_allocations);
    EXPECT_EQ(later.target_uploads, first.target_uploads);
    EXPECT_EQ(later.target_fetches, first.target_fetches);

    expect_texels([](uint32_t x, uint32_t) { return x < 4 ? kDrawn : kGreen; });
    const GuestDrawCounts read = GuestDrawCountsOf(device());
    const uint64_t fetched = read.target_fetches - later.target_fetches;
    if (samples > 1) {
      EXPECT_EQ(fetched, 1u);
    }
    EXPECT_LE(fetched, 1u);
    {
      const TexelImage image = TextureImage(target.get());
      for (uint32_t sample = 0; sample < samples; ++sample) std::memcpy(image.Texel(0, 0, 0, sample), &kRed, 4);
    }
    pass_over(false, orange, {4, 4, 4, 4});
    const GuestDrawCounts written = GuestDrawCountsOf(device());
    EXPECT_EQ(written.target_uploads - read.target_uploads, fetched) << "the host's write goes to the device";
    EXPECT_EQ(written.attachment_images, first.attachment_images);
    expect_texels([](uint32_t x, uint32_t y) {
      if (x == 0 && y == 0) return kRed;
      if (x >= 4 && y >= 4) return kDrawn;
      return x < 4 ? kDrawn : kGreen;
    });
  }
}

// A host write of a region of a target the device keeps goes to the device alone: the next draw
// finds the host's new texels there and the device's own everywhere else (a texel the host changed
// without marking it stays the device's), and a host read takes nothing to the device.
TEST_F(GuestDrawTest, AHostWriteOfARegionOfAKeptTargetGoesToTheDeviceAlone) {
  if (!GuestDrawCountsOf(device()).vulkan) GTEST_SKIP() << "no Vulkan device";
  for (NS::UInteger samples : {2u, 4u}) {
    SCOPED_TRACE(samples);
    Ref<MTL::RenderPipelineState> pipeline = Pipeline(0, FlatColourFragmentShader(), {}, samples);
    ASSERT_TRUE(pipeline);
    MTL::TextureDescriptor* d = MTL::TextureDescriptor::texture2DDescriptor(MTL::PixelFormatRGBA8Unorm, 8, 8, false);
    d->setTextureType(MTL::TextureType2DMultisample);
    d->setSampleCount(samples);
    d->setUsage(MTL::TextureUsageRenderTarget);
    Ref<MTL::Texture> target = Ref<MTL::Texture>::Adopt(device()->newTexture(d));
    ASSERT_TRUE(target);
    // One pass of a draw a scissor: the batch spans their hull, so the texels between them come
    // back from the device's image as it holds them.
    auto pass_over = [&](bool clear, const std::vector<float>& colour, const std::vector<MTL::ScissorRect>& scissors) {
      Ref<MTL::Buffer> colour_buffer = NewBufferWith(colour);
      MTL::RenderPassDescriptor* pass = ClearedPass(target.get());
      if (!clear) pass->colorAttachments()->object(0)->setLoadAction(MTL::LoadActionLoad);
      MTL::CommandBuffer* cb = queue()->commandBuffer();
      MTL::RenderCommandEncoder* encoder = cb->renderCommandEncoder(pass);
      encoder->setRenderPipelineState(pipeline.get());
      encoder->setVertexBuffer(colour_buffer.get(), 0, 0);
      for (const MTL::ScissorRect& scissor : scissors) {
        encoder->setScissorRect(scissor);
        encoder->drawPrimitives(MTL::PrimitiveTypeTriangle, NS::UInteger(0), NS::UInteger(3));
      }
      encoder->endEncoding();
      CommitAndWait(cb);
      pass->release();
    };
    const std::vector<float> orange = {1.0f, 0.5f, 0.0f, 1.0f}, green = {0.0f, 1.0f, 0.0f, 1.0f};
    constexpr uint32_t kStray = 0x12345678u;
    pass_over(true, orange, {{0, 0, 8, 8}});
    {
      const TexelImage image = orvix::metal::TextureImageToRead(target.get());
      orvix::metal::MarkTexelsWritten(target.get(), 0, 0, {2, 2, 5, 2});
      for (uint32_t y = 2; y < 4; ++y) {
        for (uint32_t x = 2; x < 7; ++x) {
          for (uint32_t sample = 0; sample < samples; ++sample) std::memcpy(image.Texel(x, y, 0, sample), &kRed, 4);
        }
      }
      for (uint32_t sample = 0; sample < samples; ++sample) std::memcpy(image.Texel(5, 6, 0, sample), &kStray, 4);
    }
    const GuestDrawCounts before = GuestDrawCountsOf(device());
    pass_over(false, green, {{0, 0, 1, 1}, {7, 7, 1, 1}});
    const GuestDrawCounts drawn = GuestDrawCountsOf(device());
    EXPECT_EQ(drawn.target_uploads - before.target_uploads, 1u) << "the written region goes to the device";
    auto expected = [](uint32_t x, uint32_t y) {
      if ((x == 0 && y == 0) || (x == 7 && y == 7)) return kGreen;
      return x >= 2 && x < 7 && y >= 2 && y < 4 ? kRed : kDrawn;
    };
    const TexelImage image = orvix::metal::TextureImageToRead(target.get());
    for (uint32_t y = 0; y < 8; ++y) {
      for (uint32_t x = 0; x < 8; ++x) {
        for (uint32_t sample = 0; sample < samples; ++sample) {
          uint32_t texel;
          std::memcpy(&texel, image.Texel(x, y, 0, sample), sizeof(texel));
          ASSERT_EQ(texel, expected(x, y)) << "pixel " << x << "," << y << " sample " << sample;
        }
      }
    }
    // Reads, through the read view and the texel shorthand, leave the device's image current.
    EXPECT_EQ(orvix::metal::ReadTexel(target.get(), 3, 3), (Float4{1.0f, 0.0f, 0.0f, 1.0f}));
    pass_over(false, green, {{0, 0, 1, 1}});
    const GuestDrawCounts read = GuestDrawCountsOf(device());
    EXPECT_EQ(read.target_uploads, drawn.target_uploads) << "a host read takes nothing to the device";
    EXPECT_EQ(read.run - drawn.run, 1u);
  }
}

// A load action's clear of a target the device keeps runs on the device and stores what the host's
// clear stores, bit for bit, in every format, plane and sample; the texels come to the host only
// when it reads them. A 24-bit depth between the ends is the host's to clear, and the stencil
// beside it then too. (Multisampled, so that no colour target is drawn over the host's texels.)
TEST_F(GuestDrawTest, ClearsOfTargetsTheDeviceKeepsStoreWhatTheHostsClearsStore) {
  if (!GuestDrawCountsOf(device()).vulkan) GTEST_SKIP() << "no Vulkan device";
  const struct {
    MTL::PixelFormat colour;
    std::array<double, 4> clear;
    MTL::PixelFormat depth;  // Invalid: none
    double depth_value;
  } cases[] = {
      {MTL::PixelFormatRGBA8Unorm, {0.5, 1.0 / 3.0, 0.0, 1.0}, MTL::PixelFormatDepth32Float, 0.3},
      {MTL::PixelFormatBGRA8Unorm, {0.2, 0.7, 0.9, 0.1}, MTL::PixelFormatDepth32Float_Stencil8, 1.0 / 3.0},
      {MTL::PixelFormatBGRA8Unorm_sRGB, {0.2, 0.5, 0.9, 0.6}, MTL::PixelFormatDepth24Unorm_Stencil8, 1.0},
      {MTL::PixelFormatRGBA8Unorm_sRGB, {0.01, 0.3, 0.73, 0.5}, MTL::PixelFormatDepth24Unorm_Stencil8, 0.5},
      {MTL::PixelFormatRGB10A2Unorm, {0.1, 0.2, 0.3, 0.7}, MTL::PixelFormatInvalid, 0},
      {MTL::PixelFormatRG16Snorm, {-0.4, 0.8, 0, 0}, MTL::PixelFormatInvalid, 0},
      {MTL::PixelFormatRGBA16Float, {0.1, -2.5, 1000.0, 1.0 / 3.0}, MTL::PixelFormatInvalid, 0},
      {MTL::PixelFormatRG16Float, {65504.0, 1e-5, 0, 0}, MTL::PixelFormatInvalid, 0},
      {MTL::PixelFormatR32Float, {3.14159, 0, 0, 0}, MTL::PixelFormatInvalid, 0},
      {MTL::PixelFormatRGBA8Uint, {7, 255, 300, 0}, MTL::PixelFormatInvalid, 0},
      {MTL::PixelFormatRG32Uint, {4000000000.0, 12345, 0, 0}, MTL::PixelFormatInvalid, 0},
  };
  constexpr uint8_t kStencil = 0x5A;
  constexpr NS::UInteger kSamples = 2;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "colour format " << c.colour << ", depth format " << c.depth);
    const bool depth = c.depth != MTL::PixelFormatInvalid;
    const bool stencil = c.depth == MTL::PixelFormatDepth32Float_Stencil8 || c.depth == MTL::PixelFormatDepth24Unorm_Stencil8;
    SpirvSource vertex{Words(orvix::test::PassThroughVertexShader()), "main", MTL::FunctionTypeVertex,
                       {{0, 0, 1, SpirvResourceKind::kStorageBuffer, SpirvImageDimension::k2D, 0}}};
    SpirvSource fragment{FlatColourFragmentShader(), "main", MTL::FunctionTypeFragment, {}};
    Ref<MTL::Function> vs = Function(kVertexText, "vs", std::move(vertex));
    Ref<MTL::Function> fs = Function(kFragmentText, "fs", std::move(fragment));
    ASSERT_TRUE(vs && fs);
    MTL::RenderPipelineDescriptor* pd = MTL::RenderPipelineDescriptor::alloc()->init();
    pd->setVertexFunction(vs.get());
    pd->setFragmentFunction(fs.get());
    pd->colorAttachments()->object(0)->setPixelFormat(c.colour);
    pd->setSampleCount(kSamples);
    if (depth) pd->setDepthAttachmentPixelFormat(c.depth);
    if (stencil) pd->setStencilAttachmentPixelFormat(c.depth);
    NS::Error* error = nullptr;
    Ref<MTL::RenderPipelineState> pipeline = Ref<MTL::RenderPipelineState>::Adopt(device()->newRenderPipelineState(pd, &error));
    pd->release();
    ASSERT_TRUE(pipeline);
    struct Targets {
      Ref<MTL::Texture> colour, depth;
    };
    auto target = [&](MTL::PixelFormat format) { return MultisampledTarget(format, kSamples); };
    auto make = [&] { return Targets{target(c.colour), depth ? target(c.depth) : Ref<MTL::Texture>()}; };
    // A pass of the case's clears, and the covering triangle when `draw`.
    auto pass_over = [&](const Targets& t, bool draw) {
      const std::vector<float> colour = {1.0f, 0.5f, 0.0f, 1.0f};
      Ref<MTL::Buffer> colour_buffer = NewBufferWith(colour);
      MTL::RenderPassDescriptor* pass = MTL::RenderPassDescriptor::alloc()->init();
      pass->colorAttachments()->object(0)->setTexture(t.colour.get());
      pass->colorAttachments()->object(0)->setLoadAction(MTL::LoadActionClear);
      pass->colorAttachments()->object(0)->setClearColor(MTL::ClearColor{c.clear[0], c.clear[1], c.clear[2], c.clear[3]});
      if (depth) {
        pass->depthAttachment()->setTexture(t.depth.get());
        pass->depthAttachment()->setLoadAction(MTL::LoadActionClear);
        pass->depthAttachment()->setClearDepth(c.depth_value);
      }
      if (stencil) {
        pass->stencilAttachment()->setTexture(t.depth.get());
        pass->stencilAttachment()->setLoadAction(MTL::LoadActionClear);
        pass->stencilAttachment()->setClearStencil(kStencil);
      }
      MTL::CommandBuffer* cb = queue()->commandBuffer();
      MTL::RenderCommandEncoder* encoder = cb->renderCommandEncoder(pass);
      if (draw) {
        encoder->setRenderPipelineState(pipeline.get());
        encoder->setVertexBuffer(colour_buffer.get(), 0, 0);
        encoder->drawPrimitives(MTL::PrimitiveTypeTriangle, NS::UInteger(0), NS::UInteger(3));
      }
      encoder->endEncoding();
      CommitAndWait(cb);
      pass->release();
    };
    auto bytes_of = [](const MTL::Texture* texture) {
      const TexelImage image = TextureImage(texture);
      std::vector<std::byte> bytes;
      for (uint32_t y = 0; y < image.height; ++y) {
        const std::byte* row = image.Texel(0, y);
        bytes.insert(bytes.end(), row, row + size_t(image.width) * image.bytes_per_sample * image.samples);
      }
      return bytes;
    };
    const Targets kept = make(), host = make();
    ASSERT_TRUE(kept.colour && host.colour && (!depth || (kept.depth && host.depth)));
    pass_over(kept, true);  // drawn: the device keeps its targets from now on
    const GuestDrawCounts before = GuestDrawCountsOf(device());
    pass_over(kept, false);
    pass_over(host, false);
    const GuestDrawCounts after = GuestDrawCountsOf(device());
    const bool depth_on_host = c.depth == MTL::PixelFormatDepth24Unorm_Stencil8 && c.depth_value != 0.0 && c.depth_value != 1.0;
    // The host's depth clear fetches the drawn depths first.
    EXPECT_EQ(after.target_fetches - before.target_fetches, depth_on_host ? 1u : 0u);
    const uint64_t on_device = depth_on_host ? 1 : 1 + (depth ? 1 : 0) + (stencil ? 1 : 0);
    EXPECT_EQ(after.target_clears - before.target_clears, on_device);
    EXPECT_EQ(bytes_of(kept.colour.get()), bytes_of(host.colour.get()));
    if (depth) {
      EXPECT_EQ(bytes_of(kept.depth.get()), bytes_of(host.depth.get()));
    }
  }
}

// A fill of a region of multisampled targets the device keeps runs there, without a fetch: the
// colour region and the depth region (its texel's stencil byte set, but the plane not named) come
// back over what the device drew and cleared, every sample, and nothing else; a target the device
// does not keep is left to the caller.
TEST_F(GuestDrawTest, AFillOfARegionOfATargetTheDeviceKeepsRunsThereOnThePlanesNamed) {
  if (!GuestDrawCountsOf(device()).vulkan) GTEST_SKIP() << "no Vulkan device";
  constexpr NS::UInteger kSamples = 2;
  constexpr uint8_t kStencil = 0x5A;
  constexpr float kDepth = 0.25f, kWritten = 0.75f;
  constexpr uint32_t kWrittenColour = 0x11223344u;
  const MTL::ScissorRect region{2, 1, 3, 4};
  auto inside = [&](uint32_t x, uint32_t y) {
    return x >= region.x && x < region.x + region.width && y >= region.y && y < region.y + region.height;
  };
  Ref<MTL::RenderPipelineState> pipeline =
      Pipeline(0, FlatColourFragmentShader(), {}, kSamples, 0, MTL::PixelFormatDepth32Float_Stencil8);
  ASSERT_TRUE(pipeline);
  auto target = [&](MTL::PixelFormat format) { return MultisampledTarget(format, kSamples); };
  Ref<MTL::Texture> colour = target(MTL::PixelFormatRGBA8Unorm), depth = target(MTL::PixelFormatDepth32Float_Stencil8);
  ASSERT_TRUE(colour && depth);
  // Cleared and drawn over on the device: its targets are the device's from now on.
  {
    const std::vector<float> orange = {1.0f, 0.5f, 0.0f, 1.0f};
    Ref<MTL::Buffer> colour_buffer = NewBufferWith(orange);
    MTL::RenderPassDescriptor* pass = ClearedPass(colour.get());
    pass->depthAttachment()->setTexture(depth.get());
    pass->depthAttachment()->setLoadAction(MTL::LoadActionClear);
    pass->depthAttachment()->setClearDepth(kDepth);
    pass->stencilAttachment()->setTexture(depth.get());
    pass->stencilAttachment()->setLoadAction(MTL::LoadActionClear);
    pass->stencilAttachment()->setClearStencil(kStencil);
    DrawCoveringTriangle(pass, pipeline.get(), colour_buffer.get());
    pass->release();
  }
  auto each_sample = [&](const TexelImage& image, auto&& visit) {
    for (uint32_t y = 0; y < image.height; ++y) {
      for (uint32_t x = 0; x < image.width; ++x) {
        for (uint32_t sample = 0; sample < image.samples; ++sample) visit(x, y, image.Texel(x, y, 0, sample));
      }
    }
  };
  const GuestDrawCounts before = GuestDrawCountsOf(device());
  EXPECT_TRUE(FillRegionOnDevice(colour.get(), 0, 0, region, [&](const TexelImage& layout, std::span<std::byte> texel) {
    EXPECT_EQ(texel.size(), layout.bytes_per_sample);
    std::memcpy(texel.data(), &kWrittenColour, 4);
    return uint32_t{kTexelPlaneColor};
  }));
  EXPECT_TRUE(FillRegionOnDevice(depth.get(), 0, 0, region, [&](const TexelImage&, std::span<std::byte> texel) {
    std::memcpy(texel.data(), &kWritten, 4);
    texel[4] = std::byte{0xEE};  // the stencil plane, which the fill does not name
    return uint32_t{kTexelPlaneDepth};
  }));
  const GuestDrawCounts written = GuestDrawCountsOf(device());
  EXPECT_EQ(written.target_fetches, before.target_fetches);
  EXPECT_EQ(written.target_region_fills - before.target_region_fills, 2u);

  each_sample(TextureImage(colour.get()), [&](uint32_t x, uint32_t y, std::byte* texel) {
    uint32_t value;
    std::memcpy(&value, texel, 4);
    ASSERT_EQ(value, inside(x, y) ? kWrittenColour : kDrawn) << "colour " << x << "," << y;
  });
  each_sample(TextureImage(depth.get()), [&](uint32_t x, uint32_t y, std::byte* texel) {
    float value;
    std::memcpy(&value, texel, 4);
    ASSERT_EQ(value, inside(x, y) ? kWritten : kDepth) << "depth " << x << "," << y;
    ASSERT_EQ(uint8_t(texel[4]), kStencil) << "stencil " << x << "," << y;
  });

  Ref<MTL::Texture> never_drawn = target(MTL::PixelFormatRGBA8Unorm);
  bool ran = false;
  EXPECT_FALSE(FillRegionOnDevice(never_drawn.get(), 0, 0, region, [&](const TexelImage&, std::span<std::byte>) {
    ran = true;
    return uint32_t{kTexelPlaneColor};
  }));
  EXPECT_FALSE(ran);
}

// A fill of a region of a depth target the device keeps, after the host has read it, changes the
// named planes of the region and nothing else, bit for bit, in every depth format and sample: the
// texels the device clears as they are (the ends of a 24-bit depth, floats in the clear range) and
// those it would not (a negative zero, a denormal, a float past 1, a 24-bit depth between the ends).
TEST_F(GuestDrawTest, AFillOfADepthRegionAfterAHostReadChangesOnlyTheNamedPlanesOfTheRegion) {
  if (!GuestDrawCountsOf(device()).vulkan) GTEST_SKIP() << "no Vulkan device";
  constexpr NS::UInteger kSamples = 2;
  constexpr uint32_t kDepthPlane = kTexelPlaneDepth, kStencilPlane = kTexelPlaneStencil;
  const MTL::ScissorRect region{1, 2, 5, 3};
  const struct {
    MTL::PixelFormat format;
    uint32_t planes;
    uint32_t depth;  // the host's depth bits: a float's, or a 24-bit depth
    uint8_t stencil;
  } kCases[] = {
      {MTL::PixelFormatDepth32Float_Stencil8, kDepthPlane, std::bit_cast<uint32_t>(0.75f), 0xEE},
      {MTL::PixelFormatDepth32Float_Stencil8, kDepthPlane | kStencilPlane, std::bit_cast<uint32_t>(1.0f), 0x5A},
      {MTL::PixelFormatDepth32Float_Stencil8, kStencilPlane, std::bit_cast<uint32_t>(0.5f), 0x33},
      {MTL::PixelFormatDepth32Float_Stencil8, kDepthPlane | kStencilPlane, 0x80000000u, 0x01},  // -0
      {MTL::PixelFormatDepth32Float_Stencil8, kDepthPlane, 0x00000400u, 0},                     // a denormal
      {MTL::PixelFormatDepth32Float, kDepthPlane, 0, 0},
      {MTL::PixelFormatDepth32Float, kDepthPlane, std::bit_cast<uint32_t>(0.5f), 0},
      {MTL::PixelFormatDepth32Float, kDepthPlane, std::bit_cast<uint32_t>(2.0f), 0},
      {MTL::PixelFormatDepth24Unorm_Stencil8, kDepthPlane | kStencilPlane, 0x00FFFFFFu, 0x7E},
      {MTL::PixelFormatDepth24Unorm_Stencil8, kDepthPlane, 0x00123456u, 0x7E},
  };
  const std::vector<float> orange = {1.0f, 0.5f, 0.0f, 1.0f};
  Ref<MTL::Buffer> colour_buffer = NewBufferWith(orange);
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const auto& c = kCases[i];
    SCOPED_TRACE(i);
    Ref<MTL::RenderPipelineState> pipeline = Pipeline(0, FlatColourFragmentShader(), {}, kSamples, 0, c.format);
    ASSERT_TRUE(pipeline);
    Ref<MTL::Texture> colour = MultisampledTarget(MTL::PixelFormatRGBA8Unorm, kSamples);
    Ref<MTL::Texture> depth = MultisampledTarget(c.format, kSamples);
    ASSERT_TRUE(colour && depth);
    MTL::RenderPassDescriptor* pass = ClearedPass(colour.get());
    pass->depthAttachment()->setTexture(depth.get());
    pass->depthAttachment()->setLoadAction(MTL::LoadActionClear);
    pass->depthAttachment()->setClearDepth(0.25);
    if (c.format == MTL::PixelFormatDepth32Float_Stencil8) {
      pass->stencilAttachment()->setTexture(depth.get());
      pass->stencilAttachment()->setLoadAction(MTL::LoadActionClear);
      pass->stencilAttachment()->setClearStencil(0xC3);
    }
    DrawCoveringTriangle(pass, pipeline.get(), colour_buffer.get());
    pass->release();
    // Read, not written: the device's texels and the host's are the same from here on.
    const TexelImage image = TextureImageToRead(depth.get());
    const size_t bytes = size_t(image.bytes_per_row) * image.height;
    const std::vector<std::byte> before(image.data, image.data + bytes);

    const GuestDrawCounts first = GuestDrawCountsOf(device());
    std::vector<std::byte> filled;
    auto fill = [&](const TexelImage& layout, std::span<std::byte> texel) {
      if (c.format == MTL::PixelFormatDepth24Unorm_Stencil8) {
        const uint32_t word = c.depth | uint32_t(c.stencil) << 24;
        std::memcpy(texel.data(), &word, 4);
      } else {
        std::memcpy(texel.data(), &c.depth, 4);
        if (layout.bytes_per_sample > 4) texel[4] = std::byte{c.stencil};
      }
      filled.assign(texel.begin(), texel.end());
      return c.planes;
    };
    ASSERT_TRUE(FillRegionOnDevice(depth.get(), 0, 0, region, fill));
    const GuestDrawCounts later = GuestDrawCountsOf(device());
    EXPECT_EQ(later.target_region_fills - first.target_region_fills, 1u);
    EXPECT_EQ(later.target_fetches, first.target_fetches);

    const TexelImage after = TextureImageToRead(depth.get());
    ASSERT_EQ(after.data, image.data);
    std::vector<std::byte> expected = before;
    for (uint32_t y = region.y; y < region.y + region.height; ++y) {
      for (uint32_t x = region.x; x < region.x + region.width; ++x) {
        for (uint32_t sample = 0; sample < kSamples; ++sample) {
          std::byte* texel = expected.data() + (image.Texel(x, y, 0, sample) - image.data);
          if (c.format == MTL::PixelFormatDepth24Unorm_Stencil8) {
            uint32_t word, fill;
            std::memcpy(&word, texel, 4);
            std::memcpy(&fill, filled.data(), 4);
            const uint32_t named =
                (c.planes & kDepthPlane ? 0x00FFFFFFu : 0) | (c.planes & kStencilPlane ? 0xFF000000u : 0);
            word = (word & ~named) | (fill & named);
            std::memcpy(texel, &word, 4);
            continue;
          }
          if (c.planes & kDepthPlane) std::memcpy(texel, filled.data(), 4);
          if (c.planes & kStencilPlane) texel[4] = filled[4];
        }
      }
    }
    for (uint32_t y = 0; y < image.height; ++y) {
      for (uint32_t x = 0; x < image.width; ++x) {
        for (uint32_t sample = 0; sample < kSamples; ++sample) {
          const size_t at = size_t(image.Texel(x, y, 0, sample) - image.data);
          const auto texel = expected.begin() + ptrdiff_t(at);
          ASSERT_TRUE(std::equal(texel, texel + ptrdiff_t(image.bytes_per_sample), after.data + at))
              << "pixel " << x << "," << y << " sample " << sample;
        }
      }
    }
  }
}

// A fill of a region of a depth target the device keeps, after the host wrote another region of it,
// runs on the device: the host's texels go there first, but for those the fill stores whole.
TEST_F(GuestDrawTest, AFillAfterAHostWriteTakesTheHostsTexelsFirstButThoseItStoresWhole) {
  if (!GuestDrawCountsOf(device()).vulkan) GTEST_SKIP() << "no Vulkan device";
  constexpr NS::UInteger kSamples = 2;
  const MTL::ScissorRect fill_region{1, 2, 5, 3};
  const struct {
    MTL::ScissorRect written;
    uint32_t planes;
    uint64_t uploads;
  } kCases[] = {
      {{6, 0, 2, 8}, kTexelPlaneDepth | kTexelPlaneStencil, 1},  // beside the fill
      {{2, 3, 2, 2}, kTexelPlaneDepth | kTexelPlaneStencil, 0},  // inside it, every plane stored
      {{2, 3, 2, 2}, kTexelPlaneStencil, 1},                     // inside it, the depth kept
  };
  constexpr uint64_t kHost = 0x00000000'3F000000u, kFill = 0x0000005A'3E800000u;  // (depth, stencil) words
  const std::vector<float> orange = {1.0f, 0.5f, 0.0f, 1.0f};
  Ref<MTL::Buffer> colour_buffer = NewBufferWith(orange);
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const auto& c = kCases[i];
    SCOPED_TRACE(i);
    const MTL::PixelFormat format = MTL::PixelFormatDepth32Float_Stencil8;
    Ref<MTL::RenderPipelineState> pipeline = Pipeline(0, FlatColourFragmentShader(), {}, kSamples, 0, format);
    ASSERT_TRUE(pipeline);
    Ref<MTL::Texture> colour = MultisampledTarget(MTL::PixelFormatRGBA8Unorm, kSamples);
    Ref<MTL::Texture> depth = MultisampledTarget(format, kSamples);
    ASSERT_TRUE(colour && depth);
    MTL::RenderPassDescriptor* pass = ClearedPass(colour.get());
    pass->depthAttachment()->setTexture(depth.get());
    pass->depthAttachment()->setLoadAction(MTL::LoadActionClear);
    pass->depthAttachment()->setClearDepth(0.75);
    pass->stencilAttachment()->setTexture(depth.get());
    pass->stencilAttachment()->setLoadAction(MTL::LoadActionClear);
    pass->stencilAttachment()->setClearStencil(0xC3);
    DrawCoveringTriangle(pass, pipeline.get(), colour_buffer.get());
    pass->release();
    const TexelImage image = TextureImageToRead(depth.get());
    std::vector<uint64_t> expected(size_t(8) * 8 * kSamples);
    std::memcpy(expected.data(), image.data, expected.size() * sizeof(uint64_t));
    auto inside = [](const MTL::ScissorRect& r, uint32_t x, uint32_t y) {
      return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
    };
    orvix::metal::MarkTexelsWritten(depth.get(), 0, 0, c.written);
    for (uint32_t y = 0; y < 8; ++y) {
      for (uint32_t x = 0; x < 8; ++x) {
        for (uint32_t sample = 0; sample < kSamples; ++sample) {
          uint64_t& want = expected[(y * 8 + x) * kSamples + sample];
          if (inside(c.written, x, y)) {
            std::memcpy(image.Texel(x, y, 0, sample), &kHost, sizeof(kHost));
            want = kHost;
          }
          if (inside(fill_region, x, y)) {
            if (c.planes & kTexelPlaneDepth) want = (want & ~0xFFFFFFFFull) | (kFill & 0xFFFFFFFFull);
            if (c.planes & kTexelPlaneStencil) want = (want & ~0xFF00000000ull) | (kFill & 0xFF00000000ull);
          }
        }
      }
    }
    const GuestDrawCounts first = GuestDrawCountsOf(device());
    ASSERT_TRUE(FillRegionOnDevice(depth.get(), 0, 0, fill_region, [&](const TexelImage&, std::span<std::byte> texel) {
      std::memcpy(texel.data(), &kFill, std::min(texel.size(), sizeof(kFill)));
      return c.planes;
    }));
    const GuestDrawCounts later = GuestDrawCountsOf(device());
    EXPECT_EQ(later.target_region_fills - first.target_region_fills, 1u);
    EXPECT_EQ(later.target_uploads - first.target_uploads, c.uploads);
    const TexelImage after = TextureImageToRead(depth.get());
    for (uint32_t y = 0; y < 8; ++y) {
      for (uint32_t x = 0; x < 8; ++x) {
        for (uint32_t sample = 0; sample < kSamples; ++sample) {
          uint64_t texel;
          std::memcpy(&texel, after.Texel(x, y, 0, sample), sizeof(texel));
          // The bytes past the stencil are no texel's.
          ASSERT_EQ(texel & 0xFFFFFFFFFFull, expected[(y * 8 + x) * kSamples + sample] & 0xFFFFFFFFFFull)
              << "pixel " << x << "," << y << " sample " << sample;
        }
      }
    }
  }
}

// Each vertex format of a vertex descriptor reaches the vertex stage as its values; a format the
// stand-in does not know refuses the pipeline, and the pass keeps its clear.
TEST_F(GuestDrawTest, EveryVertexFormatIsReadAsItsValuesAndAnUnknownOneRefusesThePipeline) {
  if (!GuestDrawCountsOf(device()).vulkan) GTEST_SKIP() << "no Vulkan device";
  const std::vector<float> corners = {-1, -1, 3, -1, -1, 3};  // Float2 positions at buffer 1
  Ref<MTL::Buffer> positions = NewBufferWith(corners);
  const struct {
    const char* name;
    MTL::VertexFormat format;
    Ref<MTL::Buffer> colours;  // the same value for each of the three vertices
    NS::UInteger stride;
    uint32_t expected;
  } kCases[] = {
      {"UChar4Normalized", MTL::VertexFormatUChar4Normalized,
       NewBufferWith(std::vector<uint8_t>{0xFF, 0x80, 0x00, 0xFF, 0xFF, 0x80, 0x00, 0xFF, 0xFF, 0x80, 0x00, 0xFF}), 4,
       kDrawn},
      // Two components: blue reads 0 and alpha 1.
      {"Float2", MTL::VertexFormatFloat2, NewBufferWith(std::vector<float>{0.25f, 1.0f, 0.25f, 1.0f, 0.25f, 1.0f}), 8,
       0xFF00FF40u},
      {"an unknown format", MTL::VertexFormat(31), NewBufferWith(std::vector<float>(12, 1.0f)), 16, kCleared},
  };
  uint64_t refused = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Ref<MTL::RenderPipelineState> pipeline = AttributePipeline(c.format, c.stride);
    ASSERT_TRUE(pipeline);

    Ref<MTL::Texture> target = NewTexture(MTL::PixelFormatRGBA8Unorm, 8, 8);
    MTL::RenderPassDescriptor* pass = ClearedPass(target.get());
    MTL::CommandBuffer* cb = queue()->commandBuffer();
    MTL::RenderCommandEncoder* encoder = cb->renderCommandEncoder(pass);
    encoder->setRenderPipelineState(pipeline.get());
    encoder->setVertexBuffer(positions.get(), 0, 1);
    encoder->setVertexBuffer(c.colours.get(), 0, 2);
    encoder->drawPrimitives(MTL::PrimitiveTypeTriangle, NS::UInteger(0), NS::UInteger(3));
    encoder->endEncoding();
    CommitAndWait(cb);
    pass->release();
    std::vector<uint32_t> texels(64);
    target->getBytes(texels.data(), 8 * 4, MTL::Region::Make2D(0, 0, 8, 8), 0);
    for (uint32_t texel : texels) ASSERT_EQ(texel, c.expected) << std::hex << texel;
    refused += c.expected == kCleared;
    EXPECT_EQ(GuestDrawCountsOf(device()).refused, refused);
  }
}

// A post-tessellation vertex function over the quad domain: patch p spans x from p - 1 to p in
// clip space, from y = -1 up to y = 1 - (2u - 1)^2 along its top edge, so that the tessellated top
// edge is the chord polygon through the vertices at u = k / n of its factor n. Flat colour out.
std::vector<uint32_t> ArchedPatchEvaluationShader() {
  orvix::test::StageModule m(spv::ExecutionModelTessellationEvaluation);
  spv::Builder& b = m.b;
  b.addCapability(spv::CapabilityTessellation);
  const spv::Id type_float = b.makeFloatType(32);
  const spv::Id type_int = b.makeIntType(32);
  const spv::Id tess_coord = m.Variable(spv::StorageClassInput, b.makeVectorType(type_float, 3), "gl_TessCoord");
  b.addDecoration(tess_coord, spv::DecorationBuiltIn, spv::BuiltInTessCoord);
  const spv::Id primitive = m.Variable(spv::StorageClassInput, type_int, "gl_PrimitiveID");
  b.addDecoration(primitive, spv::DecorationBuiltIn, spv::BuiltInPrimitiveId);
  const spv::Id position = m.Variable(spv::StorageClassOutput, m.type_float4, "gl_Position");
  b.addDecoration(position, spv::DecorationBuiltIn, spv::BuiltInPosition);
  const spv::Id colour = m.Variable(spv::StorageClassOutput, m.type_float4, "colour_out", 0);
  b.addDecoration(colour, spv::DecorationFlat);
  const spv::Id coord = b.createLoad(tess_coord, spv::NoPrecision);
  const spv::Id u = b.createCompositeExtract(coord, type_float, 0);
  const spv::Id v = b.createCompositeExtract(coord, type_float, 1);
  const spv::Id patch = b.createUnaryOp(spv::OpConvertSToF, type_float, b.createLoad(primitive, spv::NoPrecision));
  const spv::Id one = b.makeFloatConstant(1.0f), two = b.makeFloatConstant(2.0f);
  const spv::Id x = b.createBinOp(spv::OpFSub, type_float, b.createBinOp(spv::OpFAdd, type_float, u, patch), one);
  const spv::Id centred = b.createBinOp(spv::OpFSub, type_float, b.createBinOp(spv::OpFMul, type_float, u, two), one);
  const spv::Id top = b.createBinOp(spv::OpFSub, type_float, one, b.createBinOp(spv::OpFMul, type_float, centred, centred));
  const spv::Id y = b.createBinOp(spv::OpFSub, type_float,
                                  b.createBinOp(spv::OpFMul, type_float, v, b.createBinOp(spv::OpFAdd, type_float, top, one)),
                                  one);
  b.createStore(b.createCompositeConstruct(m.type_float4, {x, y, b.makeFloatConstant(0.0f), one}), position);
  // The colour: four float words of the storage buffer at set 0, binding 0.
  const spv::Id memory = orvix::test::DeclareWordBlock(m, 0, 0);
  std::vector<spv::Id> components;
  for (int i = 0; i < 4; ++i) components.push_back(orvix::test::LoadMemoryFloat(m, memory, b.makeIntConstant(i), type_float));
  b.createStore(b.createCompositeConstruct(m.type_float4, components), colour);
  b.addExecutionMode(m.main, spv::ExecutionModeQuads);
  b.addExecutionMode(m.main, spv::ExecutionModeSpacingEqual);
  b.addExecutionMode(m.main, spv::ExecutionModeVertexOrderCw);
  return Words(m.Finish());
}

// Two patches with factors 1 and 4 through the post-tessellation function: each patch's pixels are
// those under its chord polygon as computed here, the first a flat top at y = 0, the second an arch
// of four chords; pixels within a pixel and a half of an edge are not judged.
TEST_F(GuestDrawTest, PatchesAreTessellatedWithTheirOwnFactors) {
  if (!GuestDrawCountsOf(device()).vulkan) GTEST_SKIP() << "no Vulkan device";
  // The evaluation stage reads its colour from the vertex stage's buffer 3, not the fragment's.
  SpirvSource evaluation{ArchedPatchEvaluationShader(), "main", MTL::FunctionTypeVertex,
                         {{0, 0, 1, SpirvResourceKind::kStorageBuffer, SpirvImageDimension::k2D, 3}}};
  SpirvSource fragment{FlatColourFragmentShader(), "main", MTL::FunctionTypeFragment, {}};
  Ref<MTL::Function> vs = Function(kVertexText, "vs", std::move(evaluation));
  Ref<MTL::Function> fs = Function(kFragmentText, "fs", std::move(fragment));
  ASSERT_TRUE(vs && fs);
  MTL::RenderPipelineDescriptor* d = MTL::RenderPipelineDescriptor::alloc()->init();
  d->setVertexFunction(vs.get());
  d->setFragmentFunction(fs.get());
  d->setMaxTessellationFactor(64);
  d->colorAttachments()->object(0)->setPixelFormat(MTL::PixelFormatRGBA8Unorm);
  NS::Error* error = nullptr;
  Ref<MTL::RenderPipelineState> pipeline = Ref<MTL::RenderPipelineState>::Adopt(device()->newRenderPipelineState(d, &error));
  d->release();
  ASSERT_TRUE(pipeline);

  constexpr uint32_t kFactors[2] = {1, 4};
  constexpr uint16_t kHalf[2] = {0x3C00, 0x4400};  // 1.0 and 4.0
  std::vector<uint16_t> records;  // a quad patch's four edges and two insides, in halves
  for (uint16_t half : kHalf) records.insert(records.end(), 6, half);
  Ref<MTL::Buffer> factors = NewBufferWith(records);
  constexpr uint32_t kSize = 64;
  Ref<MTL::Texture> target = NewTexture(MTL::PixelFormatRGBA8Unorm, kSize, kSize);
  MTL::RenderPassDescriptor* pass = ClearedPass(target.get());
  MTL::CommandBuffer* cb = queue()->commandBuffer();
  MTL::RenderCommandEncoder* encoder = cb->renderCommandEncoder(pass);
  encoder->setRenderPipelineState(pipeline.get());
  encoder->setTessellationFactorBuffer(factors.get(), 0, 0);
  Ref<MTL::Buffer> colour = NewBufferWith(std::vector<float>{1.0f, 0.5f, 0.0f, 1.0f});
  Ref<MTL::Buffer> other = NewBufferWith(std::vector<float>{0.0f, 1.0f, 0.0f, 1.0f});
  encoder->setVertexBuffer(colour.get(), 0, 3);
  encoder->setFragmentBuffer(other.get(), 0, 3);
  encoder->drawPatches(4, 0, 2, nullptr, 0, 1, 0);
  encoder->endEncoding();
  CommitAndWait(cb);
  pass->release();
  const GuestDrawCounts counts = GuestDrawCountsOf(device());
  EXPECT_EQ(counts.run, 1u);
  EXPECT_EQ(counts.refused, 0u);

  std::vector<uint32_t> texels(kSize * kSize);
  target->getBytes(texels.data(), kSize * 4, MTL::Region::Make2D(0, 0, kSize, kSize), 0);
  const float pixel = 2.0f / kSize;
  uint32_t judged = 0, wrong = 0, drawn = 0;
  for (uint32_t row = 0; row < kSize; ++row) {
    for (uint32_t column = 0; column < kSize; ++column) {
      const float x = -1.0f + (float(column) + 0.5f) * pixel, y = 1.0f - (float(row) + 0.5f) * pixel;
      const uint32_t patch = x < 0.0f ? 0 : 1;
      const float u = x + 1.0f - float(patch);
      const uint32_t n = kFactors[patch];
      const uint32_t k = std::min(uint32_t(u * float(n)), n - 1);
      const auto arch = [](float at) { return 1.0f - (2.0f * at - 1.0f) * (2.0f * at - 1.0f); };
      const float u0 = float(k) / float(n), u1 = float(k + 1) / float(n);
      const float chord = arch(u0) + (arch(u1) - arch(u0)) * (u - u0) / (u1 - u0);
      if (std::abs(y - chord) < 1.5f * pixel) continue;
      ++judged;
      const uint32_t expected = y < chord ? kDrawn : kCleared;
      drawn += expected == kDrawn;
      if (texels[row * kSize + column] != expected && wrong++ < 4) {
        ADD_FAILURE() << "pixel " << column << "," << row << ": " << std::hex << texels[row * kSize + column];
      }
    }
  }
  EXPECT_EQ(wrong, 0u) << "of " << judged << " pixels judged";
  EXPECT_GT(drawn, judged / 4);
}

// Patches of a guest pipeline are refused and counted, not dropped without a word.
TEST_F(GuestDrawTest, ATessellatedDrawIsRefusedAndCounted) {
  if (!GuestDrawCountsOf(device()).vulkan) GTEST_SKIP() << "no Vulkan device";
  Ref<MTL::RenderPipelineState> pipeline = Pipeline(0, FlatColourFragmentShader());
  ASSERT_TRUE(pipeline);
  Ref<MTL::Texture> target = NewTexture(MTL::PixelFormatRGBA8Unorm, 8, 8);
  const std::vector<float> colour = {1.0f, 0.5f, 0.0f, 1.0f};
  Ref<MTL::Buffer> colour_buffer = NewBufferWith(colour);
  Ref<MTL::Buffer> factors = NewBuffer(64);
  MTL::RenderPassDescriptor* pass = ClearedPass(target.get());
  MTL::CommandBuffer* cb = queue()->commandBuffer();
  MTL::RenderCommandEncoder* encoder = cb->renderCommandEncoder(pass);
  encoder->setRenderPipelineState(pipeline.get());
  encoder->setVertexBuffer(colour_buffer.get(), 0, 0);
  encoder->setTessellationFactorBuffer(factors.get(), 0, 0);
  encoder->drawPatches(3, 0, 1, nullptr, 0, 1, 0);
  encoder->endEncoding();
  CommitAndWait(cb);
  pass->release();
  std::vector<uint32_t> texels(64);
  target->getBytes(texels.data(), 8 * 4, MTL::Region::Make2D(0, 0, 8, 8), 0);
  for (uint32_t texel : texels) ASSERT_EQ(texel, kCleared);
  const GuestDrawCounts counts = GuestDrawCountsOf(device());
  EXPECT_EQ(counts.refused, 1u);
  EXPECT_EQ(counts.run, 0u);
}

// A submission past the fence bound loses its batch, counted, while the device keeps what it uses:
// its owners let go of its target and buffer at once, and the next pass is drawn whole.
TEST_F(GuestDrawTest, ABatchPastTheFenceBoundIsLostAndTheNextPassIsDrawn) {
  if (!GuestDrawCountsOf(device()).vulkan) GTEST_SKIP() << "no Vulkan device";
  Ref<MTL::RenderPipelineState> pipeline = Pipeline(0, FlatColourFragmentShader());
  ASSERT_TRUE(pipeline);
  constexpr uint32_t kSize = 256;
  auto pass_over = [&](MTL::Texture* target, NS::UInteger vertices) {
    const std::vector<float> colour = {1.0f, 0.5f, 0.0f, 1.0f};
    Ref<MTL::Buffer> colour_buffer = NewBufferWith(colour);
    MTL::RenderPassDescriptor* pass = ClearedPass(target);
    MTL::CommandBuffer* cb = queue()->commandBuffer();
    MTL::RenderCommandEncoder* encoder = cb->renderCommandEncoder(pass);
    encoder->setRenderPipelineState(pipeline.get());
    encoder->setVertexBuffer(colour_buffer.get(), 0, 0);
    encoder->drawPrimitives(MTL::PrimitiveTypeTriangle, NS::UInteger(0), vertices);
    encoder->endEncoding();
    CommitAndWait(cb);
    pass->release();
  };
  // Thousands of covering triangles cannot finish at once.
  SetGuestDrawFenceBound(std::chrono::nanoseconds(0));
  {
    Ref<MTL::Texture> target = NewTexture(MTL::PixelFormatRGBA8Unorm, kSize, kSize);
    pass_over(target.get(), 3 * 4000);
  }
  SetGuestDrawFenceBound(std::chrono::seconds(10));
  const GuestDrawCounts lost = GuestDrawCountsOf(device());
  EXPECT_EQ(lost.lost, 1u);
  EXPECT_EQ(lost.run, 0u);
  EXPECT_TRUE(lost.vulkan) << "a slow batch is no lost device";

  for (int pass = 0; pass < 2; ++pass) {
    Ref<MTL::Texture> target = NewTexture(MTL::PixelFormatRGBA8Unorm, kSize, kSize);
    pass_over(target.get(), 3);
    std::vector<uint32_t> texels(kSize * kSize);
    target->getBytes(texels.data(), kSize * 4, MTL::Region::Make2D(0, 0, kSize, kSize), 0);
    for (uint32_t texel : texels) ASSERT_EQ(texel, kDrawn) << "pass " << pass;
  }
  const GuestDrawCounts after = GuestDrawCountsOf(device());
  EXPECT_EQ(after.run, 2u);
  EXPECT_EQ(after.lost, 1u);
  EXPECT_EQ(after.refused, 0u);
}

// A command buffer whose batch ran past the fence bound completes only once the device has ended
// that batch: its owners hand what it read (here the colour buffer, as a uniform ring would) to the
// next one at completion, and the late batch must not read it after that.
TEST_F(GuestDrawTest, ACommandBufferWithALateBatchCompletesOnlyOnceTheBatchHasEnded) {
  if (!GuestDrawCountsOf(device()).vulkan) GTEST_SKIP() << "no Vulkan device";
  Ref<MTL::RenderPipelineState> pipeline = Pipeline(0, FlatColourFragmentShader());
  ASSERT_TRUE(pipeline);
  constexpr uint32_t kSize = 256;
  Ref<MTL::Texture> target = NewTexture(MTL::PixelFormatRGBA8Unorm, kSize, kSize);
  const std::vector<float> colour = {1.0f, 0.5f, 0.0f, 1.0f};
  Ref<MTL::Buffer> colour_buffer = NewBufferWith(colour);
  auto event = Ref<MTL::SharedEvent>::Adopt(device()->newSharedEvent());
  MTL::RenderPassDescriptor* pass = ClearedPass(target.get());
  MTL::CommandBuffer* cb = queue()->commandBuffer();
  MTL::RenderCommandEncoder* encoder = cb->renderCommandEncoder(pass);
  encoder->setRenderPipelineState(pipeline.get());
  encoder->setVertexBuffer(colour_buffer.get(), 0, 0);
  encoder->drawPrimitives(MTL::PrimitiveTypeTriangle, NS::UInteger(0), NS::UInteger(3 * 4000));
  encoder->endEncoding();
  // What an event after the pass and the completion each see of the late batch.
  std::atomic<uint64_t> late_at_event{~uint64_t(0)}, late_at_completion{~uint64_t(0)};
  cb->encodeSignalEvent(event.get(), 1);
  cb->addCompletedHandler([&](MTL::CommandBuffer*) {
    late_at_completion = GuestDrawCountsSoFar(device()).late_running;
  });
  std::thread watcher([&] {
    if (event->waitUntilSignaledValue(1, 600'000)) late_at_event = GuestDrawCountsSoFar(device()).late_running;
  });
  // Thousands of covering triangles cannot finish at once.
  SetGuestDrawFenceBound(std::chrono::nanoseconds(0));
  CommitAndWait(cb);
  SetGuestDrawFenceBound(std::chrono::seconds(10));
  watcher.join();
  pass->release();
  EXPECT_EQ(GuestDrawCountsOf(device()).lost, 1u) << "the batch did run past its bound";
  EXPECT_EQ(late_at_completion.load(), 0u);
  EXPECT_EQ(cb->status(), MTL::CommandBufferStatusCompleted) << "a slow batch is no failed buffer";
  EXPECT_EQ(late_at_event.load(), 0u);
}

TEST_F(GuestDrawTest, WithoutAVulkanDeviceGuestDrawsAreRecordedOnly) {
  // The setting names no device: the device's context, made at its first guest draw, has none.
  SetVulkanDeviceName("no device is named like this");
  const GuestDrawCounts counts = GuestDrawCountsOf(device());
  SetVulkanDeviceName("");
  EXPECT_FALSE(counts.vulkan);
  Ref<MTL::RenderPipelineState> pipeline = Pipeline(0, FlatColourFragmentShader());
  ASSERT_TRUE(pipeline);
  CommandRecorder recorder;
  for (uint32_t texel : Draw(pipeline.get(), 0)) ASSERT_EQ(texel, kCleared);
  std::vector<CommandBufferRecord> records = recorder.Take();
  ASSERT_EQ(records.size(), 1u);
  ASSERT_EQ(records[0].Encoders().size(), 1u);
  EXPECT_EQ(records[0].Encoders()[0]->CallsOf<call::DrawPrimitives>().size(), 1u);
  EXPECT_EQ(GuestDrawCountsOf(device()).run, 0u);
}

}  // namespace
}  // namespace orvix::metal::test
