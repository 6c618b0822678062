// Host render targets of the Metal render-target cache: their textures and views by guest format,
// and the render pass of the bound targets with its clears and dummy colour target.
#include "tests/orvix/graphics/metal/metal_render_target_cache_fixture.h"

namespace orvix::graphics::metal::test {
namespace {

using xenos::ColorRenderTargetFormat;
using xenos::DepthRenderTargetFormat;
using xenos::MsaaSamples;

// Write masks for Draw, one nibble per colour target. Combined as kColor0 | kColor1 they give
// 0xFF, which binds targets 0 and 1.
constexpr uint32_t kColor0 = 0xF;
constexpr uint32_t kColor1 = 0xF0;

TEST_F(MetalRenderTargetCacheTest, GuestFormatsMapToResourceDrawAndTransferFormats) {
  using F = ColorRenderTargetFormat;
  struct Case {
    F format;
    // The formats of the texture itself, of drawing into it, and of moving its contents to another
    // target. Where the transfer format is an integer one, bits are copied unchanged. A float copy
    // may alter NaN bits, and in a 16-bit signed normalized format -32768 and -32767 both read as
    // -1.0, so one of them would be lost.
    MTL::PixelFormat resource, draw, transfer;
  } cases[] = {
      {F::k_8_8_8_8, MTL::PixelFormatRGBA8Unorm, MTL::PixelFormatRGBA8Unorm, MTL::PixelFormatRGBA8Unorm},
      {F::k_8_8_8_8_GAMMA, MTL::PixelFormatRGBA8Unorm, MTL::PixelFormatRGBA8Unorm, MTL::PixelFormatRGBA8Unorm},
      {F::k_2_10_10_10, MTL::PixelFormatRGB10A2Unorm, MTL::PixelFormatRGB10A2Unorm, MTL::PixelFormatRGB10A2Unorm},
      {F::k_2_10_10_10_AS_10_10_10_10, MTL::PixelFormatRGB10A2Unorm, MTL::PixelFormatRGB10A2Unorm,
       MTL::PixelFormatRGB10A2Unorm},
      {F::k_2_10_10_10_FLOAT, MTL::PixelFormatRGBA16Float, MTL::PixelFormatRGBA16Float, MTL::PixelFormatRGBA16Float},
      {F::k_2_10_10_10_FLOAT_AS_16_16_16_16, MTL::PixelFormatRGBA16Float, MTL::PixelFormatRGBA16Float,
       MTL::PixelFormatRGBA16Float},
      {F::k_16_16, MTL::PixelFormatRG16Snorm, MTL::PixelFormatRG16Snorm, MTL::PixelFormatRG16Uint},
      {F::k_16_16_16_16, MTL::PixelFormatRGBA16Snorm, MTL::PixelFormatRGBA16Snorm, MTL::PixelFormatRGBA16Uint},
      {F::k_16_16_FLOAT, MTL::PixelFormatRG16Float, MTL::PixelFormatRG16Float, MTL::PixelFormatRG16Uint},
      {F::k_16_16_16_16_FLOAT, MTL::PixelFormatRGBA16Float, MTL::PixelFormatRGBA16Float, MTL::PixelFormatRGBA16Uint},
      {F::k_32_FLOAT, MTL::PixelFormatR32Float, MTL::PixelFormatR32Float, MTL::PixelFormatR32Uint},
      {F::k_32_32_FLOAT, MTL::PixelFormatRG32Float, MTL::PixelFormatRG32Float, MTL::PixelFormatRG32Uint},
  };
  TestMetalRenderTargetCache& cache = Initialized();
  for (const Case& c : cases) {
    SCOPED_TRACE(uint32_t(c.format));
    EXPECT_EQ(cache.GetColorResourcePixelFormat(c.format), c.resource);
    EXPECT_EQ(cache.GetColorDrawPixelFormat(c.format), c.draw);
    // Starts as true so that a function which leaves the flag alone is caught on the formats that
    // need no separate view.
    bool is_transfer_view = true;
    EXPECT_EQ(cache.GetColorOwnershipTransferPixelFormat(c.format, &is_transfer_view), c.transfer);
    EXPECT_EQ(is_transfer_view, c.transfer != c.resource);

    // Every format gets a real texture, with a transfer view exactly where the format differs.
    const RenderTargetKey key = MakeKey(0, 4, MsaaSamples::k1X, false, uint32_t(c.format));
    const uint64_t views_before = cache.render_target_views_created();
    // CreateRenderTarget returns a raw pointer that the caller owns here, while the cache also
    // keeps the target in an index by key without owning it.
    std::unique_ptr<RenderTargetCache::RenderTarget> target(cache.CreateRenderTarget(key));
    ASSERT_TRUE(target);
    auto& metal_target = static_cast<MetalRenderTargetCache::MetalRenderTarget&>(*target);
    EXPECT_EQ(metal_target.texture()->pixelFormat(), c.resource);
    // The draw format equals the resource format in each row of the table, so drawing goes
    // straight to the texture and no second view is made.
    EXPECT_EQ(metal_target.draw_view(), nullptr);
    EXPECT_EQ(metal_target.transfer_view() != nullptr, c.transfer != c.resource);
    if (metal_target.transfer_view()) {
      EXPECT_EQ(metal_target.transfer_view()->pixelFormat(), c.transfer);
    }
    // The counter is compared as a difference because it keeps growing over the loop. A format
    // whose transfer differs adds one view, and the others add none.
    EXPECT_EQ(cache.render_target_views_created() - views_before, c.transfer != c.resource ? 1u : 0u);
    // Metal needs this usage flag for a view that reinterprets the pixel format, and it may cost
    // texture compression. It is therefore expected only on textures that do get such a view.
    EXPECT_EQ(metal_target.texture()->usage() & MTL::TextureUsagePixelFormatView,
              c.transfer != c.resource ? MTL::TextureUsage(MTL::TextureUsagePixelFormatView) : MTL::TextureUsage(0));
    EXPECT_EQ(metal_target.temporary_index(), -1);
    EXPECT_TRUE(metal_target.needs_clear());
    // The answer follows the guest's size and not the host's. The 2_10_10_10 float formats sit in
    // a 64-bit RGBA16Float texture here, yet they remain 32bpp because they take up 32 bits a
    // pixel in EDRAM.
    EXPECT_EQ(cache.IsKey64bpp(key), c.format == F::k_16_16_16_16 || c.format == F::k_16_16_16_16_FLOAT ||
                                          c.format == F::k_32_32_FLOAT);
    EXPECT_EQ(cache.GetRenderTargetTexture(key), metal_target.texture());
    cache.ClearCache();  // the index must not outlive the target deleted here
  }
  // A number outside the table must still give a usable format. The fallback comes with a log
  // line, so the substitution does not pass unnoticed.
  EXPECT_EQ(cache.GetColorResourcePixelFormat(ColorRenderTargetFormat(9)), MTL::PixelFormatRGBA8Unorm);
  EXPECT_TRUE(Logged("MetalRenderTargetCache: Unsupported color format 9"));
  EXPECT_EQ(cache.GetDepthPixelFormat(DepthRenderTargetFormat(3)), MTL::PixelFormatDepth32Float_Stencil8);
  EXPECT_TRUE(Logged("MetalRenderTargetCache: Unsupported depth format 3"));
}

TEST_F(MetalRenderTargetCacheTest, TargetTexturesHaveTheKeysSizeSamplesAndUsage) {
  struct Case {
    RenderTargetKey key;
    // A tile is 80x16 samples and EDRAM has 2048 of them. A pitch of 16 tiles gives 16 x 80 = 1280
    // samples across and 2048 / 16 = 128 rows of 16 lines, so 2048 lines. 2x halves the height, 4x
    // halves both, and the resolution scale multiplies both. The base of 1024 tiles does not
    // shorten the texture.
    uint32_t scale_x, scale_y, width, height, samples;
    MTL::PixelFormat format;
    // 0x5 is shader read plus render target. Depth adds 0x10, the pixel format view flag, because
    // its stencil is read through a view of another format.
    MTL::TextureUsage usage;
  } cases[] = {
      {MakeKey(0, 16, MsaaSamples::k1X, false, 0), 1, 1, 1280, 2048, 1, MTL::PixelFormatRGBA8Unorm, 0x5},
      {MakeKey(0, 16, MsaaSamples::k4X, false, 0), 1, 1, 640, 1024, 4, MTL::PixelFormatRGBA8Unorm, 0x5},
      {MakeKey(1024, 16, MsaaSamples::k2X, false, 0), 1, 1, 1280, 1024, 2, MTL::PixelFormatRGBA8Unorm, 0x5},
      {MakeKey(0, 16, MsaaSamples::k1X, false, 0), 2, 2, 2560, 4096, 1, MTL::PixelFormatRGBA8Unorm, 0x5},
      {MakeKey(0, 8, MsaaSamples::k2X, true, 1), 1, 1, 640, 2048, 2, MTL::PixelFormatDepth32Float_Stencil8, 0x15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key.key);
    TestMetalRenderTargetCache& cache = Initialized(c.scale_x, c.scale_y);
    std::unique_ptr<RenderTargetCache::RenderTarget> target(cache.CreateRenderTarget(c.key));
    ASSERT_TRUE(target);
    MTL::Texture* texture = static_cast<MetalRenderTargetCache::MetalRenderTarget&>(*target).texture();
    EXPECT_EQ(texture->width(), c.width);
    EXPECT_EQ(texture->height(), c.height);
    EXPECT_EQ(texture->sampleCount(), c.samples);
    EXPECT_EQ(texture->textureType(), c.samples > 1 ? MTL::TextureType2DMultisample : MTL::TextureType2D);
    EXPECT_EQ(texture->pixelFormat(), c.format);
    EXPECT_EQ(texture->usage(), c.usage);
    EXPECT_EQ(texture->storageMode(), MTL::StorageModePrivate);
    cache.ClearCache();
  }
  TestMetalRenderTargetCache& cache = Initialized();
  // A height of 0 is replaced by 720 and does not produce an empty texture. The result comes with
  // a reference that Adopt takes over.
  Ref<MTL::Texture> depth = Ref<MTL::Texture>::Adopt(cache.CreateDepthTexture(64, 0, DepthRenderTargetFormat::kD24S8, 1));
  ASSERT_TRUE(depth);
  EXPECT_EQ(depth->height(), 720u);
  // A texture that cannot be made is no target.
  orvix::metal::SetAllocationFilter(
      [](const orvix::metal::AllocationRequest& request) { return request.kind == orvix::metal::Allocation::kTexture; });
  EXPECT_EQ(cache.CreateRenderTarget(MakeKey(0, 16, MsaaSamples::k1X, false, 0)), nullptr);
  // The failed target must not be left in the index either, or a later lookup would find an entry
  // with no texture behind it.
  EXPECT_EQ(cache.GetRenderTargetTexture(MakeKey(0, 16, MsaaSamples::k1X, false, 0)), nullptr);
}

TEST_F(MetalRenderTargetCacheTest, StencilViewsAreMadeOnceForDepthTargets) {
  TestMetalRenderTargetCache& cache = Initialized();
  std::unique_ptr<RenderTargetCache::RenderTarget> depth(
      cache.CreateRenderTarget(MakeKey(0, 16, MsaaSamples::k1X, true, 0)));
  std::unique_ptr<RenderTargetCache::RenderTarget> color(
      cache.CreateRenderTarget(MakeKey(0, 16, MsaaSamples::k1X, false, 0)));
  auto* depth_target = static_cast<MetalRenderTargetCache::MetalRenderTarget*>(depth.get());
  MTL::Texture* view = cache.GetStencilTextureView(depth_target);
  ASSERT_TRUE(view);
  // The target holds depth and stencil in one Depth32Float_Stencil8 texture. A shader reads the
  // stencil part through a view in this matching stencil format.
  EXPECT_EQ(view->pixelFormat(), MTL::PixelFormatX32_Stencil8);
  // The second request returns the view made by the first, so callers can ask on each use without
  // creating another. The view belongs to the target, and callers here do not release it.
  EXPECT_EQ(cache.GetStencilTextureView(depth_target), view);
  // A colour target has no stencil and gives null, as does a null target, so callers need no check
  // of their own beforehand.
  EXPECT_EQ(cache.GetStencilTextureView(static_cast<MetalRenderTargetCache::MetalRenderTarget*>(color.get())), nullptr);
  EXPECT_EQ(cache.GetStencilTextureView(nullptr), nullptr);
  // Both targets are owned by this test and are destroyed before it ends, so the cache has to
  // forget them first.
  cache.ClearCache();
}

TEST_F(MetalRenderTargetCacheTest, NewTargetsAreClearedByTheirFirstPassAndLoadedAfter) {
  TestMetalRenderTargetCache& cache = Initialized();
  SetColor(0, 0);
  SetColor(1, 200, ColorRenderTargetFormat::k_16_16);
  SetDepth(400);
  // The three targets must not overlap. Sixty-four lines are four rows of tiles; at a pitch of 16
  // tiles that makes 64 tiles, well below the 200 between bases. Overlapping draws would take
  // tiles from one another and bring in contents that have to be transferred.
  SetDrawHeight(64);
  ASSERT_TRUE(Draw(kColor0 | kColor1, true));

  // Building this descriptor also uses up the pending clear of each bound target, so calling it
  // has an effect beyond its return value. The caller has to run the pass it gets, or the targets
  // are never cleared.
  MTL::RenderPassDescriptor* first = cache.GetRenderPassDescriptor(1);
  ASSERT_TRUE(first);
  for (uint32_t i = 0; i < 2; ++i) {
    MTL::RenderPassColorAttachmentDescriptor* color = first->colorAttachments()->object(i);
    EXPECT_EQ(color->texture(), cache.GetColorTargetForDraw(i)) << i;
    EXPECT_EQ(color->loadAction(), MTL::LoadActionClear) << i;
    const MTL::ClearColor clear = color->clearColor();
    EXPECT_EQ(clear.red + clear.green + clear.blue + clear.alpha, 0.0) << i;
    EXPECT_EQ(color->storeAction(), MTL::StoreActionStore) << i;
  }
  EXPECT_EQ(first->depthAttachment()->texture(), cache.GetDepthTarget());
  EXPECT_EQ(first->depthAttachment()->loadAction(), MTL::LoadActionClear);
  // Depth starts at 1.0 and stencil at 0, whereas the colour targets start with all components at
  // zero.
  EXPECT_EQ(first->depthAttachment()->clearDepth(), 1.0);
  EXPECT_EQ(first->depthAttachment()->storeAction(), MTL::StoreActionStore);
  // Stencil is attached from the same texture as depth, because the host format combines both. The
  // two load actions are still separate and both have to say clear.
  EXPECT_EQ(first->stencilAttachment()->texture(), cache.GetDepthTarget());
  EXPECT_EQ(first->stencilAttachment()->loadAction(), MTL::LoadActionClear);
  EXPECT_EQ(first->stencilAttachment()->clearStencil(), 0u);
  EXPECT_EQ(cache.GetDummyColorTarget(), nullptr);
  // A descriptor that clears must not be handed out again: its second use would erase what the
  // first pass drew. It therefore stays dirty although nothing that is bound has changed.
  EXPECT_TRUE(cache.render_pass_dirty());

  MTL::RenderPassDescriptor* second = cache.GetRenderPassDescriptor(1);
  ASSERT_TRUE(second);
  for (uint32_t i = 0; i < 2; ++i) EXPECT_EQ(second->colorAttachments()->object(i)->loadAction(), MTL::LoadActionLoad);
  EXPECT_EQ(second->depthAttachment()->loadAction(), MTL::LoadActionLoad);
  EXPECT_EQ(second->stencilAttachment()->loadAction(), MTL::LoadActionLoad);
  // Unchanged: the same object; a new sample count: a new one.
  EXPECT_EQ(cache.GetRenderPassDescriptor(1), second);
  // Holds a reference to the old descriptor through the next call. Otherwise it could be freed and
  // a new one made at the same address, and the comparison of pointers would fail for no reason.
  Ref<MTL::RenderPassDescriptor> kept(second);
  EXPECT_NE(cache.GetRenderPassDescriptor(4), second);
  // The last real targets are remembered next to the bound ones. While real targets are bound the
  // two agree.
  EXPECT_EQ(cache.GetLastRealColorTarget(1), cache.GetColorTarget(1));
  EXPECT_EQ(cache.GetLastRealDepthTarget(), cache.GetDepthTarget());
}

TEST_F(MetalRenderTargetCacheTest, APassWithoutColourGetsADummyOfTheRightSizeAndSamples) {
  struct Case {
    const char* name;
    bool depth;
    MsaaSamples msaa;
    // Matters when nothing is bound: 0 and 3 give one sample, and 8 is brought down to 4. With a
    // depth target bound, the dummy takes its size and sample count from that target, since Metal
    // wants the attachments of a pass to have one sample count.
    uint32_t requested_samples;
    uint32_t width, height, samples;
  } cases[] = {
      {"nothing bound, 1 sample", false, MsaaSamples::k1X, 1, 1280, 720, 1},
      {"nothing bound, 0 samples", false, MsaaSamples::k1X, 0, 1280, 720, 1},
      {"nothing bound, 3 samples", false, MsaaSamples::k1X, 3, 1280, 720, 1},
      {"nothing bound, 8 samples", false, MsaaSamples::k1X, 8, 1280, 720, 4},
      {"depth alone", true, MsaaSamples::k1X, 1, 1280, 2048, 1},
      {"4x depth alone", true, MsaaSamples::k4X, 1, 1280, 512, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestMetalRenderTargetCache& cache = Initialized();
    SetSurface(1280, c.msaa);
    SetColor(0, 0);
    SetDepth(0);
    // Without a draw nothing is bound, whatever the registers say, and the dummy falls back to
    // 1280x720. In the 4x case, 1280 pixels are 2560 samples or 32 tiles, so there are 2048 / 32 =
    // 64 rows, 1024 sample lines and 512 pixel lines.
    if (c.depth) {
      ASSERT_TRUE(Draw(0, true));
    }
    MTL::RenderPassDescriptor* pass = cache.GetRenderPassDescriptor(c.requested_samples);
    ASSERT_TRUE(pass);
    MTL::Texture* dummy = cache.GetDummyColorTarget();
    ASSERT_TRUE(dummy);
    EXPECT_EQ(pass->colorAttachments()->object(0)->texture(), cache.GetDummyColorTargetForDraw());
    // Nothing is to be kept in the dummy, so it is neither loaded nor stored. That spares the
    // memory traffic of an attachment that is there only to complete the pass.
    EXPECT_EQ(pass->colorAttachments()->object(0)->loadAction(), MTL::LoadActionDontCare);
    EXPECT_EQ(pass->colorAttachments()->object(0)->storeAction(), MTL::StoreActionDontCare);
    EXPECT_EQ(dummy->width(), c.width);
    EXPECT_EQ(dummy->height(), c.height);
    EXPECT_EQ(dummy->sampleCount(), c.samples);
    EXPECT_EQ(dummy->usage(), MTL::TextureUsageRenderTarget);  // never read
    EXPECT_EQ(cache.dummy_color_target_count(), 1u);
  }
}

TEST_F(MetalRenderTargetCacheTest, DummyTargetsAreReusedCappedAtEightAndEvictedByAge) {
  TestMetalRenderTargetCache& cache = Initialized();
  SetColor(0, 0);
  SetDrawHeight(16);
  // Depth targets of ten pitches, one per frame: each needs a dummy of its own width.
  for (uint32_t i = 0; i < 10; ++i) {
    // Each size is used in a frame of its own, which gives the dummies distinct ages. Within one
    // frame the order of eviction would not be settled by age.
    cache.BeginFrame();
    SetSurface(80 * (i + 1));
    // The bases are 100 tiles apart and the widest target has 10 tiles in its single row, so no
    // depth target takes tiles from another.
    SetDepth(100 * i);
    ASSERT_TRUE(Draw(0, true));
    ASSERT_TRUE(cache.GetRenderPassDescriptor(1));
    EXPECT_EQ(cache.GetDummyColorTarget()->width(), 80 * (i + 1));
    EXPECT_LE(cache.dummy_color_target_count(), MetalRenderTargetCache::kMaxDummyColorTargets);
  }
  // Ten widths from 80 to 800 were needed and eight may stay, so the two used longest ago, 80 and
  // 160, have been dropped.
  EXPECT_EQ(cache.dummy_color_target_count(), 8u);
  // The most recent size is reused, not made again.
  MTL::Texture* last = cache.GetDummyColorTarget();
  // Forces the descriptor to be built again. Otherwise the kept one would be returned and the
  // search for a matching dummy would not run at all.
  cache.MarkRenderPassDirty();
  ASSERT_TRUE(cache.GetRenderPassDescriptor(1));
  EXPECT_EQ(cache.GetDummyColorTarget(), last);

  // The two oldest sizes went: the eight newest are all still there, and only an old one is made anew.
  uint32_t textures_made = 0;
  // Used as a counter only: returning false lets each request through. It holds a reference to the
  // local variable, so it has to be taken out before this test returns.
  orvix::metal::SetAllocationFilter([&textures_made](const orvix::metal::AllocationRequest& request) {
    if (request.kind == orvix::metal::Allocation::kTexture) ++textures_made;
    return false;
  });
  auto draw_size = [&](uint32_t i) {
    cache.BeginFrame();
    SetSurface(80 * (i + 1));
    SetDepth(100 * i);
    ASSERT_TRUE(Draw(0, true));
    ASSERT_TRUE(cache.GetRenderPassDescriptor(1));
    EXPECT_EQ(cache.GetDummyColorTarget()->width(), 80 * (i + 1));
  };
  // The survivors are visited from oldest to newest. Their depth targets still exist as well, so a
  // single new texture would mean that a dummy had been evicted out of order.
  for (uint32_t i = 2; i < 10; ++i) draw_size(i);
  EXPECT_EQ(textures_made, 0u) << "a survivor was made again";
  // The dummy of width 80 was evicted, but the depth target of that size was not. Only one texture
  // is made, therefore, and another dummy has to go to keep the count at eight.
  draw_size(0);
  EXPECT_EQ(textures_made, 1u) << "the oldest size was kept";
  EXPECT_EQ(cache.dummy_color_target_count(), 8u);
  orvix::metal::SetAllocationFilter(nullptr);
}

TEST_F(MetalRenderTargetCacheTest, ADummyThatTheHeapsCannotHoldFallsBackToItsOwnTexture) {
  graphics::cvars::metal_use_heaps.set(true);
  // The heap setting is read during set-up, so it has to be switched on before this call.
  TestMetalRenderTargetCache& cache = Initialized();
  // Heaps refuse everything: the dummy comes from the device, with one warning per frame.
  orvix::metal::SetAllocationFilter(
      [](const orvix::metal::AllocationRequest& request) { return request.kind == orvix::metal::Allocation::kHeap; });
  const char* kWarning = "Metal RT dummy target: heap allocation failed for 1280x720 1x; falling back to unpooled texture";
  for (int frame = 0; frame < 2; ++frame) {
    cache.BeginFrame();
    for (int pass = 0; pass < 2; ++pass) {
      // Drops the dummy made by the previous pass so that each pass has to allocate again and
      // meets the refusal again.
      cache.ClearCache();
      ASSERT_TRUE(cache.GetRenderPassDescriptor(1));
      ASSERT_TRUE(cache.GetDummyColorTarget());
      EXPECT_EQ(cache.GetDummyColorTarget()->heap(), nullptr);
    }
  }
  // Two frames with two passes each fall back four times, but a frame warns once for the same
  // failure, which leaves two lines. BeginFrame is what allows the next warning.
  EXPECT_EQ(CountLogged(kWarning), 2u);
}

}  // namespace
}  // namespace orvix::graphics::metal::test
