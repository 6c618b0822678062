/*
 * Registers C++ callables as the bodies of Metal functions and checks that dispatches and draws
 * run them on the state the encoder had bound. A registration names a function and a piece of its
 * source text. A function picks up its implementation when it is made, so a registration has to
 * exist before the pipeline is built and live until the work has finished. The kernels' Metal
 * bodies are empty, so the changed words and texels come from the callables.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "orvix/metal/host_functions.h"
#include "orvix/metal/inspect.h"
#include "orvix/metal/texels.h"
#include "tests/platform/metal/metal_fixture.h"

namespace orvix::metal::test {
namespace {

class MetalHostFunctionTest : public MetalTest {
 protected:
  // Returns an empty Ref when the source does not compile, after recording the compiler's message
  // as a test failure. Metal's new... calls hand their caller a reference, which Adopt takes over.
  Ref<MTL::Function> FunctionFrom(const char* source, const char* name) {
    NS::Error* error = nullptr;
    auto library = Ref<MTL::Library>::Adopt(
        device()->newLibrary(NS::String::string(source, NS::UTF8StringEncoding), nullptr, &error));
    // EXPECT and not ASSERT: a failed ASSERT returns without a value, which does not compile in a
    // function that returns one.
    EXPECT_TRUE(library) << (error ? error->localizedDescription()->utf8String() : "");
    if (!library) return {};
    return Ref<MTL::Function>::Adopt(library->newFunction(NS::String::string(name, NS::UTF8StringEncoding)));
  }
  // The source has to define entry_vn. The local function reference ends on return, yet the tests
  // still reach the function through FunctionOf, so they rely on the pipeline keeping it.
  Ref<MTL::ComputePipelineState> KernelFrom(const char* source) {
    Ref<MTL::Function> function = FunctionFrom(source, "entry_vn");
    return Ref<MTL::ComputePipelineState>::Adopt(device()->newComputePipelineState(function.get(), nullptr));
  }
};

// Two kernels that share an entry name, told apart by their source.
constexpr const char* kScaleSource = "// scale_words\nkernel void entry_vn(uint i [[thread_position_in_grid]]) {}";
// The text that the second registration field looks for, here invert_texels, stands only in the
// leading comment of the source. That comment is therefore part of the test and has to stay.
constexpr const char* kInvertSource = "// invert_texels\nkernel void entry_vn(uint2 p [[thread_position_in_grid]]) {}";

TEST_F(MetalHostFunctionTest, ARegisteredKernelRunsOnItsBindings) {
  // Both registrations are declared before the pipelines and last to the end of the test, which
  // covers creation as well as execution.
  HostFunctionRegistration scale({"entry_vn", "scale_words", ComputeFunction([](const ComputeInvocation& run) {
                                    // The span starts at the offset the buffer was bound with:
                                    // element 0 here is words[2], as the buffer is bound 8 bytes
                                    // in.
                                    std::span<std::byte> out = run.bindings.MutableBytes(1);
                                    const auto factor = run.bindings.Read<uint32_t>(0);
                                    // The callable runs for the dispatch as a whole, not once a
                                    // thread, so it walks the grid itself.
                                    for (size_t i = 0; i < run.threads_per_grid.width; ++i) {
                                      uint32_t v;
                                      std::memcpy(&v, out.data() + 4 * i, 4);
                                      v *= factor;
                                      std::memcpy(out.data() + 4 * i, &v, 4);
                                    }
                                  })});
  HostFunctionRegistration invert({"entry_vn", "invert_texels", ComputeFunction([](const ComputeInvocation& run) {
                                     TexelImage from = TextureImage(run.bindings.Texture(0));
                                     TexelImage to = TextureImage(run.bindings.Texture(1));
                                     // The dispatch gives threadgroups, but the grid arrives in
                                     // threads: 2 x 1 groups of 2 x 2 threads make a width of 4
                                     // and a height of 2.
                                     for (uint32_t y = 0; y < run.threads_per_grid.height; ++y) {
                                       for (uint32_t x = 0; x < run.threads_per_grid.width; ++x) {
                                         Float4 c = ReadTexel(from, x, y);
                                         WriteTexel(to, x, y, {1 - c[0], 1 - c[1], 1 - c[2], c[3]});
                                       }
                                     }
                                   })});
  auto scale_pipeline = KernelFrom(kScaleSource);
  auto invert_pipeline = KernelFrom(kInvertSource);
  ASSERT_TRUE(scale_pipeline);
  ASSERT_TRUE(invert_pipeline);
  EXPECT_TRUE(HasHostImplementation(FunctionOf(scale_pipeline.get())));

  auto words = NewBufferWith<uint32_t>({0, 1, 2, 3, 4, 5});
  auto source = NewTexture(MTL::PixelFormatRGBA8Unorm, 4, 2);
  auto target = NewTexture(MTL::PixelFormatRGBA8Unorm, 4, 2, MTL::StorageModePrivate);
  // In little-endian memory the bytes are 40 40 40 FF, so red, green and blue are 0x40 and alpha
  // is full.
  const uint32_t grey = 0xFF404040;
  source->replaceRegion(MTL::Region::Make2D(3, 1, 1, 1), 0, &grey, 4);

  MTL::CommandBuffer* cb = queue()->commandBuffer();
  MTL::ComputeCommandEncoder* encoder = cb->computeCommandEncoder();
  const uint32_t factor = 10;
  encoder->setComputePipelineState(scale_pipeline.get());
  encoder->setBytes(&factor, 4, 0);
  encoder->setBuffer(words.get(), 8, 1);  // words 2 to 5
  encoder->dispatchThreads(MTL::Size::Make(4, 1, 1), MTL::Size::Make(4, 1, 1));
  // The second pipeline goes into the same encoder, so the test also shows that each dispatch
  // keeps the pipeline current when it was encoded.
  encoder->setComputePipelineState(invert_pipeline.get());
  encoder->setTexture(source.get(), 0);
  encoder->setTexture(target.get(), 1);
  encoder->dispatchThreadgroups(MTL::Size::Make(2, 1, 1), MTL::Size::Make(2, 2, 1));  // a 4 x 2 grid
  encoder->endEncoding();
  // The results may be read only after this wait.
  CommitAndWait(cb);

  // 2 to 5 become 20 to 50, while words 0 and 1 lie before the bound offset and keep their values.
  EXPECT_EQ(Contents<uint32_t>(words.get()), (std::vector<uint32_t>{0, 1, 20, 30, 40, 50}));
  const Float4 inverted = ReadTexel(target.get(), 3, 1);
  // 0x40 is 64, so the result is 191/255, about 0.749. It is an exact 8-bit step, and storing it
  // loses nothing.
  EXPECT_FLOAT_EQ(inverted[0], 1.0f - 0x40 / 255.0f);
  EXPECT_FLOAT_EQ(inverted[3], 1.0f);
  // This texel of the source was never written; it reads as 0 and inverts to 1.
  EXPECT_FLOAT_EQ(ReadTexel(target.get(), 0, 0)[0], 1.0f);
}

// The same source is built before, during and after a registration, and only the pipeline made
// during it has an implementation.
TEST_F(MetalHostFunctionTest, FunctionsWithoutImplementationAreOnlyRecorded) {
  auto pipeline = KernelFrom("kernel void entry_vn(uint i [[thread_position_in_grid]]) {}");
  ASSERT_TRUE(pipeline);
  EXPECT_FALSE(HasHostImplementation(FunctionOf(pipeline.get())));
  {
    HostFunctionRegistration late({"entry_vn", "", ComputeFunction([](const ComputeInvocation&) {})});
    EXPECT_FALSE(HasHostImplementation(FunctionOf(pipeline.get()))) << "functions pick theirs up when made";
    // Compiling again makes a new function, which is looked up afresh. It is declared after the
    // registration and so is destroyed before it.
    auto later = KernelFrom("kernel void entry_vn(uint i [[thread_position_in_grid]]) {}");
    EXPECT_TRUE(HasHostImplementation(FunctionOf(later.get())));
  }
  auto after = KernelFrom("kernel void entry_vn(uint i [[thread_position_in_grid]]) {}");
  EXPECT_FALSE(HasHostImplementation(FunctionOf(after.get()))) << "the registration ended with its object";
}

constexpr const char* kQuadSource = R"(
vertex float4 quad_vs(uint v [[vertex_id]], constant float4& rect [[buffer(0)]]) { return float4(0); }
fragment float4 quad_ps(float4 p [[position]], constant float4& colour [[buffer(0)]]) { return colour; }
)";

TEST_F(MetalHostFunctionTest, ADrawRunsItsFragmentImplementationOnTheBoundState) {
  // Atomic, so the count holds whichever thread runs the callable. It is declared before the
  // registration that captures it by reference, so it outlives it.
  std::atomic<int> draws{0};
  HostFunctionRegistration fill({"quad_ps", "", DrawFunction([&](const DrawInvocation& draw) {
                                   ++draws;
                                   EXPECT_EQ(draw.primitive, MTL::PrimitiveTypeTriangleStrip);
                                   EXPECT_EQ(draw.vertex_count, 4u);
                                   // Slot 0 of the fragment stage, set by setFragmentBytes. The
                                   // vertex stage numbers its buffers separately, and its own slot
                                   // 0 stays unbound here.
                                   const auto colour = draw.fragment.Read<std::array<float, 4>>(0);
                                   TexelImage target = TextureImage(draw.pass->colorAttachments()->object(0)->texture());
                                   const MTL::ScissorRect& s = draw.scissor;
                                   // Only the loop bounds apply the scissor, as the callable
                                   // writes straight to the attachment. With {1, 1, 2, 2} both x
                                   // and y run over 1 and 2.
                                   for (NS::UInteger y = s.y; y < s.y + s.height; ++y) {
                                     for (NS::UInteger x = s.x; x < s.x + s.width; ++x) {
                                       WriteTexel(target, uint32_t(x), uint32_t(y), colour);
                                     }
                                   }
                                 })});
  auto vs = FunctionFrom(kQuadSource, "quad_vs");
  auto ps = FunctionFrom(kQuadSource, "quad_ps");
  MTL::RenderPipelineDescriptor* d = MTL::RenderPipelineDescriptor::alloc()->init();
  d->setVertexFunction(vs.get());
  d->setFragmentFunction(ps.get());
  d->colorAttachments()->object(0)->setPixelFormat(MTL::PixelFormatBGRA8Unorm);
  auto pipeline = Ref<MTL::RenderPipelineState>::Adopt(device()->newRenderPipelineState(d, nullptr));
  d->release();
  ASSERT_TRUE(pipeline);

  auto target = NewTexture(MTL::PixelFormatBGRA8Unorm, 4, 4, MTL::StorageModePrivate);
  MTL::RenderPassDescriptor* pass = MTL::RenderPassDescriptor::renderPassDescriptor();
  pass->colorAttachments()->object(0)->setTexture(target.get());
  // No clear colour is set, so Metal's default applies: black with alpha 1.
  pass->colorAttachments()->object(0)->setLoadAction(MTL::LoadActionClear);
  MTL::CommandBuffer* cb = queue()->commandBuffer();
  MTL::RenderCommandEncoder* encoder = cb->renderCommandEncoder(pass);
  const std::array<float, 4> green = {0, 1, 0, 1};
  encoder->setRenderPipelineState(pipeline.get());
  encoder->setFragmentBytes(green.data(), sizeof(green), 0);
  encoder->setScissorRect(MTL::ScissorRect{1, 1, 2, 2});
  encoder->drawPrimitives(MTL::PrimitiveTypeTriangleStrip, 0, 4);
  encoder->endEncoding();
  CommitAndWait(cb);

  EXPECT_EQ(draws.load(), 1);
  EXPECT_EQ(ReadTexel(target.get(), 1, 2)[1], 1.0f);
  EXPECT_EQ(ReadTexel(target.get(), 0, 0)[1], 0.0f) << "outside the scissor the clear stays";
  // Alpha 1 comes from the default clear colour, which tells a cleared texel from one that is
  // merely zero.
  EXPECT_EQ(ReadTexel(target.get(), 0, 0)[3], 1.0f);
}

}  // namespace
}  // namespace orvix::metal::test
