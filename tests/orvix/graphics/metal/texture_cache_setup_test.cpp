/*
 * Takes the Metal texture cache through set-up, configuration, clearing and shutdown, and checks
 * its memory estimate against sizes worked out by hand. The fixture's tests steer the cache from
 * outside: they swap the device, the open command buffer and the encoder of processor_, change
 * global settings, or refuse chosen allocations. What a test changes there has to be put back
 * before later steps that rely on it. The last test needs no cache and makes its own device.
 */
#include "orvix/graphics/flags.h"
#include "orvix/metal/texels.h"
#include "tests/orvix/graphics/metal/metal_texture_cache_fixture.h"

namespace orvix::graphics::metal::test {
namespace {

using orvix::metal::Allocation;
using orvix::metal::AllocationRequest;
using orvix::test::TextureFetchBuilder;

TEST_F(MetalTextureCacheTest, NullTexturesAreOneOpaqueBlackTexelOfEachKind) {
  MetalTextureCache& cache = Initialized();
  struct Case {
    const char* name;
    MTL::Texture* texture;
    MTL::TextureType type;
    // A cube is read face by face as six slices, so a face left unfilled is noticed.
    uint32_t slices;
  } cases[] = {
      {"2D", cache.null_texture_2d(), MTL::TextureType2DArray, 1},
      {"3D", cache.null_texture_3d(), MTL::TextureType3D, 1},
      {"cube", cache.null_texture_cube(), MTL::TextureTypeCube, 6},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.texture, nullptr) << c.name;
    EXPECT_EQ(c.texture->textureType(), c.type) << c.name;
    EXPECT_EQ(c.texture->pixelFormat(), MTL::PixelFormatRGBA8Unorm) << c.name;
    EXPECT_EQ(c.texture->width(), 1u) << c.name;
    EXPECT_EQ(c.texture->height(), 1u) << c.name;
    for (uint32_t slice = 0; slice < c.slices; ++slice) {
      EXPECT_EQ(orvix::metal::ReadTexel(c.texture, 0, 0, slice), (orvix::metal::Float4{0, 0, 0, 1}))
          << c.name << " " << slice;
    }
  }
}

TEST_F(MetalTextureCacheTest, SetUpFailsWithoutADeviceOrNullTextures) {
  // Without a device, set-up must fail before it creates anything. The real device and queue go
  // back in afterwards so that the second cache gets as far as its null textures.
  processor_.SetDevice(nullptr, nullptr);
  CacheUnderTest no_device(&processor_, *registers_, *shared_, 1, 1);
  EXPECT_FALSE(no_device.Initialize());
  EXPECT_TRUE(Logged("Metal texture cache: Failed to get Metal device from command processor"));
  processor_.SetDevice(device_.get(), queue_.get());

  // The format probes use 1 x 1 textures too: refuse only the cube.
  orvix::metal::SetAllocationFilter([&](const AllocationRequest& request) {
    // The cube is six faces of one 4-byte texel, 24 bytes, while the 2D and 3D null textures take
    // 4 bytes each and pass.
    return request.kind == Allocation::kTexture && request.bytes == 6 * 4;
  });
  CacheUnderTest no_cube(&processor_, *registers_, *shared_, 1, 1);
  EXPECT_FALSE(no_cube.Initialize());
  // Two messages are expected: one names the texture that failed, the other reports that set-up
  // gave up because of it.
  EXPECT_TRUE(Logged("Failed to create null cube texture"));
  EXPECT_TRUE(Logged("Failed to create null textures"));
  EXPECT_NE(no_cube.null_texture_2d(), nullptr) << "what was made stays until shut down";
  no_cube.Shutdown();
  EXPECT_EQ(no_cube.null_texture_2d(), nullptr);
}

TEST_F(MetalTextureCacheTest, StorageModeAndUploadsFollowTheBlitAndPrivateSettings) {
  MetalTextureCache& cache = Initialized();
  // commandBuffer() returns an object the caller does not own, so the Ref retains it. Objects from
  // new... methods are already owned and go through Adopt instead.
  Ref<MTL::CommandBuffer> open = Ref<MTL::CommandBuffer>(queue_->commandBuffer());
  Ref<MTL::CommandBuffer> drawing = Ref<MTL::CommandBuffer>(queue_->commandBuffer());
  // The 1 x 1 target exists only to open a real render encoder, which needs a pass with an
  // attachment.
  MTL::TextureDescriptor* target_descriptor =
      MTL::TextureDescriptor::texture2DDescriptor(MTL::PixelFormatRGBA8Unorm, 1, 1, false);
  target_descriptor->setUsage(MTL::TextureUsageRenderTarget);
  Ref<MTL::Texture> target = Ref<MTL::Texture>::Adopt(device_->newTexture(target_descriptor));
  MTL::RenderPassDescriptor* pass = MTL::RenderPassDescriptor::renderPassDescriptor();
  pass->colorAttachments()->object(0)->setTexture(target.get());
  MTL::RenderCommandEncoder* render_encoder = drawing->renderCommandEncoder(pass);
  ASSERT_NE(render_encoder, nullptr);
  struct Case {
    bool via_blit, use_private;
    MTL::StorageMode mode;
    bool current_buffer_usable;  // with an open command buffer and no render encoder
  } cases[] = {
      {true, true, MTL::StorageModePrivate, true},
      {true, false, MTL::StorageModeShared, true},
      {false, true, MTL::StorageModeShared, false},
      {false, false, MTL::StorageModeShared, false},
  };
  // Private storage needs both settings, since the CPU cannot write a private texture and only a
  // blit can fill it. Without blit uploads the mode falls back to shared, and the open command
  // buffer is of no use for uploads even when no render pass is open.
  for (const Case& c : cases) {
    ASSERT_TRUE(graphics::cvars::metal_texture_upload_via_blit.set(c.via_blit));
    ASSERT_TRUE(graphics::cvars::metal_texture_cache_use_private.set(c.use_private));
    EXPECT_EQ(cache.GetCacheTextureStorageMode(), c.mode) << c.via_blit << c.use_private;
    EXPECT_EQ(cache.ShouldUploadViaBlit(), c.via_blit);
    processor_.SetOpen(nullptr, nullptr);
    EXPECT_FALSE(cache.CanUseCurrentCommandBufferForTextureUploads()) << "no open command buffer";
    processor_.SetOpen(open.get(), nullptr);
    EXPECT_EQ(cache.CanUseCurrentCommandBufferForTextureUploads(), c.current_buffer_usable);
    // A command buffer takes one encoder at a time, so a blit cannot be added while the render
    // encoder is open.
    processor_.SetOpen(drawing.get(), render_encoder);
    EXPECT_FALSE(cache.CanUseCurrentCommandBufferForTextureUploads()) << "a render pass is open";
  }
  processor_.SetOpen(nullptr, nullptr);
  // Metal requires an encoder to be ended before it is released, and drawing goes out of scope
  // with this test.
  render_encoder->endEncoding();
  // Private textures asked for without blit uploads.
  ASSERT_TRUE(graphics::cvars::metal_texture_upload_via_blit.set(false));
  ASSERT_TRUE(graphics::cvars::metal_texture_cache_use_private.set(true));
  // Initialization runs again with the pair already in force, so the warning is checked for a
  // cache that starts up with it.
  Initialized();
  EXPECT_TRUE(Logged("Metal texture cache: private textures requested but blit uploads disabled; forcing shared "
                     "textures"));
  // The setting is global and outlives the test. With private textures still on, this gives the
  // combination of the first row above.
  ASSERT_TRUE(graphics::cvars::metal_texture_upload_via_blit.set(true));
}

TEST_F(MetalTextureCacheTest, ClearingKeepsTexturesAndShuttingDownTwiceIsHarmless) {
  MetalTextureCache& cache = Initialized();
  TextureFetchBuilder fetch;  // 64 x 64 8_8_8_8
  TextureCache::TextureKey key;
  TextureCache::BindingInfoFromFetchConstant(fetch.Build(), key, nullptr);
  auto* texture = static_cast<MetalTextureCache::MetalTexture*>(cache.FindOrCreateTexture(key));
  ASSERT_NE(texture, nullptr);
  ASSERT_NE(texture->texture(), nullptr);
  EXPECT_EQ(texture->GetHostMemoryUsage(), 64u * 64 * 4);
  // The total equals the one texture's 16384 bytes, so the null textures are not counted in it.
  EXPECT_EQ(cache.textures_total_host_memory_usage(), 64u * 64 * 4);

  MetalTextureCache::SamplerParameters parameters;
  MTL::SamplerState* sampler = cache.GetOrCreateSampler(parameters);
  ASSERT_NE(sampler, nullptr);
  // Equal parameters must give the same object, not a second sampler.
  EXPECT_EQ(cache.GetOrCreateSampler(parameters), sampler);
  cache.ClearCache();
  EXPECT_TRUE(Logged("Metal texture cache: Cache cleared"));
  EXPECT_EQ(cache.FindOrCreateTexture(key), texture) << "textures stay";
  // Only a usable sampler is required after clearing. It is not compared with the old pointer,
  // which may be reused or replaced.
  EXPECT_NE(cache.GetOrCreateSampler(parameters), nullptr);

  cache.Shutdown();
  cache.Shutdown();
  EXPECT_EQ(cache.null_texture_2d(), nullptr);
  size_t shutdowns = 0;
  for (const std::string& line : log_.lines()) shutdowns += line.find("Metal texture cache: Shutdown complete") != std::string::npos;
  // Each call logs its completion, so two messages show that the second shutdown ran to its end
  // with nothing left to release.
  EXPECT_EQ(shutdowns, 2u);
}

TEST(MetalTextureMemoryTest, EstimatesByTexelSizeLevelsAndSlices) {
  // This test has no fixture to do it, so the default traits are set here in case an earlier test
  // changed them.
  orvix::metal::SetDefaultDeviceTraits(orvix::metal::DeviceTraits{});
  Ref<MTL::Device> device = Ref<MTL::Device>::Adopt(MTL::CreateSystemDefaultDevice());
  struct Case {
    MTL::PixelFormat format;
    MTL::TextureType type;
    uint32_t width, height, depth, slices, levels;
    uint64_t bytes;
  } cases[] = {
      {MTL::PixelFormatRGBA8Unorm, MTL::TextureType2DArray, 16, 8, 1, 1, 1, 16 * 8 * 4},
      {MTL::PixelFormatR16Unorm, MTL::TextureType2DArray, 16, 8, 1, 3, 1, 3 * 16 * 8 * 2},
      {MTL::PixelFormatRGBA16Snorm, MTL::TextureType2DArray, 16, 8, 1, 1, 3, (16 * 8 + 8 * 4 + 4 * 2) * 8},
      {MTL::PixelFormatRGBA8Unorm, MTL::TextureType3D, 4, 4, 4, 1, 3, (64 + 8 + 1) * 4},
  };
  // The third case adds its levels: 128 + 32 + 8 texels of 8 bytes, 1344 in all. In the 3D case
  // depth halves with each level too, so 64 + 8 + 1 texels of 4 bytes make 292, whereas array
  // slices stay the same in number at each level.
  for (const Case& c : cases) {
    MTL::TextureDescriptor* descriptor = MTL::TextureDescriptor::alloc()->init();
    descriptor->setTextureType(c.type);
    descriptor->setPixelFormat(c.format);
    descriptor->setWidth(c.width);
    descriptor->setHeight(c.height);
    descriptor->setDepth(c.depth);
    descriptor->setArrayLength(c.slices);
    descriptor->setMipmapLevelCount(c.levels);
    Ref<MTL::Texture> texture = Ref<MTL::Texture>::Adopt(device->newTexture(descriptor));
    // The descriptor came from alloc and is owned here. The texture does not need it once created.
    descriptor->release();
    ASSERT_TRUE(texture);
    EXPECT_EQ(MetalTextureCache::EstimateHostMemoryUsage(texture.get()), c.bytes) << uint32_t(c.format);
  }
}

}  // namespace
}  // namespace orvix::graphics::metal::test
