/*
 * Drives the Metal immediate drawer through whole paints and checks both the encoder calls it
 * records and the pixels that come out. The fixture's Paint plays the presenter's part: it clears
 * a small target, runs a body against a UI draw context, commits, waits and returns the render
 * encoder's record, and PaintBatch puts a single batch through the drawer's Begin, batch, draw and
 * End calls on top of it. Allocation filters make chosen Metal objects fail, and captured log
 * lines show which failure was met. The last test feeds the same dialog frames to this drawer and
 * to the software drawer and compares the two pictures.
 */
#include "orvix/ui/metal/metal_immediate_drawer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "orvix/metal/command_record.h"
#include "orvix/metal/inspect.h"
#include "orvix/metal/system.h"
#include "orvix/metal/texels.h"
#include "orvix/ui/console_dialog.h"
#include "orvix/ui/debug_overlay_dialog.h"
#include "orvix/ui/imgui_drawer.h"
#include "orvix/ui/metal/metal_presenter.h"
#include "orvix/ui/metal/metal_provider.h"
#include "orvix/ui/settings_dialog.h"
#include "orvix/ui/software_immediate_drawer.h"
#include "tests/support/log_capture.h"
#include "ui/log_capture_sink.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb_image.h>

namespace orvix::ui::metal {
namespace {

namespace call = orvix::metal::call;
using orvix::metal::CommandBufferRecord;
using orvix::metal::CommandRecorder;
using orvix::metal::EncoderRecord;
using orvix::metal::Float4;
using orvix::metal::Ref;
using orvix::metal::Stage;
using Texture = MetalImmediateDrawer::MetalImmediateTexture;

// Packing through memory puts red at the lowest address on a host of either byte order, which is
// how the vertex layout's four-byte colour is read.
uint32_t Rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  const uint8_t bytes[4] = {r, g, b, a};
  uint32_t value;
  std::memcpy(&value, bytes, 4);
  return value;
}

// Matches a part of a line, so prefixes that the logger adds do not matter.
bool Logged(const test::LogCapture& log, const std::string& text) {
  const std::vector<std::string> lines = log.lines();
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// Copies everything from the offset to the end of the buffer, dropping a tail shorter than one T.
// The offset must not exceed the length, as the unsigned subtraction would wrap, and the buffer
// must have memory the CPU can read.
template <class T>
std::vector<T> Contents(const MTL::Buffer* buffer, size_t offset = 0) {
  std::vector<T> values((buffer->length() - offset) / sizeof(T));
  std::memcpy(values.data(), static_cast<const std::byte*>(buffer->contents()) + offset, values.size() * sizeof(T));
  return values;
}

// A quad from (x0, y0) to (x1, y1) in coordinate-space units, as two indexed triangles.
struct Quad {
  // Corners go round from the top left, with texture coordinates from 0 to 1 across the quad, so a
  // texture fills it exactly once.
  Quad(float x0, float y0, float x1, float y1, uint32_t color)
      : vertices{{{x0, y0, 0, 0, color}, {x1, y0, 1, 0, color}, {x1, y1, 1, 1, color}, {x0, y1, 0, 1, color}}} {}
  // The batch points into this quad's arrays, so the quad has to live until BeginDrawBatch has
  // taken its copies.
  ImmediateDrawBatch Batch() const { return {vertices.data(), 4, indices.data(), 6}; }
  std::array<ImmediateVertex, 4> vertices;
  // The triangles share the diagonal from corner 0 to corner 2. Drawing just the first three
  // indices covers the top right half, which some tests use to tell a partial draw from a whole
  // one.
  std::array<uint16_t, 6> indices{0, 1, 2, 0, 2, 3};
};

// Builds a draw whose remaining fields, such as the scissor, keep their defaults. The index offset
// counts indices, not bytes, and a null texture means an untextured draw.
ImmediateDraw TriangleDraw(int32_t count, int32_t index_offset = 0, int32_t base_vertex = 0,
                           ImmediateTexture* texture = nullptr) {
  ImmediateDraw draw;
  draw.primitive_type = ImmediatePrimitiveType::kTriangles;
  draw.count = count;
  draw.index_offset = index_offset;
  draw.base_vertex = base_vertex;
  draw.texture = texture;
  return draw;
}

class MetalImmediateDrawerTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kWidth = 64;
  static constexpr uint32_t kHeight = 32;
  // The clear colour of every paint: exact in eight bits.
  static constexpr std::array<uint8_t, 4> kClear = {32, 64, 96, 255};

  void SetUp() override {
    // The traits are global, so they are reset before the provider is made, and a test does not
    // inherit those another one left.
    orvix::metal::SetDefaultDeviceTraits(orvix::metal::DeviceTraits{});
    provider_ = MetalProvider::Create();
    presenter_ = provider_->CreatePresenter([](bool, bool) {});
    ASSERT_TRUE(presenter_);
    drawer_ = std::make_unique<MetalImmediateDrawer>(provider_.get());
    ASSERT_TRUE(drawer_->Initialize());
    target_ = NewTarget(kWidth, kHeight);
  }
  void TearDown() override {
    // Some tests end with a filter still installed. It goes first, so that it can neither refuse
    // anything during the teardown nor reach the next test.
    orvix::metal::SetAllocationFilter(nullptr);
    // The drawer was built on the provider's raw pointer and so goes before it; the pool goes
    // last, when the objects above are done with what it holds.
    drawer_.reset();
    presenter_.reset();
    provider_.reset();
    pool_->release();
  }

  // Shared storage lets the CPU read the pixels after a paint, and the shader-read usage lets such
  // a texture also be drawn from, as the wrapping test does. The descriptor is autoreleased and
  // goes with pool_, whereas the texture is owned by the returned reference.
  Ref<MTL::Texture> NewTarget(uint32_t width, uint32_t height) {
    MTL::TextureDescriptor* d =
        MTL::TextureDescriptor::texture2DDescriptor(MTL::PixelFormatBGRA8Unorm, width, height, false);
    d->setUsage(MTL::TextureUsageRenderTarget | MTL::TextureUsageShaderRead);
    d->setStorageMode(MTL::StorageModeShared);
    return Ref<MTL::Texture>::Adopt(provider_->device()->newTexture(d));
  }

  // One paint into the target, as the presenter makes it: a render pass that clears, a UI draw
  // context over its encoder, then the commit. Returns the render encoder's record.
  EncoderRecord Paint(const std::function<void(MetalUIDrawContext&)>& body, MTL::Texture* target = nullptr) {
    if (!target) target = target_.get();
    // Made before the command buffer, so that the buffer's whole life falls within the recording.
    CommandRecorder recorder;
    MTL::CommandBuffer* command_buffer = provider_->command_queue()->commandBuffer();
    MTL::RenderPassDescriptor* pass = MTL::RenderPassDescriptor::renderPassDescriptor();
    MTL::RenderPassColorAttachmentDescriptor* color = pass->colorAttachments()->object(0);
    color->setTexture(target);
    color->setLoadAction(MTL::LoadActionClear);
    color->setStoreAction(MTL::StoreActionStore);
    color->setClearColor(MTL::ClearColor::Make(kClear[0] / 255.0, kClear[1] / 255.0, kClear[2] / 255.0, 1.0));
    MTL::RenderCommandEncoder* encoder = command_buffer->renderCommandEncoder(pass);
    {
      // The inner scope ends the UI context before the encoder it was given is ended.
      MetalUIDrawContext context(*presenter_, uint32_t(target->width()), uint32_t(target->height()), command_buffer,
                                 encoder);
      body(context);
    }
    encoder->endEncoding();
    command_buffer->commit();
    // Callers read pixels and buffer contents as soon as this returns, so the work has to be
    // finished here.
    command_buffer->waitUntilCompleted();
    std::vector<CommandBufferRecord> records = recorder.Take();
    EXPECT_EQ(records.size(), 1u);
    // Without a record an empty one is returned, so the caller's count checks fail instead of the
    // dereference below crashing.
    if (records.empty() || records[0].Encoders().empty()) return {};
    return *records[0].Encoders()[0];
  }

  // Paints one batch with the given draws in a coordinate space of the target's size.
  EncoderRecord PaintBatch(const ImmediateDrawBatch& batch, const std::vector<ImmediateDraw>& draws,
                           float space_width = kWidth, float space_height = kHeight) {
    // This is the order of calls that the drawer is used with: draws lie inside a batch, and
    // batches lie between Begin and End. Tests that need several batches, or a change between
    // them, call Paint with a body of their own.
    return Paint([&](MetalUIDrawContext& context) {
      drawer_->Begin(context, space_width, space_height);
      drawer_->BeginDrawBatch(batch);
      for (const ImmediateDraw& draw : draws) drawer_->Draw(draw);
      drawer_->EndDrawBatch();
      drawer_->End();
    });
  }

  // ReadTexel yields red, green, blue and alpha as fractions whatever order the format stores them
  // in, so results from the BGRA target compare directly with RGBA lists. Rounding restores the
  // byte: 32 / 255 read as a float and multiplied by 255 gives 32 again.
  std::array<uint8_t, 4> Pixel(uint32_t x, uint32_t y, MTL::Texture* texture = nullptr) const {
    const Float4 c = orvix::metal::ReadTexel(texture ? texture : target_.get(), x, y);
    return {uint8_t(std::lround(c[0] * 255)), uint8_t(std::lround(c[1] * 255)), uint8_t(std::lround(c[2] * 255)),
            uint8_t(std::lround(c[3] * 255))};
  }

  // The pool exists from construction, before SetUp makes its first autoreleased object, and is
  // released by hand in TearDown. target_ has a reference of its own, so it outlives the pool and
  // goes with the fixture.
  NS::AutoreleasePool* pool_ = NS::AutoreleasePool::alloc()->init();
  std::unique_ptr<MetalProvider> provider_;
  std::unique_ptr<Presenter> presenter_;
  std::unique_ptr<MetalImmediateDrawer> drawer_;
  Ref<MTL::Texture> target_;
};

TEST_F(MetalImmediateDrawerTest, AllDrawsGoThroughOneBlendedPipelineOverTheUIVertexLayout) {
  const Quad quad(0, 0, 8, 8, Rgba(255, 255, 255, 255));
  // Two draws over the same indices, all six and then the last three, show whether the pipeline is
  // bound per draw or per batch.
  const EncoderRecord record = PaintBatch(quad.Batch(), {TriangleDraw(6), TriangleDraw(3, 3)});
  const auto pipelines = record.CallsOf<call::SetRenderPipelineState>();
  ASSERT_EQ(pipelines.size(), 2u) << "set on every draw";
  EXPECT_EQ(pipelines[0]->state.get(), pipelines[1]->state.get());

  const MTL::RenderPipelineDescriptor& d = orvix::metal::DescriptorOf(pipelines[0]->state.get());
  EXPECT_STREQ(d.label()->utf8String(), "ImGui Pipeline");
  EXPECT_EQ(d.depthAttachmentPixelFormat(), MTL::PixelFormatInvalid);
  EXPECT_EQ(d.stencilAttachmentPixelFormat(), MTL::PixelFormatInvalid);
  EXPECT_EQ(d.sampleCount(), 1u);
  const MTL::RenderPipelineColorAttachmentDescriptor* color = d.colorAttachments()->object(0);
  EXPECT_EQ(color->pixelFormat(), MTL::PixelFormatBGRA8Unorm);
  EXPECT_TRUE(color->isBlendingEnabled());
  EXPECT_EQ(color->rgbBlendOperation(), MTL::BlendOperationAdd);
  EXPECT_EQ(color->alphaBlendOperation(), MTL::BlendOperationAdd);
  EXPECT_EQ(color->sourceRGBBlendFactor(), MTL::BlendFactorSourceAlpha);
  EXPECT_EQ(color->sourceAlphaBlendFactor(), MTL::BlendFactorSourceAlpha);
  EXPECT_EQ(color->destinationRGBBlendFactor(), MTL::BlendFactorOneMinusSourceAlpha);
  EXPECT_EQ(color->destinationAlphaBlendFactor(), MTL::BlendFactorOneMinusSourceAlpha);

  const MTL::VertexDescriptor* layout = d.vertexDescriptor();
  ASSERT_NE(layout, nullptr);
  // The offsets follow from the vertex: two floats of position, two floats of texture coordinates
  // at 8, four colour bytes at 16, so 20 bytes in all, the stride checked below.
  const struct {
    MTL::VertexFormat format;
    NS::UInteger offset;
  } attributes[] = {
      {MTL::VertexFormatFloat2, 0}, {MTL::VertexFormatFloat2, 8}, {MTL::VertexFormatUChar4Normalized, 16}};
  for (NS::UInteger i = 0; i < 3; ++i) {
    EXPECT_EQ(layout->attributes()->object(i)->format(), attributes[i].format) << i;
    EXPECT_EQ(layout->attributes()->object(i)->offset(), attributes[i].offset) << i;
    // Vertex data sits at buffer index 1 because index 0 carries the inverse coordinate space that
    // Begin passes as bytes.
    EXPECT_EQ(layout->attributes()->object(i)->bufferIndex(), 1u) << i;
  }
  EXPECT_EQ(layout->layouts()->object(1)->stride(), 20u);
  EXPECT_EQ(layout->layouts()->object(1)->stepFunction(), MTL::VertexStepFunctionPerVertex);
  EXPECT_EQ(layout->layouts()->object(1)->stepRate(), 1u);

  ASSERT_NE(d.vertexFunction(), nullptr);
  ASSERT_NE(d.fragmentFunction(), nullptr);
  EXPECT_EQ(d.vertexFunction()->functionType(), MTL::FunctionTypeVertex);
  EXPECT_EQ(d.fragmentFunction()->functionType(), MTL::FunctionTypeFragment);
  EXPECT_STREQ(d.fragmentFunction()->name()->utf8String(), "entry_vn");
  EXPECT_TRUE(orvix::metal::HasHostImplementation(d.fragmentFunction()));
  EXPECT_EQ(Pixel(3, 3), (std::array<uint8_t, 4>{255, 255, 255, 255})) << "the host implementation drew the quad";
}

// One way to make Initialize fail, or not. The message is what the log must contain, which tells a
// failure at the intended step from one at another.
struct InitializeFailure {
  const char* name;
  orvix::metal::Allocation refused;
  int allowed_before;  // requests of that kind that still succeed
  bool initializes;
  const char* message;
};

// Runs Initialize once per case with a single kind of allocation refused. A refused default
// sampler is the one case that still initializes.
TEST_F(MetalImmediateDrawerTest, InitializeFailsOnlyWithoutTextureShadersOrPipeline) {
  const InitializeFailure cases[] = {
      {"white texture", orvix::metal::Allocation::kTexture, 0, false,
       "MetalImmediateDrawer: Failed to create white texture"},
      {"vertex shader", orvix::metal::Allocation::kLibrary, 0, false,
       "MetalImmediateDrawer: Failed to create library for immediate_vs: out of compiler memory"},
      {"pixel shader", orvix::metal::Allocation::kLibrary, 1, false,
       "MetalImmediateDrawer: Failed to create library for immediate_ps: out of compiler memory"},
      {"pipeline", orvix::metal::Allocation::kRenderPipelineState, 0, false,
       "MetalImmediateDrawer: Failed to create pipeline: out of pipeline memory"},
      {"default sampler", orvix::metal::Allocation::kSamplerState, 0, true, "MetalImmediateDrawer initialized"},
  };
  for (const InitializeFailure& c : cases) {
    test::LogCapture log;
    int allowed = c.allowed_before;
    orvix::metal::SetAllocationFilter(
        [&](const orvix::metal::AllocationRequest& request) { return request.kind == c.refused && allowed-- <= 0; });
    auto drawer = std::make_unique<MetalImmediateDrawer>(provider_.get());
    EXPECT_EQ(drawer->Initialize(), c.initializes) << c.name;
    // The filter refers to locals of this loop pass, so it is taken out before they end.
    orvix::metal::SetAllocationFilter(nullptr);
    EXPECT_TRUE(Logged(log, c.message)) << c.name;
    // The log must show the shutdown line after a failed Initialize as well, so destruction has to
    // cope with a drawer that is only partly built.
    drawer.reset();  // releases whatever was made
    EXPECT_TRUE(Logged(log, "Metal immediate drawer shut down")) << c.name;
  }
}

TEST_F(MetalImmediateDrawerTest, TheProviderHandsOutOnlyInitializedDrawers) {
  std::unique_ptr<ImmediateDrawer> made = provider_->CreateImmediateDrawer();
  ASSERT_TRUE(made);
  EXPECT_NE(dynamic_cast<MetalImmediateDrawer*>(made.get()), nullptr);
  // Capturing starts after the successful drawer was made, and that one lives until the test ends,
  // so the shutdown line found below belongs to the drawer that failed.
  test::LogCapture log;
  orvix::metal::SetAllocationFilter([](const orvix::metal::AllocationRequest& r) {
    return r.kind == orvix::metal::Allocation::kRenderPipelineState;
  });
  EXPECT_EQ(provider_->CreateImmediateDrawer(), nullptr);
  EXPECT_TRUE(Logged(log, "Metal immediate drawer failed to initialize"));
  EXPECT_TRUE(Logged(log, "Metal immediate drawer shut down")) << "the failed drawer was destroyed";
}

TEST_F(MetalImmediateDrawerTest, BeginCoversTheTargetAndPassesTheInverseCoordinateSpace) {
  // The coordinate space, 100 by 50, differs from the 64 by 32 target on purpose: passing the
  // target's size where the space's belongs would leave wrong factors and uncovered pixels.
  const Quad quad(0, 0, 100, 50, Rgba(0, 255, 0, 255));
  const EncoderRecord record = PaintBatch(quad.Batch(), {TriangleDraw(6)}, 100, 50);
  const auto viewports = record.CallsOf<call::SetViewport>();
  ASSERT_EQ(viewports.size(), 1u);
  const MTL::Viewport& v = viewports[0]->viewport;
  EXPECT_EQ(v.originX, 0.0);
  EXPECT_EQ(v.originY, 0.0);
  EXPECT_EQ(v.width, double(kWidth));
  EXPECT_EQ(v.height, double(kHeight));
  EXPECT_EQ(v.znear, 0.0);
  EXPECT_EQ(v.zfar, 1.0);
  const auto scissors = record.CallsOf<call::SetScissorRect>();
  ASSERT_FALSE(scissors.empty());
  // The first scissor is the one Begin sets. It spans the target, so a clip left by an earlier
  // draw does not carry over.
  EXPECT_EQ(scissors[0]->rect.width, kWidth);
  EXPECT_EQ(scissors[0]->rect.height, kHeight);
  const auto bytes = record.CallsOf<call::SetBytes>();
  ASSERT_EQ(bytes.size(), 1u);
  EXPECT_EQ(bytes[0]->stage, Stage::kVertex);
  EXPECT_EQ(bytes[0]->index, 0u);
  ASSERT_EQ(bytes[0]->bytes.size(), 8u);
  float inv[2];
  std::memcpy(inv, bytes[0]->bytes.data(), 8);
  // The vertex shader gets factors to multiply by, so the corner (100, 50) becomes (1, 1). The
  // values are compared exactly because the same float division produces them on both sides.
  EXPECT_EQ(inv[0], 1.0f / 100.0f);
  EXPECT_EQ(inv[1], 1.0f / 50.0f);
  // (100, 50) is the bottom-right corner of the 64 x 32 target: the quad covers every pixel.
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x)
      ASSERT_EQ(Pixel(x, y), (std::array<uint8_t, 4>{0, 255, 0, 255})) << x << "," << y;
  }
}

