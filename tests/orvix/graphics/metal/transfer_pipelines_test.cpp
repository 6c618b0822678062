// Transfer shader keys, the transfer and clear pipelines made from them, the depth-stencil states
// and the placeholder resources of transfer passes.
#include <cstring>
#include <functional>

#include "orvix/graphics/metal/metal_transfer_shader.h"
#include "orvix/metal/inspect.h"
#include "tests/orvix/graphics/metal/metal_render_target_cache_fixture.h"

namespace orvix::graphics::metal::test {
namespace {

using Key = MetalRenderTargetCache::TransferShaderKey;
using Mode = MetalRenderTargetCache::TransferMode;
using xenos::MsaaSamples;

// Sample counts and the two one-bit flags keep the key's defaults, so a test sets just the fields
// it is about.
Key MakeTransferKey(Mode mode, uint32_t source_format = 0, uint32_t dest_format = 0) {
  Key key;
  key.mode = mode;
  key.source_resource_format = source_format;
  key.dest_resource_format = dest_format;
  return key;
}

// Two keys that wrongly compare equal would share a pipeline made for other formats or sample
// counts. The second half pins the hash to an exact formula.
TEST(TransferShaderKeyTest, KeysDifferInEachFieldAndHashAsTheFieldsShifted) {
  const Key base = MakeTransferKey(Mode::kColorToColor);
  // Each entry moves one field away from its default and leaves the others alone, so a field left
  // out of the comparison fails under its own name.
  const std::vector<std::pair<const char*, std::function<void(Key&)>>> changes = {
      {"mode", [](Key& k) { k.mode = Mode::kDepthToDepth; }},
      {"source msaa", [](Key& k) { k.source_msaa_samples = MsaaSamples::k4X; }},
      {"dest msaa", [](Key& k) { k.dest_msaa_samples = MsaaSamples::k2X; }},
      {"host msaa", [](Key& k) { k.host_depth_source_msaa_samples = MsaaSamples::k2X; }},
      {"source format", [](Key& k) { k.source_resource_format = 7; }},
      {"dest format", [](Key& k) { k.dest_resource_format = 15; }},
      {"sample id", [](Key& k) { k.dest_sample_id_from_sample = 1; }},
      {"copy", [](Key& k) { k.host_depth_source_is_copy = 1; }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    Key other = base;
    change(other);
    EXPECT_FALSE(other == base);
    EXPECT_TRUE(other == other);
  }

  Key key;
  key.mode = Mode::kDepthAndHostDepthToDepth;
  key.source_msaa_samples = MsaaSamples::k4X;
  key.dest_msaa_samples = MsaaSamples::k2X;
  key.host_depth_source_msaa_samples = MsaaSamples::k2X;
  key.source_resource_format = 1;
  key.dest_resource_format = 0xF;
  key.dest_sample_id_from_sample = 1;
  key.host_depth_source_is_copy = 1;
  // The fields placed at their shifts: mode 7, then the sample counts as 2, 1 and 1 (4X is stored
  // as 2), the two formats and the two flags. Together they make 0x3F011127.
  uint64_t h = 7 ^ (2 << 4) ^ (1 << 8) ^ (1 << 12) ^ (1 << 16) ^ (uint64_t(0xF) << 24) ^ (1 << 28) ^ (1 << 29);
  // Folds the high half into the low one, so formats and flags also reach the low bits: 0x3F011127
  // becomes 0x3F012E26.
  h ^= h >> 16;
  EXPECT_EQ(Key::Hasher{}(key), size_t(h));
}

// Metal doesn't hand back what a pipeline was built from, so the tests read the descriptor and
// shader source through the inspection functions, and these helpers shorten that.
class TransferPipelinesTest : public MetalRenderTargetCacheTest {
 protected:
  static std::string VertexName(MTL::RenderPipelineState* pipeline) {
    return orvix::metal::DescriptorOf(pipeline).vertexFunction()->name()->utf8String();
  }
  static const std::string& SourceOf(MTL::RenderPipelineState* pipeline) {
    return orvix::metal::SourceOf(orvix::metal::DescriptorOf(pipeline).fragmentFunction());
  }
};

// The rectangle path and the tile path keep separate pipelines for one key, each with its own
// count. The last argument picks the path.
TEST_F(TransferPipelinesTest, OneKeyMakesOnePipelinePerPathAndTheCopyFieldSharesIt) {
  auto& cache = Initialized();
  Key key = MakeTransferKey(Mode::kDepthAndHostDepthToDepth, 0, 0);
  MTL::RenderPipelineState* rect =
      cache.GetOrCreateTransferPipelines(key, MTL::PixelFormatDepth32Float_Stencil8, false, false);
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(cache.GetOrCreateTransferPipelines(key, MTL::PixelFormatDepth32Float_Stencil8, false, false), rect);
  // The flag makes the keys unequal, as the key test shows, but it changes nothing in the shader.
  // The lookup therefore has to disregard it, or the same pipeline would be built twice.
  key.host_depth_source_is_copy = 1;
  EXPECT_EQ(cache.GetOrCreateTransferPipelines(key, MTL::PixelFormatDepth32Float_Stencil8, false, false), rect);
  EXPECT_EQ(cache.transfer_pipeline_count(), 1u);

  MTL::RenderPipelineState* tile =
      cache.GetOrCreateTransferPipelines(key, MTL::PixelFormatDepth32Float_Stencil8, false, true);
  ASSERT_NE(tile, nullptr);
  EXPECT_NE(tile, rect);
  // Still 1: the tile pipeline is counted in the line below, not here.
  EXPECT_EQ(cache.transfer_pipeline_count(), 1u);
  EXPECT_EQ(cache.transfer_tile_pipeline_count(), 1u);
  EXPECT_EQ(VertexName(rect), "transfer_rect_vs");
  EXPECT_EQ(VertexName(tile), "transfer_tile_vs");
  // The path has to show in two places that must agree: the vertex function chosen and the
  // definition the source is compiled with.
  EXPECT_NE(SourceOf(rect).find("#define VN_TRANSFER_TILE_INSTANCED 0\n"), std::string::npos);
  EXPECT_NE(SourceOf(tile).find("#define VN_TRANSFER_TILE_INSTANCED 1\n"), std::string::npos);

  // Another key is another pipeline.
  key.dest_msaa_samples = MsaaSamples::k4X;
  EXPECT_NE(cache.GetOrCreateTransferPipelines(key, MTL::PixelFormatDepth32Float_Stencil8, false, false), rect);
  EXPECT_EQ(cache.transfer_pipeline_count(), 2u);
}

// A pipeline must match the render pass it is used in, so its attachment formats and sample count
// have to be exactly those of the destination.
TEST_F(TransferPipelinesTest, AttachmentsAndSampleCountFollowTheOutputAndTheDestination) {
  auto& cache = Initialized();
  struct Case {
    Mode mode;
    MsaaSamples dest_msaa;
    // The format asked for; the three after it are where it has to appear. A colour output puts it
    // in attachment 0 and leaves the depth and stencil formats invalid, and a depth or stencil
    // output does the reverse.
    MTL::PixelFormat format;
    MTL::PixelFormat color, depth, stencil;
    NS::UInteger samples;
  } cases[] = {
      {Mode::kColorToColor, MsaaSamples::k1X, MTL::PixelFormatRGBA8Unorm, MTL::PixelFormatRGBA8Unorm,
       MTL::PixelFormatInvalid, MTL::PixelFormatInvalid, 1},
      {Mode::kDepthToColor, MsaaSamples::k2X, MTL::PixelFormatR32Uint, MTL::PixelFormatR32Uint,
       MTL::PixelFormatInvalid, MTL::PixelFormatInvalid, 2},
      {Mode::kColorToDepth, MsaaSamples::k4X, MTL::PixelFormatDepth32Float_Stencil8, MTL::PixelFormatInvalid,
       MTL::PixelFormatDepth32Float_Stencil8, MTL::PixelFormatDepth32Float_Stencil8, 4},
      {Mode::kDepthToStencilBit, MsaaSamples::k1X, MTL::PixelFormatDepth24Unorm_Stencil8, MTL::PixelFormatInvalid,
       MTL::PixelFormatDepth24Unorm_Stencil8, MTL::PixelFormatDepth24Unorm_Stencil8, 1},
      {Mode::kDepthToDepth, MsaaSamples::k1X, MTL::PixelFormatDepth32Float, MTL::PixelFormatInvalid,
       MTL::PixelFormatDepth32Float, MTL::PixelFormatInvalid, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(uint32_t(c.mode));
    Key key = MakeTransferKey(c.mode);
    key.dest_msaa_samples = c.dest_msaa;
    MTL::RenderPipelineState* pipeline = cache.GetOrCreateTransferPipelines(key, c.format, false, false);
    ASSERT_NE(pipeline, nullptr);
    const MTL::RenderPipelineDescriptor& d = orvix::metal::DescriptorOf(pipeline);
    EXPECT_EQ(d.colorAttachments()->object(0)->pixelFormat(), c.color);
    EXPECT_EQ(d.depthAttachmentPixelFormat(), c.depth);
    // Depth32Float has no stencil part, so the last row expects an invalid stencil format beside a
    // valid depth one.
    EXPECT_EQ(d.stencilAttachmentPixelFormat(), c.stencil);
    EXPECT_EQ(d.sampleCount(), c.samples);
  }
}

// The definitions stand in front of the shader program and steer what it compiles to. One source
// is compared literally, order included; the table then checks the rules that derive single
// values.
TEST_F(TransferPipelinesTest, TheDefinitionsFollowTheModeFormatsAndSettingsInTheirOrder) {
  auto& cache = Initialized();
  // Set before the pipeline is made, as the value is compiled into its source as
  // VN_TRANSFER_FAST_DIVMOD 0.
  cvar::SetFlagByName("metal_transfer_fast_divmod", "false");
  Key key = MakeTransferKey(Mode::kDepthToColor, 1, 15);  // kD24FS8 into 32_32_FLOAT
  key.source_msaa_samples = MsaaSamples::k4X;
  key.dest_msaa_samples = MsaaSamples::k2X;
  key.dest_sample_id_from_sample = 1;
  MTL::RenderPipelineState* pipeline = cache.GetOrCreateTransferPipelines(key, MTL::PixelFormatRG32Uint, true, false);
  ASSERT_NE(pipeline, nullptr);
  const std::string expected =
      "#define VN_TRANSFER_SOURCE_IS_COLOR 0\n#define VN_TRANSFER_SOURCE_IS_DEPTH 1\n"
      "#define VN_TRANSFER_SOURCE_NEEDS_STENCIL 1\n#define VN_TRANSFER_SOURCE_IS_UINT 0\n"
      "#define VN_TRANSFER_SOURCE_IS_64BPP 0\n#define VN_TRANSFER_SOURCE_IS_MULTISAMPLE 1\n"
      "#define VN_TRANSFER_DEST_IS_UINT 1\n#define VN_TRANSFER_DEST_IS_DEPTH 0\n"
      "#define VN_TRANSFER_DEST_IS_64BPP 1\n#define VN_TRANSFER_DEST_COMPONENTS 2\n"
      "#define VN_TRANSFER_DEST_IS_MULTISAMPLE 1\n#define VN_TRANSFER_DEST_SAMPLE_ID_FROM_SAMPLE 1\n"
      "#define VN_TRANSFER_HAS_HOST_DEPTH 0\n#define VN_TRANSFER_HOST_DEPTH_IS_MULTISAMPLE 0\n"
      "#define VN_TRANSFER_SOURCE_FORMAT 1\n#define VN_TRANSFER_DEST_FORMAT 15\n"
      "#define VN_TRANSFER_SOURCE_MSAA_SAMPLES 4\n#define VN_TRANSFER_DEST_MSAA_SAMPLES 2\n"
      "#define VN_TRANSFER_HOST_DEPTH_MSAA_SAMPLES 1\n#define VN_TRANSFER_SOURCE_TEXTURE_INDEX 0\n"
      "#define VN_TRANSFER_STENCIL_TEXTURE_INDEX 1\n#define VN_TRANSFER_HOST_DEPTH_TEXTURE_INDEX 2\n"
      "#define VN_TRANSFER_OUTPUT_COLOR 1\n#define VN_TRANSFER_OUTPUT_DEPTH 0\n"
      "#define VN_TRANSFER_OUTPUT_STENCIL_BIT 0\n#define VN_TRANSFER_TILE_INSTANCED 0\n"
      "#define VN_TRANSFER_FAST_DIVMOD 0\n#define VN_FMT_8_8_8_8 0\n";
  // Only the beginning is compared, so the expected text can end before the remaining definitions
  // do.
  EXPECT_EQ(SourceOf(pipeline).substr(0, expected.size()), expected);
  // Checks the other end: the last definition is followed directly by the shader program.
  EXPECT_NE(SourceOf(pipeline).find("#define VN_GAMMA_RT_AS_UNORM16 0\n#include <metal_stdlib>"), std::string::npos);

  // The derivations of the table, one row per rule.
  struct Case {
    const char* name;
    Mode mode;
    uint32_t source_format, dest_format;
    bool gamma;
    // Definitions that have to occur, in any order. Texture indices close up: a source that needs
    // stencil has it at 1 and host depth at 2, while without stencil host depth moves to 1, as in
    // the first row.
    std::vector<const char*> lines;
  } cases[] = {
      {"colour source of a 64-bit unsigned format", Mode::kColorToColor, 7, 5, false,
       {"VN_TRANSFER_SOURCE_IS_UINT 1", "VN_TRANSFER_SOURCE_IS_64BPP 1", "VN_TRANSFER_DEST_IS_64BPP 1",
        "VN_TRANSFER_DEST_COMPONENTS 4", "VN_TRANSFER_SOURCE_NEEDS_STENCIL 0", "VN_TRANSFER_HOST_DEPTH_TEXTURE_INDEX 1"}},
      {"32_FLOAT has one component", Mode::kColorToColor, 0, 14, false,
       {"VN_TRANSFER_SOURCE_IS_UINT 0", "VN_TRANSFER_DEST_COMPONENTS 1", "VN_TRANSFER_DEST_IS_64BPP 0"}},
      {"a gamma destination stored as unorm16 is 64-bit", Mode::kColorToColor, 0, 1, true,
       {"VN_TRANSFER_DEST_IS_64BPP 1", "VN_GAMMA_RT_AS_UNORM16 1"}},
      {"depth output writes one component", Mode::kColorAndHostDepthToDepth, 6, 1, false,
       {"VN_TRANSFER_DEST_IS_DEPTH 1", "VN_TRANSFER_DEST_COMPONENTS 1", "VN_TRANSFER_HAS_HOST_DEPTH 1",
        "VN_TRANSFER_OUTPUT_DEPTH 1", "VN_TRANSFER_DEST_IS_64BPP 0"}},
      {"a depth source of the depth output reads no stencil", Mode::kDepthToDepth, 0, 0, false,
       {"VN_TRANSFER_SOURCE_NEEDS_STENCIL 0", "VN_TRANSFER_SOURCE_IS_UINT 0"}},
      {"stencil bits of a depth source need its stencil", Mode::kDepthToStencilBit, 1, 0, false,
       {"VN_TRANSFER_SOURCE_NEEDS_STENCIL 1", "VN_TRANSFER_OUTPUT_STENCIL_BIT 1", "VN_TRANSFER_DEST_IS_DEPTH 1"}},
      {"formats without components", Mode::kColorToColor, 0, 9, false, {"VN_TRANSFER_DEST_COMPONENTS 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No pipeline is needed for this part: the definitions are derived and put into text directly,
    // so formats can be combined freely.
    const TransferShaderDefinitions d =
        MakeTransferShaderDefinitions(MakeTransferKey(c.mode, c.source_format, c.dest_format), false, false, true, c.gamma);
    const std::string source = ComposeTransferShaderSource(d);
    for (const char* line : c.lines) {
      // The newline at the end matters: without it a search for the value 1 would also match 15.
      EXPECT_NE(source.find(std::string("#define ") + line + "\n"), std::string::npos) << line;
    }
    // What the stand-in's implementation reads back is what was written.
    EXPECT_EQ(ParseTransferShaderDefinitions(source), d);
  }
  // The program text by itself carries no definitions, so parsing it has to report their absence
  // and not defaults.
  EXPECT_EQ(ParseTransferShaderDefinitions(GetTransferShaderProgram()), std::nullopt);
}

// A failure must not be remembered. The filter first refuses libraries, then pipeline states, and
// once it is lifted the same requests have to succeed.
TEST_F(TransferPipelinesTest, FailuresAreLoggedAndRetriedOnTheNextRequest) {
  auto& cache = Initialized();
  const Key key = MakeTransferKey(Mode::kColorToDepth);
  orvix::metal::SetAllocationFilter(
      [](const orvix::metal::AllocationRequest& r) { return r.kind == orvix::metal::Allocation::kLibrary; });
  EXPECT_EQ(cache.GetOrCreateTransferPipelines(key, MTL::PixelFormatDepth32Float_Stencil8, false, false), nullptr);
  EXPECT_TRUE(Logged("GetOrCreateTransferPipelines: failed to compile transfer MSL (mode=1): "));
  // The library filter is still in force here and for the clear pipeline below, which takes its
  // functions from this library.
  EXPECT_EQ(cache.GetOrCreateTransferLibrary(), nullptr);
  EXPECT_TRUE(Logged("GetOrCreateTransferLibrary: failed to compile transfer library: "));
  EXPECT_EQ(cache.GetOrCreateTransferClearPipeline(MTL::PixelFormatRGBA8Unorm, false, false, 1), nullptr);

  // Replaces the first filter, so compiling now works and the requests get one step further before
  // they fail.
  orvix::metal::SetAllocationFilter([](const orvix::metal::AllocationRequest& r) {
    return r.kind == orvix::metal::Allocation::kRenderPipelineState;
  });
  EXPECT_EQ(cache.GetOrCreateTransferPipelines(key, MTL::PixelFormatDepth32Float_Stencil8, false, false), nullptr);
  EXPECT_TRUE(Logged("GetOrCreateTransferPipelines: failed to create pipeline (mode=1): "));
  EXPECT_EQ(cache.GetOrCreateTransferClearPipeline(MTL::PixelFormatRGBA8Unorm, false, false, 1), nullptr);
  EXPECT_TRUE(Logged("GetOrCreateTransferClearPipeline: failed to create pipeline: "));
  // Counts of zero show that no null entry was stored; a stored null would be returned for good.
  EXPECT_EQ(cache.transfer_pipeline_count(), 0u);
  EXPECT_EQ(cache.transfer_clear_pipeline_count(), 0u);

  orvix::metal::SetAllocationFilter(nullptr);
  EXPECT_NE(cache.GetOrCreateTransferPipelines(key, MTL::PixelFormatDepth32Float_Stencil8, false, false), nullptr);
  EXPECT_NE(cache.GetOrCreateTransferClearPipeline(MTL::PixelFormatRGBA8Unorm, false, false, 1), nullptr);
}

// Format, the uint and depth flags and the sample count make up the key of a clear pipeline. The
// flags also choose the fragment function.
TEST_F(TransferPipelinesTest, ClearPipelinesAreKeptByFormatSamplesAndKind) {
  auto& cache = Initialized();
  struct Case {
    MTL::PixelFormat format;
    bool is_uint, is_depth;
    uint32_t samples;
    const char* fragment;
    // What the pipeline must report, which can differ from what was asked: 0 samples give a
    // pipeline of one.
    NS::UInteger pipeline_samples;
  } cases[] = {
      {MTL::PixelFormatRGBA8Unorm, false, false, 1, "transfer_clear_color_float_ps", 1},
      {MTL::PixelFormatRGBA8Unorm, false, false, 4, "transfer_clear_color_float_ps", 4},
      {MTL::PixelFormatRG16Uint, true, false, 2, "transfer_clear_color_uint_ps", 2},
      {MTL::PixelFormatDepth32Float_Stencil8, false, true, 1, "transfer_clear_depth_ps", 1},
      {MTL::PixelFormatDepth32Float_Stencil8, false, true, 0, "transfer_clear_depth_ps", 1},
  };
  std::vector<MTL::RenderPipelineState*> made;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fragment);
    MTL::RenderPipelineState* pipeline = cache.GetOrCreateTransferClearPipeline(c.format, c.is_uint, c.is_depth, c.samples);
    ASSERT_NE(pipeline, nullptr);
    // The second request has to find the first one's entry, including the one made for 0 samples.
    EXPECT_EQ(cache.GetOrCreateTransferClearPipeline(c.format, c.is_uint, c.is_depth, c.samples), pipeline);
    const MTL::RenderPipelineDescriptor& d = orvix::metal::DescriptorOf(pipeline);
    EXPECT_STREQ(d.fragmentFunction()->name()->utf8String(), c.fragment);
    EXPECT_STREQ(d.vertexFunction()->name()->utf8String(), "transfer_clear_vs");
    EXPECT_EQ(d.sampleCount(), c.pipeline_samples);
    if (c.is_depth) {
      EXPECT_EQ(d.depthAttachmentPixelFormat(), c.format);
      EXPECT_EQ(d.stencilAttachmentPixelFormat(), c.format);
      EXPECT_EQ(d.colorAttachments()->object(0)->pixelFormat(), MTL::PixelFormatInvalid);
    } else {
      EXPECT_EQ(d.colorAttachments()->object(0)->pixelFormat(), c.format);
    }
    made.push_back(pipeline);
  }
  // One entry per row. Asking for 0 samples and for 1 builds alike pipelines but keeps them apart,
  // since the key holds the number as given.
  EXPECT_EQ(cache.transfer_clear_pipeline_count(), std::size(cases));
  EXPECT_EQ(cache.GetOrCreateTransferLibrary(), cache.GetOrCreateTransferLibrary());
}

// Each state is made at its first request and kept. The flag and the argument therefore count only
// at that moment, so the other setting needs a second cache.
TEST_F(TransferPipelinesTest, DepthStencilStatesHoldTheirTestsAndMasks) {
  auto& cache = Initialized();
  struct Expected {
    const char* name;
    MTL::DepthStencilState* state;
    MTL::CompareFunction depth_compare;
    bool depth_write;
    bool stencil;
    // The stencil bits that may be written. For bit n it is 1 << n, so bit 5 gives 0x20; rows
    // without stencil leave it unchecked.
    uint32_t write_mask;
  };
  // Has to be set before the table, as building its rows is what creates the states.
  cvar::SetFlagByName("depth_transfer_not_equal_test", "true");
  const Expected cases[] = {
      {"stencil clear", cache.GetTransferStencilClearState(), MTL::CompareFunctionAlways, false, true, 0xFF},
      {"depth transfer", cache.GetTransferDepthStencilState(true), MTL::CompareFunctionNotEqual, true, false, 0},
      {"no depth", cache.GetTransferNoDepthStencilState(), MTL::CompareFunctionAlways, false, false, 0},
      {"depth clear", cache.GetTransferDepthClearState(), MTL::CompareFunctionAlways, true, true, 0xFF},
      {"stencil bit 0", cache.GetTransferStencilBitState(0), MTL::CompareFunctionAlways, false, true, 0x01},
      {"stencil bit 5", cache.GetTransferStencilBitState(5), MTL::CompareFunctionAlways, false, true, 0x20},
      {"stencil bit 7", cache.GetTransferStencilBitState(7), MTL::CompareFunctionAlways, false, true, 0x80},
  };
  for (const Expected& e : cases) {
    SCOPED_TRACE(e.name);
    ASSERT_NE(e.state, nullptr);
    const MTL::DepthStencilDescriptor& d = orvix::metal::DescriptorOf(e.state);
    EXPECT_EQ(d.depthCompareFunction(), e.depth_compare);
    EXPECT_EQ(d.isDepthWriteEnabled(), e.depth_write);
    // Front and back are set separately in Metal, and a transfer should not depend on the winding
    // of its triangles.
    for (const MTL::StencilDescriptor* face : {d.frontFaceStencil(), d.backFaceStencil()}) {
      if (e.stencil) {
        EXPECT_EQ(face->stencilCompareFunction(), MTL::CompareFunctionAlways);
        EXPECT_EQ(face->stencilFailureOperation(), MTL::StencilOperationKeep);
        EXPECT_EQ(face->depthFailureOperation(), MTL::StencilOperationKeep);
        // Together with a comparison that lets every fragment through, this writes the reference
        // value to the bits in the write mask and leaves the other bits alone.
        EXPECT_EQ(face->depthStencilPassOperation(), MTL::StencilOperationReplace);
        EXPECT_EQ(face->readMask(), 0xFFu);
        EXPECT_EQ(face->writeMask(), e.write_mask);
      } else {
        EXPECT_EQ(face->depthStencilPassOperation(), MTL::StencilOperationKeep);
      }
    }
  }
  // Made once: later requests return the same state, whatever they ask.
  EXPECT_EQ(cache.GetTransferDepthStencilState(false), cases[1].state);
  EXPECT_EQ(cache.GetTransferStencilBitState(5), cases[5].state);
  EXPECT_EQ(cache.GetTransferStencilClearState(), cases[0].state);
  // A stencil value has eight bits, numbered 0 to 7, so there is no state for bit 8.
  EXPECT_EQ(cache.GetTransferStencilBitState(8), nullptr);

  cvar::SetFlagByName("depth_transfer_not_equal_test", "false");
  // A fresh cache, since the first one would return the state it made with the flag on.
  auto& other = Initialized();
  EXPECT_EQ(orvix::metal::DescriptorOf(other.GetTransferDepthStencilState(false)).depthCompareFunction(),
            MTL::CompareFunctionAlways);
  // True is asked for, but the state was made in the line above with false, and that one is
  // returned.
  EXPECT_FALSE(orvix::metal::DescriptorOf(other.GetTransferDepthStencilState(true)).isDepthWriteEnabled());
  cvar::SetFlagByName("depth_transfer_not_equal_test", "true");
}

// A shader's texture and buffer slots need something bound even where a transfer doesn't use them,
// so the placeholders have to match in type, format and multisampling, while their size can be
// minimal.
TEST_F(TransferPipelinesTest, DummyResourcesArePlaceholdersOfOnePixelPerSampleSlot) {
  auto& cache = Initialized();
  MTL::Buffer* buffer = cache.GetTransferDummyBuffer();
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->length(), 4u);
  // Starts as 1, so that the zero checked below must have come from the buffer.
  uint32_t word = 1;
  std::memcpy(&word, buffer->contents(), 4);
  EXPECT_EQ(word, 0u);
  EXPECT_EQ(cache.GetTransferDummyBuffer(), buffer);

  struct Case {
    const char* name;
    // Takes the sample count; wrapping the getters this way puts all four kinds through the same
    // checks.
    std::function<MTL::Texture*(uint32_t)> get;
    MTL::PixelFormat format;
  } cases[] = {
      {"colour float", [&](uint32_t n) { return cache.GetTransferDummyColorFloatTexture(n); }, MTL::PixelFormatRGBA8Unorm},
      {"colour uint", [&](uint32_t n) { return cache.GetTransferDummyColorUintTexture(n); }, MTL::PixelFormatRGBA8Uint},
      {"depth", [&](uint32_t n) { return cache.GetTransferDummyDepthTexture(n); }, MTL::PixelFormatDepth32Float_Stencil8},
      {"stencil", [&](uint32_t n) { return cache.GetTransferDummyStencilTexture(n); }, MTL::PixelFormatX32_Stencil8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Slots of 1, 2 and 4 samples; counts in between share the slot below, counts above 4 the last.
    const struct {
      uint32_t asked, samples;
    } slots[] = {{1, 1}, {2, 2}, {4, 4}};
    for (const auto& slot : slots) {
      MTL::Texture* texture = c.get(slot.asked);
      ASSERT_NE(texture, nullptr);
      EXPECT_EQ(texture->pixelFormat(), c.format);
      EXPECT_EQ(texture->width(), 1u);
      EXPECT_EQ(texture->height(), 1u);
      EXPECT_EQ(texture->sampleCount(), slot.samples);
      // In Metal a texture with several samples is of a type of its own, and a shader that
      // declares one can't read the other.
      EXPECT_EQ(texture->textureType(), slot.samples > 1 ? MTL::TextureType2DMultisample : MTL::TextureType2D);
      EXPECT_EQ(c.get(slot.asked), texture);
    }
    // By the pointers compared here, 3 and 0 both get the texture of one sample, and 8 gets that
    // of four.
    EXPECT_EQ(c.get(3), c.get(1));
    EXPECT_EQ(c.get(0), c.get(1));
    EXPECT_EQ(c.get(8), c.get(4));
  }
  // The stencil view looks at the depth dummy of its slot.
  EXPECT_EQ(cache.GetTransferDummyStencilTexture(4)->parentTexture(), cache.GetTransferDummyDepthTexture(4));
  MTL::Texture* depth = cache.GetTransferDummyDepthTexture(1);
  EXPECT_EQ(depth->storageMode(), MTL::StorageModePrivate);
  // The stencil dummy is a view in X32_Stencil8 of this texture, and that change of format is what
  // the flag allows.
  EXPECT_NE(depth->usage() & MTL::TextureUsagePixelFormatView, 0u);
  EXPECT_EQ(cache.GetTransferDummyColorFloatTexture(1)->usage(), MTL::TextureUsageShaderRead);

  // Unlike the getters above, this one makes a new texture on each call and keeps no hold on it,
  // so the caller has to release it.
  MTL::Texture* fresh = cache.GetTransferDummyTexture(MTL::PixelFormatRGBA8Unorm, 2);
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh, cache.GetTransferDummyColorFloatTexture(2));
  fresh->release();
}

// The view needs its parent first. In the test above the depth dummies already exist when stencil
// is asked for; here the request has to create the parent by itself.
TEST_F(TransferPipelinesTest, AStencilDummyAskedFirstMakesItsDepthDummy) {
  auto& cache = Initialized();
  MTL::Texture* view = cache.GetTransferDummyStencilTexture(4);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->pixelFormat(), MTL::PixelFormatX32_Stencil8);
  // The depth getter, asked only now, has to return the texture made for the view and not a second
  // one.
  EXPECT_EQ(view->parentTexture(), cache.GetTransferDummyDepthTexture(4));
  EXPECT_EQ(cache.GetTransferDummyStencilTexture(4), view);
}

TEST_F(TransferPipelinesTest, WithoutADeviceNothingIsMade) {
  // Declared before the cache, which is given it, and so destroyed after it.
  TestCommandProcessor no_device;
  TestMetalRenderTargetCache cache(*registers_, memory(), 1, 1, no_device);
  // Nothing is initialized here: the getters have to check for the device themselves and return
  // null.
  EXPECT_EQ(cache.GetOrCreateTransferPipelines(MakeTransferKey(Mode::kColorToColor), MTL::PixelFormatRGBA8Unorm, false,
                                               false),
            nullptr);
  EXPECT_EQ(cache.GetOrCreateTransferLibrary(), nullptr);
  EXPECT_EQ(cache.GetTransferStencilBitState(0), nullptr);
  EXPECT_EQ(cache.GetTransferDummyBuffer(), nullptr);
  EXPECT_EQ(cache.GetTransferDummyTexture(MTL::PixelFormatRGBA8Unorm, 1), nullptr);
  // The stencil dummy depends on a depth dummy that can't be made either, so the null has to be
  // passed on and not viewed.
  EXPECT_EQ(cache.GetTransferDummyStencilTexture(1), nullptr);
}

}  // namespace
}  // namespace orvix::graphics::metal::test
