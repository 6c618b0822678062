// Set-up, frame and draw work and shut-down of the Metal render-target cache, and its settings.
#include <atomic>
#include <stdexcept>

#include "orvix/graphics/metal/metal_edram_kernel_sources.h"
#include "tests/orvix/graphics/metal/metal_render_target_cache_fixture.h"

namespace orvix::graphics::metal::test {
namespace {

using xenos::ColorRenderTargetFormat;
using xenos::MsaaSamples;

// Draw takes one nibble per colour target, so 0xF writes the four components of target 0 and
// leaves the other targets unwritten. A mask of 0 leaves depth as the only output.
constexpr uint32_t kColor0 = 0xF;

// Fails the n-th request of one kind (counting from 1), and no other.
orvix::metal::AllocationFilter FailNth(orvix::metal::Allocation kind, int n) {
  // The counter lives behind a shared pointer so that copies of the returned closure count
  // together. With a plain captured integer each copy would start from its own zero. Being atomic,
  // it also counts correctly when requests come from several threads.
  auto count = std::make_shared<std::atomic<int>>(0);
  return [kind, n, count](const orvix::metal::AllocationRequest& request) {
    // The kind is tested first, and && stops there on a mismatch, so requests of other kinds do
    // not advance the count. With n = 4, the fourth matching request compares 4 == 4 and fails,
    // and the fifth compares 5 == 4 and goes through.
    return request.kind == kind && ++*count == n;
  };
}

// Each scale gets a cache of its own, and the buffer must grow with the product of the two
// factors: 0xA00000 bytes at 1x1, twice that (0x1400000) at 2x1 and at 1x2, four times (0x2800000)
// at 2x2.
TEST_F(MetalRenderTargetCacheTest, SetUpMakesTheEdramBufferAndThePipelinesOfItsScale) {
  struct Case {
    uint32_t scale_x, scale_y;
    uint64_t edram_bytes;
    bool scaled;
  } cases[] = {{1, 1, 0xA00000, false}, {2, 1, 0x1400000, true}, {1, 2, 0x1400000, true}, {2, 2, 0x2800000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.scale_x << "x" << c.scale_y);
    MetalRenderTargetCache& cache = Initialized(c.scale_x, c.scale_y);
    ASSERT_TRUE(cache.edram_buffer());
    EXPECT_EQ(cache.edram_buffer()->length(), c.edram_bytes);
    EXPECT_EQ(cache.edram_buffer()->storageMode(), MTL::StorageModePrivate);
    EXPECT_STREQ(cache.edram_buffer()->label()->utf8String(), "EDRAM Buffer");
    for (uint32_t i = 0; i < MetalRenderTargetCache::kResolvePipelineCount; ++i) {
      EXPECT_TRUE(cache.resolve_pipeline(i)) << i;
      // The unscaled resolve pipelines exist at each scale, while the scaled set is made only when
      // at least one axis is scaled. At 1x1 its slots must stay null, so a caller has to choose
      // the set by scale.
      EXPECT_EQ(cache.resolve_scaled_pipeline(i) != nullptr, c.scaled) << i;
    }
    for (MsaaSamples msaa : {MsaaSamples::k1X, MsaaSamples::k2X, MsaaSamples::k4X}) {
      EXPECT_TRUE(cache.host_depth_store_pipeline(msaa));
      // Dump pipelines are indexed by kind and sample count together. Three kinds at three sample
      // counts make nine slots, and all nine are filled after a set-up without failures.
      for (uint32_t kind = 0; kind < MetalRenderTargetCache::kEdramDumpKindCount; ++kind) {
        EXPECT_TRUE(cache.edram_dump_pipeline(MetalRenderTargetCache::EdramDumpKind(kind), msaa));
      }
    }
    EXPECT_EQ(cache.GetPath(), RenderTargetCache::RenderPath::kHostRenderTargets);
    EXPECT_EQ(cache_->GetMaxRenderTargetWidth(), 16384u);
    EXPECT_EQ(cache_->GetMaxRenderTargetHeight(), 16384u);
    EXPECT_TRUE(cache_->IsHostDepthEncodingDifferent(xenos::DepthRenderTargetFormat::kD24S8));
    EXPECT_TRUE(cache_->IsHostDepthEncodingDifferent(xenos::DepthRenderTargetFormat::kD24FS8));
    EXPECT_TRUE(cache.supports_2x_msaa_textures());
  }
}

// These are the resources without which Initialize returns false. Each failure has to be logged by
// the step that met it and again by the steps above it, which is why a case can list several
// messages. Dump kernels, tested further down, are treated differently.
TEST_F(MetalRenderTargetCacheTest, SetUpFailsWithoutDeviceBufferOrResolvePipelines) {
  // This command processor is given no device, so the cache is built directly here and not through
  // the fixture's Make, and set-up has to stop before it asks for any Metal object.
  TestCommandProcessor no_device;
  TestMetalRenderTargetCache without_device(*registers_, memory(), 1, 1, no_device);
  EXPECT_FALSE(without_device.Initialize());
  EXPECT_TRUE(Logged("MetalRenderTargetCache: No Metal device available"));

  struct Case {
    const char* name;
    orvix::metal::Allocation kind;
    // Counts requests of this kind from the moment the filter is set, so the numbers depend on the
    // order in which set-up makes things. At 1x1 the nine resolve libraries come first and the
    // host depth store ones follow for 1x, 2x and 4x, which makes the 2x library number 11. Adding
    // or reordering kernels shifts these numbers.
    int nth;
    std::vector<const char*> messages;
  } cases[] = {
      {"EDRAM buffer", orvix::metal::Allocation::kBuffer, 1, {"MetalRenderTargetCache: Failed to create EDRAM buffer"}},
      {"first resolve library",
       orvix::metal::Allocation::kLibrary,
       1,
       {"Metal: failed to create resolve_full_8bpp library: ", "Metal: failed to initialize resolve compute pipelines",
        "MetalRenderTargetCache: Failed to initialize EDRAM compute shaders"}},
      {"a resolve pipeline",
       orvix::metal::Allocation::kComputePipelineState,
       4,
       {"Metal: failed to create resolve_full_64bpp pipeline: ", "Metal: failed to initialize resolve compute pipelines"}},
      {"a host depth store library",
       orvix::metal::Allocation::kLibrary,
       11,
       {"Metal: failed to create host_depth_store_2xmsaa library: ",
        "Metal: failed to initialize host depth store pipelines"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orvix::metal::SetAllocationFilter(FailNth(c.kind, c.nth));
    // The filter is in place before Make runs, so requests made while the cache is constructed
    // would count too. Each case installs a new filter and thereby starts again from zero.
    EXPECT_FALSE(Make().Initialize());
    orvix::metal::SetAllocationFilter(nullptr);
    for (const char* message : c.messages) EXPECT_TRUE(Logged(message)) << message;
  }
  // With a scaled axis, the scaled resolve libraries are built directly after the nine unscaled
  // ones. Request 10, which is a host depth store library at 1x1, is therefore the first scaled
  // resolve library here.
  orvix::metal::SetAllocationFilter(FailNth(orvix::metal::Allocation::kLibrary, 10));
  EXPECT_FALSE(Make(2, 1).Initialize());
  EXPECT_TRUE(Logged("Metal: failed to create resolve_full_8bpp_scaled library: "));
  EXPECT_TRUE(Logged("Metal: failed to initialize scaled resolve compute pipelines"));
}

TEST_F(MetalRenderTargetCacheTest, ADumpKernelThatFailsLeavesItsSlotEmptyAndSetUpGoesOn) {
  // 9 resolve and 3 host-depth-store libraries come first; dumps are made colour 32-bit, then
  // depth from 4x down, then colour 64-bit.
  struct Case {
    orvix::metal::Allocation kind;
    // For example, libraries 13 to 15 are the 32-bit colour dumps, 16 is the 4x depth dump, and 19
    // to 21 are the 64-bit colour dumps. Pipelines follow the same numbering because each library
    // yields one, so pipeline 21 is the 4x 64-bit colour dump.
    int nth;
    MetalRenderTargetCache::EdramDumpKind dump;
    MsaaSamples msaa;
    const char* message;
  } cases[] = {
      {orvix::metal::Allocation::kLibrary, 13, MetalRenderTargetCache::kEdramDumpColor32bpp, MsaaSamples::k1X,
       "Metal: failed to compile edram_dump_color_32bpp_1xmsaa shader: "},
      {orvix::metal::Allocation::kLibrary, 16, MetalRenderTargetCache::kEdramDumpDepth32bpp, MsaaSamples::k4X,
       "Metal: failed to compile edram_dump_depth_32bpp_4xmsaa shader: "},
      {orvix::metal::Allocation::kComputePipelineState, 21, MetalRenderTargetCache::kEdramDumpColor64bpp,
       MsaaSamples::k4X, "Metal: failed to create edram_dump_color_64bpp_4xmsaa pipeline: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    orvix::metal::SetAllocationFilter(FailNth(c.kind, c.nth));
    MetalRenderTargetCache& cache = Make();
    // A missing dump pipeline is not fatal, unlike a missing resolve pipeline. Code that dumps a
    // target must therefore be ready for a null slot.
    EXPECT_TRUE(cache.Initialize());
    orvix::metal::SetAllocationFilter(nullptr);
    EXPECT_TRUE(Logged(c.message));
    uint32_t present = 0;
    for (uint32_t kind = 0; kind < MetalRenderTargetCache::kEdramDumpKindCount; ++kind) {
      for (MsaaSamples msaa : {MsaaSamples::k1X, MsaaSamples::k2X, MsaaSamples::k4X}) {
        // Exactly the slot that was refused may be null. Checking each of the others shows that
        // set-up carried on after the failure and did not shift later pipelines into the wrong
        // slot.
        const bool is_failed = kind == c.dump && msaa == c.msaa;
        EXPECT_EQ(cache.edram_dump_pipeline(MetalRenderTargetCache::EdramDumpKind(kind), msaa) == nullptr, is_failed);
        present += !is_failed;
      }
    }
    // Three kinds times three sample counts, less the one that failed.
    EXPECT_EQ(present, 8u);
  }
}

TEST_F(MetalRenderTargetCacheTest, EmbeddedKernelsAreFoundByTheirEntryNames) {
  for (const auto* sources : {&edram_kernels::kResolveSources, &edram_kernels::kResolveScaledSources}) {
    for (const edram_kernels::KernelSource& kernel : *sources) {
      // The create function hands its caller a reference, and Adopt takes that one over without
      // adding another. Each pipeline is thus released at the end of its iteration.
      Ref<MTL::ComputePipelineState> pipeline = Ref<MTL::ComputePipelineState>::Adopt(
          CreateComputePipelineFromEmbeddedLibrary(device_.get(), kernel.source, 0, kernel.name));
      EXPECT_TRUE(pipeline) << kernel.name;
    }
  }
  // A null device and a null source both give a null result, so callers can test the returned
  // pointer alone.
  EXPECT_EQ(CreateComputePipelineFromEmbeddedLibrary(nullptr, edram_kernels::kResolveSources[0].source, 0, "x"),
            nullptr);
  EXPECT_EQ(CreateComputePipelineFromEmbeddedLibrary(device_.get(), nullptr, 0, "x"), nullptr);
  // This source compiles, so the library itself is made and the failure comes only at the function
  // lookup. The lookup is for entry_vn, while the name passed in merely labels the message.
  const char* without_entry = "kernel void other() {}\n";
  EXPECT_EQ(CreateComputePipelineFromEmbeddedLibrary(device_.get(), without_entry, 0, "probe"), nullptr);
  EXPECT_TRUE(Logged("Metal: probe missing entry_vn"));
  // The missing closing brace makes compilation fail, which is reported as a library failure and
  // not as a missing entry.
  const char* broken = "kernel void entry_vn() {\n";
  EXPECT_EQ(CreateComputePipelineFromEmbeddedLibrary(device_.get(), broken, 0, "broken"), nullptr);
  EXPECT_TRUE(Logged("Metal: failed to create broken library: "));
}

TEST_F(MetalRenderTargetCacheTest, GammaAsUnorm16NeedsTheMetalOverride) {
  struct Case {
    // The setting takes effect only when both switches are on, and the warning appears only when
    // it was asked for without the override. The override alone does nothing and stays silent.
    bool common, allow, effective, warned;
  } cases[] = {{false, false, false, false}, {false, true, false, false}, {true, false, false, true},
               {true, true, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.common << c.allow);
    graphics::cvars::gamma_render_target_as_unorm16.set(c.common);
    cvars::metal_allow_gamma_unorm16.set(c.allow);
    // Captured lines pile up over the four cases, so each case compares against the count taken
    // just before its own set-up.
    const size_t warnings_before = CountLogged("Metal: gamma_render_target_as_unorm16 disabled due to known issues; "
                                               "set --metal_allow_gamma_unorm16=true to force");
    TestMetalRenderTargetCache& cache = Initialized();
    EXPECT_EQ(CountLogged("Metal: gamma_render_target_as_unorm16 disabled due to known issues; set "
                          "--metal_allow_gamma_unorm16=true to force"),
              warnings_before + (c.warned ? 1 : 0));
    EXPECT_EQ(cache.IsGammaFormatHostStorageSeparate(), c.effective);
    EXPECT_EQ(cache.GetColorResourcePixelFormat(ColorRenderTargetFormat::k_8_8_8_8_GAMMA),
              c.effective ? MTL::PixelFormatRGBA16Unorm : MTL::PixelFormatRGBA8Unorm);
    // Format 1 is the gamma format. Stored as RGBA16Unorm it takes 4 x 16 = 64 bits a pixel and
    // its key must count as 64bpp; stored as RGBA8Unorm it takes 32.
    EXPECT_EQ(cache.IsKey64bpp(MakeKey(0, 16, MsaaSamples::k1X, false, 1)), c.effective);
    // 8_8_8_8_GAMMA shares 8_8_8_8's targets unless stored separately.
    SetColor(0, 0, ColorRenderTargetFormat::k_8_8_8_8_GAMMA);
    ASSERT_TRUE(Draw(kColor0));
    EXPECT_EQ(cache.GetColorTarget(0)->pixelFormat(),
              c.effective ? MTL::PixelFormatRGBA16Unorm : MTL::PixelFormatRGBA8Unorm);
    // The key carries the format after folding: gamma becomes 0, the plain 8_8_8_8 format, unless
    // it has storage of its own. Without the fold, one EDRAM range would get two targets for the
    // same bits.
    EXPECT_EQ(cache.GetColorRenderTarget(0)->key().resource_format, c.effective ? 1u : 0u);
  }
}

TEST_F(MetalRenderTargetCacheTest, HeapsHoldTheTargetsWhenEnabled) {
  graphics::cvars::metal_use_heaps.set(true);
  // A negative minimum size must not keep targets out of the heaps: the target below still has to
  // land in one.
  graphics::cvars::metal_heap_min_bytes.set(-5);
  MetalRenderTargetCache& cache = Initialized();
  ASSERT_TRUE(cache.heap_pool());
  SetColor(0, 0);
  ASSERT_TRUE(Draw(kColor0));
  MTL::Texture* texture = cache.GetColorTarget(0);
  ASSERT_TRUE(texture);
  ASSERT_TRUE(texture->heap());
  EXPECT_STREQ(texture->heap()->label()->utf8String(), "VantriRT_heap_0");
  EXPECT_EQ(texture->storageMode(), MTL::StorageModePrivate);
  // Shutdown lets go of the heap pool and the EDRAM buffer together. The texture's properties are
  // read before this point because its pointer here holds no reference.
  cache.Shutdown();
  EXPECT_FALSE(cache.heap_pool());
  EXPECT_FALSE(cache.edram_buffer());

  graphics::cvars::metal_use_heaps.set(false);
  EXPECT_FALSE(Initialized().heap_pool());
}

TEST_F(MetalRenderTargetCacheTest, TheMemoryLineFollowsItsRate) {
  const char* kLine = "Metal mem: frame=";
  struct Case {
    int32_t rate;
    // Lines expected from 120 frames and then from 120 updates. At a rate of 60 the multiples 60
    // and 120 give two lines, at a rate of 1 each step gives one, and zero or a negative rate
    // turns the line off without a division by it.
    size_t frame_lines, update_lines;
  } cases[] = {{0, 0, 0}, {-3, 0, 0}, {60, 2, 2}, {1, 120, 120}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    cvars::metal_memory_log_rate.set(c.rate);
    MetalRenderTargetCache& cache = Initialized();
    SetColor(0, 0);
    const size_t before = CountLogged(kLine);
    for (int frame = 0; frame < 120; ++frame) cache.BeginFrame();
    EXPECT_EQ(CountLogged(kLine) - before, c.frame_lines);
    // Only frames have begun so far. SetColor changes registers, but no target is made before the
    // first Draw, so the sizes in the line are still zero.
    if (c.rate == 60) {
      EXPECT_TRUE(Logged("Metal mem: frame=120 rt=0 map=0 dummy=0 pipelines=0 tile_pipelines=0 "
                         "inst_buf_sizes=[0, 0, 0]"));
    }
    // Updates are counted for the whole process; any 120 in a row hold two multiples of 60.
    const size_t after_frames = CountLogged(kLine);
    for (int update = 0; update < 120; ++update) ASSERT_TRUE(Draw(kColor0));
    EXPECT_EQ(CountLogged(kLine) - after_frames, c.update_lines);
  }
}

TEST_F(MetalRenderTargetCacheTest, UpdateMarksThePassDirtyOnlyWhenTheBoundTargetsChange) {
  MetalRenderTargetCache& cache = Initialized();
  SetColor(0, 0);
  ASSERT_TRUE(Draw(kColor0));
  EXPECT_TRUE(Logged("MetalRenderTargetCache::Update - Color target 0 changed: key="));
  ASSERT_TRUE(cache.GetRenderPassDescriptor(1));  // clears the new target: still dirty
  // The first call returned a pass that clears, which must not be used twice. This one builds the
  // pass that loads instead, and only then is the descriptor clean and fit to be kept.
  ASSERT_TRUE(cache.GetRenderPassDescriptor(1));
  EXPECT_FALSE(cache.render_pass_dirty());
  ASSERT_TRUE(Draw(kColor0));
  EXPECT_FALSE(cache.render_pass_dirty());
  // Binding a depth target next to an unchanged colour target is enough to mark the pass dirty,
  // since the kept descriptor has no depth attachment.
  SetDepth(500);
  ASSERT_TRUE(Draw(kColor0, true));
  EXPECT_TRUE(Logged("MetalRenderTargetCache::Update - Depth target changed: key="));
  EXPECT_TRUE(cache.render_pass_dirty());

  // A surface the guest cannot have drops the draw.
  SetSurface(8193);
  EXPECT_FALSE(Draw(kColor0));
  EXPECT_TRUE(Logged("MetalRenderTargetCache::Update - Base class Update failed"));
}

TEST_F(MetalRenderTargetCacheTest, ClearCacheForgetsBoundAndDummyTargetsButKeepsOwners) {
  MetalRenderTargetCache& cache = Initialized();
  SetColor(0, 0);
  ASSERT_TRUE(Draw(kColor0));
  // The key is copied out while the target is still bound, because after ClearCache the bound slot
  // no longer leads to it.
  const RenderTargetKey owner = cache.GetColorRenderTarget(0)->key();
  SetColor(0, 0);
  SetDepth(0);
  // Both targets start at tile 0. A draw 16 lines high claims a single row of tiles for depth, so
  // colour loses that row and keeps the rest.
  SetDrawHeight(16);
  ASSERT_TRUE(Draw(0, true));  // depth alone: the pass gets a dummy colour target
  ASSERT_TRUE(cache.GetRenderPassDescriptor(1));
  EXPECT_EQ(cache.dummy_color_target_count(), 1u);
  cache.ClearCache();
  EXPECT_EQ(cache.GetColorTarget(0), nullptr);
  EXPECT_EQ(cache.GetDepthTarget(), nullptr);
  EXPECT_EQ(cache.GetDummyColorTarget(), nullptr);
  EXPECT_EQ(cache.dummy_color_target_count(), 0u);
  EXPECT_EQ(cache.GetLastRealColorTarget(0), nullptr);
  // The kept descriptor refers to the forgotten targets, so it has to be rebuilt before the next
  // pass.
  EXPECT_TRUE(cache.render_pass_dirty());
  // The colour target still owns the tiles below the depth target's one row: it stays findable.
  EXPECT_TRUE(cache.GetRenderTargetTexture(owner));
}

TEST_F(MetalRenderTargetCacheTest, EdramSnapshotRestorationIsRefused) {
  MetalRenderTargetCache& cache = Initialized();
  try {
    // The call has to throw and not return: returning would let a caller go on as though the EDRAM
    // held the snapshot. Reaching the next line fails the test.
    cache.RestoreEdramSnapshot(nullptr);
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Metal trace EDRAM snapshot restoration is not implemented");
  }
}

TEST_F(MetalRenderTargetCacheTest, TwoSampleSupportComesFromTheDevice) {
  orvix::metal::DeviceTraits traits;
  // Leaving 2 out of the list turns support off. The traits are set before Initialized so that
  // set-up already sees them; with the fixture's usual device the same query is true.
  traits.texture_sample_counts = {1, 4};
  orvix::metal::SetDeviceTraits(device_.get(), traits);
  EXPECT_FALSE(Initialized().supports_2x_msaa_textures());
}

TEST_F(MetalRenderTargetCacheTest, SettingsAreRegisteredWithTheirDefaultsAndParsing) {
  struct Case {
    const char* name;
    cvar::FlagType type;
    const char* default_text;
    const char* help;
  } cases[] = {
      {"metal_allow_gamma_unorm16", cvar::FlagType::kBool, "false",
       "Allow gamma_render_target_as_unorm16 on Metal despite known issues"},
      {"metal_transfer_fast_divmod", cvar::FlagType::kBool, "true", "Use fast exact div/mod in Metal transfer shaders"},
      {"metal_transfer_tile_instancing", cvar::FlagType::kBool, "false",
       "Use per-tile instanced draws for Metal transfer shaders"},
      {"metal_transfer_msaa_sample_id", cvar::FlagType::kBool, "true",
       "Use sample_id in Metal transfer shaders for MSAA (sample-rate shading)"},
      {"metal_memory_log_rate", cvar::FlagType::kInt32, "0",
       "Log Metal render target/pipeline/instance buffer sizes every N frames (0 to disable)"},
  };
  for (const Case& c : cases) {
    std::optional<cvar::FlagInfo> info = cvar::GetFlagInfo(c.name);
    // An unknown name gives an empty optional, so the test stops here before the fields are read
    // through it.
    ASSERT_TRUE(info) << c.name;
    EXPECT_EQ(info->category, "Metal") << c.name;
    EXPECT_EQ(info->type, c.type) << c.name;
    EXPECT_EQ(info->default_text, c.default_text) << c.name;
    EXPECT_EQ(info->help, c.help) << c.name;
  }
  EXPECT_TRUE(cvar::SetFlagByName("metal_transfer_tile_instancing", "yes"));
  EXPECT_TRUE(cvars::metal_transfer_tile_instancing.get());
  // Text that is not a recognised true value is accepted and stored as false, so success does not
  // mean that the text was understood. Starting from true, set just above, shows that the value
  // really changes.
  EXPECT_TRUE(cvar::SetFlagByName("metal_transfer_tile_instancing", "maybe"));
  EXPECT_FALSE(cvars::metal_transfer_tile_instancing.get());
  EXPECT_EQ(*cvar::GetFlagByName("metal_transfer_tile_instancing"), "false");
  EXPECT_TRUE(cvar::SetFlagByName("metal_memory_log_rate", "60"));
  // Integers are stricter than booleans: text that is no number is refused, and the earlier value
  // of 60 stays in place.
  EXPECT_FALSE(cvar::SetFlagByName("metal_memory_log_rate", "sixty"));
  EXPECT_EQ(cvars::metal_memory_log_rate.get(), 60);
  EXPECT_EQ(*cvar::GetFlagByName("metal_memory_log_rate"), "60");
}

}  // namespace
}  // namespace orvix::graphics::metal::test