TEST_F(MetalImmediateDrawerTest, EachBatchDrawsFromCopiesOfItsOwnVerticesAndIndices) {
  // Batch 1: two quads, indexed, drawn by two draws (the second through the base vertex); batch 2:
  // the same vertices without indices.
  std::vector<ImmediateVertex> vertices;
  // Flattened, the red quad takes vertices 0 to 3 and the blue quad 4 to 7.
  for (const Quad& q : {Quad(0, 0, 4, 4, Rgba(255, 0, 0, 255)), Quad(8, 0, 12, 4, Rgba(0, 0, 255, 255))}) {
    vertices.insert(vertices.end(), q.vertices.begin(), q.vertices.end());
  }
  // Kept because the array itself is wiped during the paint; the buffer's contents are compared
  // with this copy.
  const std::vector<ImmediateVertex> original = vertices;
  // Both halves hold the same six numbers, so the second quad can be reached only if the draw's
  // base vertex is added: 0, 1, 2 with base 4 means 4, 5, 6.
  const std::vector<uint16_t> indices = {0, 1, 2, 0, 2, 3, 0, 1, 2, 0, 2, 3};
  // The first triangle of each quad, written out without indices; the blue one starts at vertex 3.
  const std::vector<ImmediateVertex> strip = {vertices[0], vertices[1], vertices[2],
                                              vertices[4], vertices[5], vertices[6]};
  const EncoderRecord record = Paint([&](MetalUIDrawContext& context) {
    drawer_->Begin(context, kWidth, kHeight);
    drawer_->BeginDrawBatch({vertices.data(), int32_t(vertices.size()), indices.data(), int32_t(indices.size())});
    // The caller may reuse its arrays at once: the batch keeps copies.
    std::fill(vertices.begin(), vertices.end(), ImmediateVertex{});
    drawer_->Draw(TriangleDraw(6, 0, 0));
    // Starts at the seventh index and adds 4 to each, which selects the blue quad.
    drawer_->Draw(TriangleDraw(6, 6, 4));
    drawer_->EndDrawBatch();
    drawer_->BeginDrawBatch({strip.data(), int32_t(strip.size()), nullptr, 0});
    // Three vertices from base vertex 3 draw the blue triangle and leave the red one out.
    drawer_->Draw(TriangleDraw(3, 0, 3));
    drawer_->EndDrawBatch();
    drawer_->End();
  });

  const auto buffers = record.CallsOf<call::SetBuffer>();
  ASSERT_EQ(buffers.size(), 2u) << "one vertex buffer per batch";
  EXPECT_NE(buffers[0]->buffer.get(), buffers[1]->buffer.get());
  for (const call::SetBuffer* b : buffers) {
    EXPECT_EQ(b->stage, Stage::kVertex);
    EXPECT_EQ(b->index, 1u);
    EXPECT_EQ(b->offset, 0u);
    EXPECT_EQ(b->buffer->storageMode(), MTL::StorageModeShared);
  }
  const std::vector<ImmediateVertex> copied = Contents<ImmediateVertex>(buffers[0]->buffer.get());
  ASSERT_EQ(copied.size(), original.size());
  // The source array was wiped before the draws were made, so equal bytes mean that the data was
  // copied in BeginDrawBatch and not later.
  EXPECT_EQ(std::memcmp(copied.data(), original.data(), copied.size() * sizeof(ImmediateVertex)), 0);

  const auto indexed = record.CallsOf<call::DrawIndexedPrimitives>();
  ASSERT_EQ(indexed.size(), 2u);
  for (const call::DrawIndexedPrimitives* d : indexed) {
    EXPECT_EQ(d->type, MTL::PrimitiveTypeTriangle);
    EXPECT_EQ(d->index_count, 6u);
    EXPECT_EQ(d->index_type, MTL::IndexTypeUInt16);
    EXPECT_EQ(d->index_buffer.get(), indexed[0]->index_buffer.get()) << "one index buffer per batch";
    EXPECT_EQ(d->instance_count, 1u);
    EXPECT_EQ(d->base_instance, 0u);
  }
  EXPECT_EQ(indexed[0]->index_buffer_offset, 0u);
  EXPECT_EQ(indexed[0]->base_vertex, 0);
  // Metal takes this offset in bytes: 6 indices of 2 bytes each are 12.
  EXPECT_EQ(indexed[1]->index_buffer_offset, 12u) << "the first index in bytes";
  EXPECT_EQ(indexed[1]->base_vertex, 4);
  EXPECT_EQ(indexed[0]->index_buffer->storageMode(), MTL::StorageModeShared);
  EXPECT_EQ(Contents<uint16_t>(indexed[0]->index_buffer.get()), indices);

  const auto plain = record.CallsOf<call::DrawPrimitives>();
  ASSERT_EQ(plain.size(), 1u) << "a batch without indices draws non-indexed";
  EXPECT_EQ(plain[0]->type, MTL::PrimitiveTypeTriangle);
  EXPECT_EQ(plain[0]->vertex_start, 3u) << "from the draw's base vertex";
  EXPECT_EQ(plain[0]->vertex_count, 3u);

  EXPECT_EQ(Pixel(1, 1), (std::array<uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(Pixel(9, 2), (std::array<uint8_t, 4>{0, 0, 255, 255})) << "drawn by both batches";
  EXPECT_EQ(Pixel(9, 3), (std::array<uint8_t, 4>{0, 0, 255, 255})) << "drawn by the indexed batch";
  EXPECT_EQ(Pixel(20, 2), kClear);
}

// The index pointer is valid here, so it is the count of zero that selects the non-indexed path,
// and the draw then starts at its base vertex, covering vertices 1 to 3.
TEST_F(MetalImmediateDrawerTest, ABatchWithAnIndexCountOfZeroDrawsNonIndexed) {
  const Quad quad(0, 0, 4, 4, Rgba(255, 0, 0, 255));
  const EncoderRecord record = PaintBatch({quad.vertices.data(), 4, quad.indices.data(), 0}, {TriangleDraw(3, 0, 1)});
  EXPECT_TRUE(record.CallsOf<call::DrawIndexedPrimitives>().empty());
  const auto plain = record.CallsOf<call::DrawPrimitives>();
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0]->vertex_start, 1u);
}

TEST_F(MetalImmediateDrawerTest, DrawsOfABatchWhoseVertexBufferFailedAreNotIssued) {
  // A frame before, whose command buffer holds its own vertex buffer.
  const Quad red(0, 0, 8, 8, Rgba(255, 0, 0, 255));
  ASSERT_EQ(PaintBatch(red.Batch(), {TriangleDraw(6)}).CallsOf<call::DrawIndexedPrimitives>().size(), 1u);

  test::LogCapture log;
  const Quad green(0, 0, 8, 8, Rgba(0, 255, 0, 255));
  const Quad blue(8, 0, 16, 8, Rgba(0, 0, 255, 255));
  // The filter reads this flag by reference, which lets the paint's body refuse buffers for the
  // middle batch and allow them again for the last.
  bool refuse = false;
  orvix::metal::SetAllocationFilter([&](const orvix::metal::AllocationRequest& request) {
    return refuse && request.kind == orvix::metal::Allocation::kBuffer;
  });
  const EncoderRecord record = Paint([&](MetalUIDrawContext& context) {
    drawer_->Begin(context, kWidth, kHeight);
    drawer_->BeginDrawBatch(green.Batch());
    drawer_->Draw(TriangleDraw(6));
    drawer_->EndDrawBatch();
    refuse = true;
    drawer_->BeginDrawBatch(blue.Batch());
    drawer_->Draw(TriangleDraw(6));
    drawer_->EndDrawBatch();
    refuse = false;
    drawer_->BeginDrawBatch(blue.Batch());
    drawer_->Draw(TriangleDraw(3));
    drawer_->EndDrawBatch();
    drawer_->End();
  });
  EXPECT_TRUE(Logged(log, "Metal immediate drawer failed to create vertex buffer for 4 vertices"));
  const auto draws = record.CallsOf<call::DrawIndexedPrimitives>();
  // Three draws were asked for. A batch that could not get its vertices must not draw with the
  // buffer still bound from the batch before it, and its failure must not outlast it.
  ASSERT_EQ(draws.size(), 2u) << "the failed batch's draw is skipped; the next batch draws again";
  EXPECT_EQ(draws[1]->index_count, 3u);
  // One binding each for the first and the last batch; the refused batch binds nothing.
  EXPECT_EQ(record.CallsOf<call::SetBuffer>().size(), 2u);
  EXPECT_EQ(Pixel(3, 3), (std::array<uint8_t, 4>{0, 255, 0, 255}));
  // The last draw takes three indices, the triangle (8, 0), (16, 0), (16, 8), and the centre
  // (14.5, 1.5) lies inside it.
  EXPECT_EQ(Pixel(14, 1), (std::array<uint8_t, 4>{0, 0, 255, 255})) << "the last batch's triangle";
  // This pixel lies in the blue quad's other triangle, which the refused batch's six indices would
  // have reached and the last draw's three do not.
  EXPECT_EQ(Pixel(9, 6), kClear) << "not drawn from the green batch's vertices";

  // A failed index buffer does not turn the batch's draws into non-indexed ones.
  orvix::metal::SetAllocationFilter([&](const orvix::metal::AllocationRequest& request) {
    // Six 16-bit indices take 12 bytes and four 20-byte vertices take 80, so the size picks out
    // the index buffer while the vertex buffer is still made.
    return request.kind == orvix::metal::Allocation::kBuffer && request.bytes == 12;
  });
  const EncoderRecord without_indices = PaintBatch(green.Batch(), {TriangleDraw(6)});
  EXPECT_TRUE(Logged(log, "Metal immediate drawer failed to create index buffer for 6 indices"));
  // Falling back to plain vertices would draw them in the wrong order, so the batch draws nothing
  // at all.
  EXPECT_TRUE(without_indices.CallsOf<call::DrawPrimitives>().empty());
  EXPECT_TRUE(without_indices.CallsOf<call::DrawIndexedPrimitives>().empty());
}

TEST_F(MetalImmediateDrawerTest, DrawsReachingPastTheirBatchAreSkipped) {
  const Quad quad(0, 0, 8, 8, Rgba(255, 0, 0, 255));
  // No draw here fits the six indices: a count of zero, a negative count, indices 3 to 8, and a
  // start before the first index.
  const EncoderRecord indexed =
      PaintBatch(quad.Batch(), {TriangleDraw(0), TriangleDraw(-3), TriangleDraw(6, 3), TriangleDraw(3, -3)});
  EXPECT_TRUE(indexed.CallsOf<call::DrawIndexedPrimitives>().empty());
  // Of four vertices, base 2 with count 3 would reach a fifth and base -1 starts before the first.
  // Count 4 from 0 ends exactly at the limit and is the one that must be issued.
  const EncoderRecord plain = PaintBatch({quad.vertices.data(), 4, nullptr, 0},
                                         {TriangleDraw(3, 0, 2), TriangleDraw(3, 0, -1), TriangleDraw(4, 0, 0)});
  const auto draws = plain.CallsOf<call::DrawPrimitives>();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0]->vertex_count, 4u);
}

// The kind is compared as a raw number, so values without a name of their own also have a defined
// result: lines, even for 0xFFFFFFFF.
TEST_F(MetalImmediateDrawerTest, PrimitiveKindOneDrawsTrianglesAndEveryOtherLines) {
  const struct {
    uint32_t kind;
    MTL::PrimitiveType expected;
  } cases[] = {{1, MTL::PrimitiveTypeTriangle},
               {0, MTL::PrimitiveTypeLine},
               {2, MTL::PrimitiveTypeLine},
               {0xFFFFFFFF, MTL::PrimitiveTypeLine}};
  const Quad quad(0, 0, 8, 8, Rgba(255, 0, 0, 255));
  for (const auto& c : cases) {
    ImmediateDraw draw = TriangleDraw(6);
    draw.primitive_type = static_cast<ImmediatePrimitiveType>(c.kind);
    const EncoderRecord record = PaintBatch(quad.Batch(), {draw});
    const auto draws = record.CallsOf<call::DrawIndexedPrimitives>();
    ASSERT_EQ(draws.size(), 1u) << c.kind;
    EXPECT_EQ(draws[0]->type, c.expected) << c.kind;
  }
  // Lines from the quad's corners 0-1, 2-0 and 2-3: its top edge is drawn, its inside is not.
  ImmediateDraw lines = TriangleDraw(6);
  lines.primitive_type = ImmediatePrimitiveType::kLines;
  // Corners at half units put the edges on pixel centres: the top edge at y = 0.5 fills row 0 and
  // the bottom one at 7.5 fills row 7. Pixel (5, 2) is off the diagonal from corner 2 to corner 0,
  // so it keeps the clear colour.
  const Quad outline(0.5f, 0.5f, 7.5f, 7.5f, Rgba(255, 0, 0, 255));
  PaintBatch(outline.Batch(), {lines});
  EXPECT_EQ(Pixel(4, 0), (std::array<uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(Pixel(4, 7), (std::array<uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(Pixel(5, 2), kClear);
}

// A scissor in coordinate-space units and the rectangle in target pixels expected from it. rect is
// read only when drawn is true.
struct ScissorCase {
  const char* name;
  float left, top, width, height;  // coordinate space 32 x 16: half the target's pixels
  bool drawn;
  MTL::ScissorRect rect;
};

TEST_F(MetalImmediateDrawerTest, TheScissorClipsToTheTargetInItsPixels) {
  // Units double into pixels and are then cut to the target. In the second case x runs from -8 to
  // 12 and becomes 0 to 12, while y runs from 24 to 44 and becomes 24 to 32, hence {0, 24, 12, 8}.
  // The third starts at x = 80, beyond the 64 columns, and the fourth has no width.
  const ScissorCase cases[] = {
      {"inside", 2, 1, 4, 3, true, {4, 2, 8, 6}},
      {"partly outside", -4, 12, 10, 10, true, {0, 24, 12, 8}},
      {"wholly outside", 40, 0, 8, 8, false, {}},
      {"empty", 4, 4, 0, 4, false, {}},
  };
  // The quad fills the whole coordinate space, so whatever stays at the clear colour was cut by
  // the scissor.
  const Quad quad(0, 0, 32, 16, Rgba(255, 255, 0, 255));
  for (const ScissorCase& c : cases) {
    ImmediateDraw draw = TriangleDraw(6);
    draw.scissor = true;
    draw.scissor_left = c.left;
    draw.scissor_top = c.top;
    draw.scissor_width = c.width;
    draw.scissor_height = c.height;
    const EncoderRecord record = PaintBatch(quad.Batch(), {draw}, 32, 16);
    const auto scissors = record.CallsOf<call::SetScissorRect>();
    ASSERT_EQ(scissors.size(), c.drawn ? 2u : 1u) << c.name << ": Begin's, then the draw's";
    // The pipeline is set even for a draw that is then dropped: the scissor is judged after it,
    // but before texture and sampler are bound.
    EXPECT_EQ(record.CallsOf<call::SetRenderPipelineState>().size(), 1u) << c.name;
    if (!c.drawn) {
      EXPECT_TRUE(record.CallsOf<call::SetTexture>().empty()) << c.name;
      EXPECT_TRUE(record.CallsOf<call::SetSamplerState>().empty()) << c.name;
      EXPECT_TRUE(record.CallsOf<call::DrawIndexedPrimitives>().empty()) << c.name;
      EXPECT_EQ(Pixel(10, 10), kClear) << c.name;
      continue;
    }
    const MTL::ScissorRect& r = scissors[1]->rect;
    EXPECT_EQ(r.x, c.rect.x) << c.name;
    EXPECT_EQ(r.y, c.rect.y) << c.name;
    EXPECT_EQ(r.width, c.rect.width) << c.name;
    EXPECT_EQ(r.height, c.rect.height) << c.name;
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        // Left and top edges belong to the rectangle, right and bottom ones do not, so a wrong
        // edge of even one pixel shows up.
        const bool inside = x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
        const std::array<uint8_t, 4> expected = inside ? std::array<uint8_t, 4>{255, 255, 0, 255} : kClear;
        ASSERT_EQ(Pixel(x, y), expected) << c.name << " " << x << "," << y;
      }
    }
  }
}

TEST_F(MetalImmediateDrawerTest, AnUntexturedDrawSamplesOpaqueWhiteSoItsColourIsTheVertexColour) {
  const Quad quad(0, 0, 8, 8, Rgba(200, 100, 50, 255));
  const EncoderRecord record = PaintBatch(quad.Batch(), {TriangleDraw(6)});
  const auto textures = record.CallsOf<call::SetTexture>();
  const auto samplers = record.CallsOf<call::SetSamplerState>();
  ASSERT_EQ(textures.size(), 1u);
  ASSERT_EQ(samplers.size(), 1u);
  EXPECT_EQ(textures[0]->stage, Stage::kFragment);
  EXPECT_EQ(textures[0]->index, 0u);
  // Untextured draws go through the same fragment function as textured ones. Sampling 1.0 in each
  // channel leaves the vertex colour unchanged, so no second pipeline is needed.
  MTL::Texture* white = textures[0]->texture.get();
  EXPECT_EQ(white->width(), 1u);
  EXPECT_EQ(white->height(), 1u);
  EXPECT_EQ(white->pixelFormat(), MTL::PixelFormatRGBA8Unorm);
  uint32_t texel = 0;
  white->getBytes(&texel, 4, MTL::Region::Make2D(0, 0, 1, 1), 0);
  EXPECT_EQ(texel, 0xFFFFFFFFu);
  const MTL::SamplerDescriptor& sampler = orvix::metal::DescriptorOf(samplers[0]->sampler.get());
  EXPECT_EQ(sampler.minFilter(), MTL::SamplerMinMagFilterLinear);
  EXPECT_EQ(sampler.magFilter(), MTL::SamplerMinMagFilterLinear);
  EXPECT_EQ(sampler.sAddressMode(), MTL::SamplerAddressModeClampToEdge);
  EXPECT_EQ(sampler.tAddressMode(), MTL::SamplerAddressModeClampToEdge);
  EXPECT_EQ(Pixel(4, 4), (std::array<uint8_t, 4>{200, 100, 50, 255}));
}

TEST_F(MetalImmediateDrawerTest, TexturesBindTheirOwnTextureAndSampler) {
  // Filters are raw numbers, to include one beyond the two named kinds: 1 alone is linear, while 0
  // and 2 both give nearest. The address mode follows the repeat flag in both directions.
  const struct {
    uint32_t filter;
    bool repeated;
    MTL::SamplerMinMagFilter expected_filter;
    MTL::SamplerAddressMode expected_address;
  } cases[] = {
      {1, true, MTL::SamplerMinMagFilterLinear, MTL::SamplerAddressModeRepeat},
      {1, false, MTL::SamplerMinMagFilterLinear, MTL::SamplerAddressModeClampToEdge},
      {0, true, MTL::SamplerMinMagFilterNearest, MTL::SamplerAddressModeRepeat},
      {2, false, MTL::SamplerMinMagFilterNearest, MTL::SamplerAddressModeClampToEdge},
  };
  // 2 x 2: red, green / blue, half-transparent white.
  const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};
  for (const auto& c : cases) {
    std::unique_ptr<ImmediateTexture> texture =
        drawer_->CreateTexture(2, 2, static_cast<ImmediateTextureFilter>(c.filter), c.repeated, texels);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->width(), 2u);
    EXPECT_EQ(texture->height(), 2u);
    // The cast holds because this drawer made the texture; it gives access to the Metal objects
    // behind the general interface.
    const auto* metal = static_cast<Texture*>(texture.get());
    EXPECT_EQ(metal->texture()->pixelFormat(), MTL::PixelFormatRGBA8Unorm);
    EXPECT_EQ(metal->texture()->storageMode(), MTL::StorageModeManaged);
    EXPECT_EQ(metal->texture()->usage(), MTL::TextureUsageShaderRead);
    EXPECT_EQ(metal->texture()->mipmapLevelCount(), 1u);
    uint8_t stored[16];
    // The row stride is 8 bytes, two texels of four bytes, so the upload must have kept rows and
    // channel order to match.
    metal->texture()->getBytes(stored, 8, MTL::Region::Make2D(0, 0, 2, 2), 0);
    EXPECT_EQ(std::memcmp(stored, texels, 16), 0);
    const MTL::SamplerDescriptor& sampler = orvix::metal::DescriptorOf(metal->sampler());
    EXPECT_EQ(sampler.minFilter(), c.expected_filter) << c.filter;
    EXPECT_EQ(sampler.magFilter(), c.expected_filter) << c.filter;
    EXPECT_EQ(sampler.mipFilter(), MTL::SamplerMipFilterNotMipmapped);
    EXPECT_EQ(sampler.sAddressMode(), c.expected_address) << c.repeated;
    EXPECT_EQ(sampler.tAddressMode(), c.expected_address) << c.repeated;

    const Quad quad(0, 0, 8, 8, Rgba(255, 255, 255, 255));
    const EncoderRecord record = PaintBatch(quad.Batch(), {TriangleDraw(6, 0, 0, texture.get())});
    const auto textures = record.CallsOf<call::SetTexture>();
    const auto samplers = record.CallsOf<call::SetSamplerState>();
    ASSERT_EQ(textures.size(), 1u);
    ASSERT_EQ(samplers.size(), 1u);
    EXPECT_EQ(textures[0]->texture.get(), metal->texture());
    EXPECT_EQ(samplers[0]->sampler.get(), metal->sampler());
    // Pixels are checked for nearest filtering alone, where each texel fills a plain 4 by 4 block:
    // pixel 1 samples at 1.5 / 8 = 0.19, in the first texel, and pixel 6 at 6.5 / 8 = 0.81, in the
    // second. Linear filtering would blend neighbouring texels.
    if (c.expected_filter == MTL::SamplerMinMagFilterNearest) {
      EXPECT_EQ(Pixel(1, 1), (std::array<uint8_t, 4>{255, 0, 0, 255}));
      EXPECT_EQ(Pixel(6, 1), (std::array<uint8_t, 4>{0, 255, 0, 255}));
      EXPECT_EQ(Pixel(1, 6), (std::array<uint8_t, 4>{0, 0, 255, 255}));
      // Half-transparent white over the clear colour, alpha blended likewise.
      EXPECT_EQ(Pixel(6, 6), (std::array<uint8_t, 4>{144, 160, 176, 191}));
    }
  }
}

TEST_F(MetalImmediateDrawerTest, CreateTextureFailuresLeaveNothingBehind) {
  test::LogCapture log;
  // 4 by 3 texels of four bytes each, so the data itself is valid and only the refused allocation
  // can fail the call.
  const uint8_t texels[4 * 12] = {};
  orvix::metal::SetAllocationFilter(
      [](const orvix::metal::AllocationRequest& r) { return r.kind == orvix::metal::Allocation::kTexture; });
  EXPECT_EQ(drawer_->CreateTexture(4, 3, ImmediateTextureFilter::kLinear, false, texels), nullptr);
  EXPECT_TRUE(Logged(log, "Metal CreateTexture failed to create 4x3 texture"));
  // With samplers alone refused the texture itself can be made, and the call must still return
  // null rather than a texture without its sampler.
  orvix::metal::SetAllocationFilter(
      [](const orvix::metal::AllocationRequest& r) { return r.kind == orvix::metal::Allocation::kSamplerState; });
  EXPECT_EQ(drawer_->CreateTexture(4, 3, ImmediateTextureFilter::kLinear, false, texels), nullptr);
  EXPECT_TRUE(Logged(log, "Metal CreateTexture failed to create sampler state"));
}

TEST_F(MetalImmediateDrawerTest, WrappedMetalTexturesTakeTheirOwnReferences) {
  EXPECT_EQ(drawer_->CreateTextureFromMetal(nullptr, nullptr), nullptr);
  Ref<MTL::Texture> texture = NewTarget(5, 3);
  MTL::SamplerDescriptor* d = MTL::SamplerDescriptor::alloc()->init();
  auto sampler = Ref<MTL::SamplerState>::Adopt(provider_->device()->newSamplerState(d));
  d->release();
  // Counts are compared with these starting values, because the absolute number depends on who
  // else holds the object.
  const NS::UInteger texture_references = texture->retainCount();
  const NS::UInteger sampler_references = sampler->retainCount();
  {
    // The inner scope ends the wrapper, after which both counts must be back where they began: it
    // takes one reference to each object and gives it up again.
    std::unique_ptr<Texture> wrapped = drawer_->CreateTextureFromMetal(texture.get(), sampler.get());
    ASSERT_TRUE(wrapped);
    EXPECT_EQ(wrapped->width(), 5u);
    EXPECT_EQ(wrapped->height(), 3u);
    EXPECT_EQ(wrapped->texture(), texture.get());
    EXPECT_EQ(wrapped->sampler(), sampler.get());
    EXPECT_EQ(texture->retainCount(), texture_references + 1);
    EXPECT_EQ(sampler->retainCount(), sampler_references + 1);
  }
  EXPECT_EQ(texture->retainCount(), texture_references);
  EXPECT_EQ(sampler->retainCount(), sampler_references);

  // Without a sampler it draws with the default one, which untextured draws use.
  std::unique_ptr<Texture> wrapped = drawer_->CreateTextureFromMetal(texture.get(), nullptr);
  ASSERT_TRUE(wrapped);
  const Quad quad(0, 0, 8, 8, Rgba(255, 255, 255, 255));
  // The untextured draw comes first to reveal the default sampler, which the wrapped texture's
  // draw is then compared with.
  const EncoderRecord record = PaintBatch(quad.Batch(), {TriangleDraw(6), TriangleDraw(6, 0, 0, wrapped.get())});
  const auto samplers = record.CallsOf<call::SetSamplerState>();
  ASSERT_EQ(samplers.size(), 2u);
  EXPECT_EQ(wrapped->sampler(), samplers[0]->sampler.get());
  EXPECT_EQ(samplers[1]->sampler.get(), samplers[0]->sampler.get());
}

// Hands every call to the Metal drawer and to the software drawer, each with its own paint
// context and textures, so that both draw the very same frames of the dialog layer.
class TeeDrawer final : public ImmediateDrawer {
 public:
  // Both drawers are borrowed and must outlive this one.
  TeeDrawer(MetalImmediateDrawer& metal, SoftwareImmediateDrawer& software) : metal_(metal), software_(software) {}

  // Has to be called before each Begin, which dereferences both pointers. They are not owned, and
  // a frame's contexts end with its paint.
  void SetContexts(UIDrawContext* metal, UIDrawContext* software) {
    metal_context_ = metal;
    software_context_ = software;
  }
  std::unique_ptr<ImmediateTexture> CreateTexture(uint32_t width, uint32_t height, ImmediateTextureFilter filter,
                                                  bool is_repeated, const uint8_t* data) override {
    // The caller sees one texture that owns one from each drawer, so both are released together.
    // If one drawer fails to make its half, that half stays null and Draw passes it on as an
    // untextured draw.
    auto pair = std::make_unique<Pair>(width, height);
    pair->metal = metal_.CreateTexture(width, height, filter, is_repeated, data);
    pair->software = software_.CreateTexture(width, height, filter, is_repeated, data);
    return pair;
  }
  void Begin(UIDrawContext& context, float width, float height) override {
    // The base class gets the caller's context and the two drawers get their own. Its Begin comes
    // first and its End last, so they enclose those of both drawers.
    ImmediateDrawer::Begin(context, width, height);
    metal_.Begin(*metal_context_, width, height);
    software_.Begin(*software_context_, width, height);
  }
  void BeginDrawBatch(const ImmediateDrawBatch& batch) override {
    metal_.BeginDrawBatch(batch);
    software_.BeginDrawBatch(batch);
  }
  void Draw(const ImmediateDraw& draw) override {
    // The cast requires that the texture came from this drawer's CreateTexture; null stays null
    // for both.
    const auto* pair = static_cast<const Pair*>(draw.texture);
    // The draw is copied because only its texture differs between the drawers; scissor, counts and
    // offsets go to both unchanged.
    ImmediateDraw each = draw;
    each.texture = pair ? pair->metal.get() : nullptr;
    metal_.Draw(each);
    each.texture = pair ? pair->software.get() : nullptr;
    software_.Draw(each);
  }
  void EndDrawBatch() override {
    metal_.EndDrawBatch();
    software_.EndDrawBatch();
  }
  void End() override {
    metal_.End();
    software_.End();
    ImmediateDrawer::End();
  }

 private:
  struct Pair final : ImmediateTexture {
    Pair(uint32_t width, uint32_t height) : ImmediateTexture(width, height) {}
    std::unique_ptr<ImmediateTexture> metal;
    std::unique_ptr<ImmediateTexture> software;
  };
  MetalImmediateDrawer& metal_;
  SoftwareImmediateDrawer& software_;
  UIDrawContext* metal_context_ = nullptr;
  UIDrawContext* software_context_ = nullptr;
};

TEST_F(MetalImmediateDrawerTest, TheShellsDialogsDrawIntoAPngAsTheSoftwareDrawerDrawsThem) {
  constexpr uint32_t kDialogWidth = 800;
  constexpr uint32_t kDialogHeight = 480;
  // The process number in the name keeps test programs that run at the same time out of each
  // other's folder.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("orvix-metal-dialogs-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path config = folder / "orvix.toml";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the settings dialog is given its path.
  std::ofstream(config) << "# dialog test\n[Logging]\nlog_verbose = false\nlog_level = \"info\"\n";

  // The dialogs of the shell's overlays, in the shell's dialog layer.
  SoftwareImmediateDrawer software;
  // Destruction runs in reverse: the dialogs leave the layer first, then the layer goes while the
  // tee and both drawers behind it still exist.
  TeeDrawer tee(*drawer_, software);
  ImGuiDrawer layer(nullptr, 64);
  layer.SetImmediateDrawer(&tee);
  auto log_lines = std::make_shared<LogCaptureSink>();
  // Logged before the console is made, into the sink it shares, so the console has a line to show
  // from its first frame.
  spdlog::logger("dialog_test", log_lines).error("A line for the console: {}", 42);
  // Fixed numbers keep the overlay's text the same in each frame and each run.
  DebugOverlayDialog overlay(&layer, [] { return FrameStats{59.9, 16.7, 1234}; });
  ConsoleDialog console(&layer, log_lines);
  SettingsDialog settings(&layer, config);

  Ref<MTL::Texture> target = NewTarget(kDialogWidth, kDialogHeight);
  RawImage picture;
  // Windows that size themselves show from their second frame on: draw a few.
  for (int frame = 0; frame < 3; ++frame) {
    // The software drawer has no render pass to clear its picture, so the clear colour is written
    // by hand before each frame. Otherwise translucent windows would blend over the frame before,
    // while the Metal target starts afresh.
    picture.Resize(kDialogWidth, kDialogHeight);
    for (uint32_t y = 0; y < kDialogHeight; ++y) {
      for (uint32_t x = 0; x < kDialogWidth; ++x) std::memcpy(picture.DataRow(y) + x * 4, kClear.data(), 4);
    }
    Paint(
        [&](MetalUIDrawContext& context) {
          // The software context lives just as long as this body, so the tee is given both
          // contexts anew in each frame, before the layer's draw calls Begin.
          SoftwareUIDrawContext software_context(*presenter_, picture);
          tee.SetContexts(&context, &software_context);
          layer.Draw(context);
        },
        target.get());
  }

  const std::filesystem::path png = folder / "dialogs.png";
  ASSERT_TRUE(orvix::metal::WriteTexturePng(target.get(), png));
  int w = 0, h = 0, channels = 0;
  // Asking for four channels gives RGBA whatever the file holds, the order of the software picture
  // and of Pixel.
  unsigned char* pixels = stbi_load(png.c_str(), &w, &h, &channels, 4);
  ASSERT_NE(pixels, nullptr);
  ASSERT_EQ(w, int(kDialogWidth));
  ASSERT_EQ(h, int(kDialogHeight));
  // The software drawer tests pixel centres against edges in floating point, so that now and then a
  // centre on an edge that two triangles share is drawn by both; the GPU's fixed point draws it once.
  constexpr size_t kSharedEdgePixels = 8;
  size_t drawn = 0;
  size_t differing = 0;
  bool png_matches_texture = true;
  for (uint32_t y = 0; y < kDialogHeight; ++y) {
    for (uint32_t x = 0; x < kDialogWidth; ++x) {
      const uint8_t* p = pixels + (size_t(y) * kDialogWidth + x) * 4;
      const uint8_t* s = picture.Row(y) + x * 4;
      // Counts the pixels the dialogs changed, so that two empty pictures cannot pass as equal.
      if (std::memcmp(p, kClear.data(), 4) != 0) ++drawn;
      int difference = 0;
      for (int c = 0; c < 4; ++c) difference = std::max(difference, std::abs(int(p[c]) - int(s[c])));
      // A difference of one step in a channel is put down to rounding; a larger one in any channel
      // counts the pixel once.
      if (difference > 1) ++differing;
      // Reading the texture directly checks the PNG apart from the drawers: it has to match
      // exactly, with no allowance for rounding.
      const std::array<uint8_t, 4> texel = Pixel(x, y, target.get());
      png_matches_texture = png_matches_texture && std::memcmp(p, texel.data(), 4) == 0;
    }
  }
  stbi_image_free(pixels);
  EXPECT_TRUE(png_matches_texture);
  // A twentieth of 800 by 480 is 19200 pixels.
  EXPECT_GT(drawn, size_t{kDialogWidth} * kDialogHeight / 20) << "the dialogs cover part of the picture";
  EXPECT_LE(differing, kSharedEdgePixels) << "elsewhere the drawers differ by rounding, at most one step";
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace orvix::ui::metal
