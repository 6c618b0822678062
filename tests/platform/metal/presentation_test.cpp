/*
 * Drives a Metal layer's drawables, the spatial scaler and the capture manager, and checks the
 * resulting pixels or refusals. A frame takes a drawable from the layer, clears its texture in a
 * render pass, schedules the present on the same command buffer, then commits and waits. Results
 * are looked at after that wait, either in the PNG the layer's sink wrote or through ReadTexel.
 * Drawables are autoreleased, so the pool that is current when one is taken decides how long its
 * texture stays held. That is why the reuse test drains a pool of its own in every frame.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>

#include "MetalFX/MetalFX.hpp"
#include "QuartzCore/QuartzCore.hpp"
#include "orvix/metal/texels.h"
#include "tests/platform/metal/metal_fixture.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb_image.h>

namespace orvix::metal::test {
namespace {

using MetalPresentationTest = MetalTest;

TEST_F(MetalPresentationTest, APresentedDrawableReachesItsSinkAndAPng) {
  CA::MetalLayer* layer = CA::MetalLayer::layer();
  EXPECT_EQ(layer->nextDrawable(), nullptr) << "no device yet";
  layer->setDevice(device());
  layer->setPixelFormat(MTL::PixelFormatBGRA8Unorm);
  layer->setDrawableSize(CGSize{6, 4});
  layer->setContentsScale(1.0);

  const std::filesystem::path png = std::filesystem::temp_directory_path() /
                                    ("metal_present_" + std::to_string(::getpid()) + ".png");
  // The counter is atomic because the sink runs on another thread. sink_thread is a plain
  // variable, so it must not be read before CommitAndWait has returned.
  std::atomic<int> presented{0};
  std::thread::id sink_thread;
  // The sink captures locals of this test by reference, so it may be called only while the test
  // body is running.
  SetDrawableSink(layer, [&](MTL::Texture* texture) {
    sink_thread = std::this_thread::get_id();
    EXPECT_TRUE(WriteTexturePng(texture, png));
    ++presented;
  });

  CA::MetalDrawable* drawable = layer->nextDrawable();
  ASSERT_NE(drawable, nullptr);
  MTL::Texture* texture = drawable->texture();
  EXPECT_EQ(texture->width(), 6u);
  EXPECT_EQ(texture->height(), 4u);
  EXPECT_EQ(texture->pixelFormat(), MTL::PixelFormatBGRA8Unorm);
  EXPECT_EQ(drawable->layer(), layer);

  MTL::RenderPassDescriptor* pass = MTL::RenderPassDescriptor::renderPassDescriptor();
  pass->colorAttachments()->object(0)->setTexture(texture);
  // The pass contains no draws: beginning and ending it with a clear load action is enough to fill
  // the texture.
  pass->colorAttachments()->object(0)->setLoadAction(MTL::LoadActionClear);
  pass->colorAttachments()->object(0)->setClearColor(MTL::ClearColor::Make(1.0, 0.0, 0.2, 1.0));
  MTL::CommandBuffer* cb = queue()->commandBuffer();
  cb->renderCommandEncoder(pass)->endEncoding();
  cb->presentDrawable(drawable);
  CommitAndWait(cb);
  // The command buffer has already presented this drawable, so a second present must not reach the
  // sink. The count of 1 below checks that.
  drawable->present();  // shown once only

  EXPECT_EQ(presented.load(), 1);
  EXPECT_NE(sink_thread, std::this_thread::get_id());
  int w = 0, h = 0, channels = 0;
  // Asks for four channels whatever the file holds, so the pixel indices below are in the order
  // red, green, blue, alpha.
  unsigned char* pixels = stbi_load(png.c_str(), &w, &h, &channels, 4);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(w, 6);
  EXPECT_EQ(h, 4);
  // The texture is BGRA but the file must be RGBA. The clear colour (1.0, 0.0, 0.2, 1.0) gives
  // 255, 0, 51, 255, since 0.2 * 255 = 51; had the channels not been swapped, 51 would come first.
  EXPECT_EQ(pixels[0], 255);
  EXPECT_EQ(pixels[1], 0);
  EXPECT_EQ(pixels[2], 51);
  EXPECT_EQ(pixels[3], 255);
  stbi_image_free(pixels);
  std::filesystem::remove(png);
}

// A drawable's texture comes round again once nothing holds it, so that frames neither allocate nor
// clear one (its texels are the last frame's); one that is held is not handed out twice, and another
// size makes new ones.
TEST_F(MetalPresentationTest, DrawableTexturesGoRoundOnceReleased) {
  CA::MetalLayer* layer = CA::MetalLayer::layer();
  layer->setDevice(device());
  layer->setPixelFormat(MTL::PixelFormatBGRA8Unorm);
  layer->setDrawableSize(CGSize{8, 8});
  // Two drawables cleared to red and presented in one frame, released when its pool drains: the red
  // each held before its clear.
  auto frame = [&](double red) {
    // The frame needs its own pool. In the fixture's pool the drawables would stay held until
    // TearDown, and the next frame could not get their textures back.
    NS::AutoreleasePool* pool = NS::AutoreleasePool::alloc()->init();
    std::set<float> found;
    MTL::CommandBuffer* cb = queue()->commandBuffer();
    // Comparing addresses is sound here because the pool still holds both drawables, so neither
    // texture can be freed and its address used again within the frame.
    std::set<const MTL::Texture*> textures;
    for (int i = 0; i < 2; ++i) {
      CA::MetalDrawable* drawable = layer->nextDrawable();
      EXPECT_NE(drawable, nullptr);
      // EXPECT_NE does not stop the lambda, so this keeps a null drawable from being used; the
      // size check at the end then fails as well.
      if (!drawable) break;
      textures.insert(drawable->texture());
      // The clear is merely encoded at this point and runs after the commit, so this read still
      // sees what the texture held before the frame.
      found.insert(ReadTexel(drawable->texture(), 0, 0)[0]);
      MTL::RenderPassDescriptor* pass = MTL::RenderPassDescriptor::renderPassDescriptor();
      pass->colorAttachments()->object(0)->setTexture(drawable->texture());
      pass->colorAttachments()->object(0)->setLoadAction(MTL::LoadActionClear);
      pass->colorAttachments()->object(0)->setClearColor(MTL::ClearColor::Make(red, 0.0, 0.0, 1.0));
      cb->renderCommandEncoder(pass)->endEncoding();
      cb->presentDrawable(drawable);
    }
    CommitAndWait(cb);
    // Drained after the wait, so the GPU work is done before the drawables and their textures are
    // let go.
    pool->release();
    EXPECT_EQ(textures.size(), 2u) << "a held texture is not handed out again";
    return found;
  };
  // The two frames clear to different reds so that reuse can be told from fresh storage. The first
  // finds 0 and leaves 1; the second finds 1, which a new texture would not hold. A set with one
  // value means both textures agreed.
  EXPECT_EQ(frame(1.0), std::set<float>{0.0f}) << "new textures";
  EXPECT_EQ(frame(0.0), std::set<float>{1.0f}) << "the last frame's";
  layer->setDrawableSize(CGSize{4, 4});
  NS::AutoreleasePool* pool = NS::AutoreleasePool::alloc()->init();
  CA::MetalDrawable* smaller = layer->nextDrawable();
  ASSERT_NE(smaller, nullptr);
  EXPECT_EQ(smaller->texture()->width(), 4u);
  EXPECT_EQ(ReadTexel(smaller->texture(), 0, 0)[0], 0.0f);
  pool->release();
}

TEST_F(MetalPresentationTest, SpatialScalerStretchesTheContentArea) {
  // Scales two input texels to four and one row to two, so the expected values can be worked out
  // by hand from linear filtering.
  ASSERT_TRUE(MTLFX::SpatialScalerDescriptor::supportsDevice(device()));
  MTLFX::SpatialScalerDescriptor* d = MTLFX::SpatialScalerDescriptor::alloc()->init();
  d->setInputWidth(2);
  d->setInputHeight(1);
  d->setOutputWidth(4);
  d->setOutputHeight(2);
  d->setColorTextureFormat(MTL::PixelFormatRGBA8Unorm);
  d->setOutputTextureFormat(MTL::PixelFormatRGBA8Unorm);
  auto scaler = Ref<MTLFX::SpatialScaler>::Adopt(d->newSpatialScaler(device()));
  // The scaler was made from the descriptor's values, so the descriptor can go before the scaler
  // is used.
  d->release();
  ASSERT_TRUE(scaler);

  // The input is three texels wide while the content width set below is two. A scaler that took in
  // the whole texture would blend the third texel into the right edge of the output.
  auto input = NewTexture(MTL::PixelFormatRGBA8Unorm, 3, 1, MTL::StorageModeShared, MTL::TextureUsageShaderRead);
  const uint8_t texels[] = {0, 0, 0, 255, 255, 255, 255, 255, 9, 9, 9, 9};  // the third texel is outside
  input->replaceRegion(MTL::Region::Make2D(0, 0, 3, 1), 0, texels, sizeof(texels));
  // The usage the scaler asks for is joined with shader reads. The storage is private, which
  // closes it to getBytes, but ReadTexel can still look at it.
  auto output = NewTexture(MTL::PixelFormatRGBA8Unorm, 4, 2, MTL::StorageModePrivate,
                           scaler->outputTextureUsage() | MTL::TextureUsageShaderRead);
  scaler->setColorTexture(input.get());
  scaler->setOutputTexture(output.get());
  scaler->setInputContentWidth(2);
  scaler->setInputContentHeight(1);
  MTL::CommandBuffer* cb = queue()->commandBuffer();
  scaler->encodeToCommandBuffer(cb);
  CommitAndWait(cb);
  // Output texel x samples input x' = (x + 0.5) / 2: 0.25, 0.75, 1.25, 1.75 texels.
  const float expected[] = {0.0f, 0.25f, 0.75f, 1.0f};
  for (uint32_t x = 0; x < 4; ++x) {
    // The tolerance is one 8-bit step: 0.25 * 255 = 63.75 is stored as a whole number, such as 64,
    // which reads back as 0.251. Row 1 is read to show that the single input row was stretched to
    // both output rows.
    EXPECT_NEAR(ReadTexel(output.get(), x, 1)[0], expected[x], 1.0f / 255) << x;
  }

  DeviceTraits traits;
  traits.spatial_scaler = false;
  // Changes the traits of the live device, after the scaling is finished, so that the same support
  // query now answers no.
  SetDeviceTraits(device(), traits);
  EXPECT_FALSE(MTLFX::SpatialScalerDescriptor::supportsDevice(device()));
}

TEST_F(MetalPresentationTest, CaptureIsUnavailable) {
  MTL::CaptureManager* manager = MTL::CaptureManager::sharedCaptureManager();
  EXPECT_FALSE(manager->supportsDestination(MTL::CaptureDestinationGPUTraceDocument));
  MTL::CaptureDescriptor* d = MTL::CaptureDescriptor::alloc()->init();
  // Starts as null, so finding it set afterwards shows that the refused startCapture reported an
  // error.
  NS::Error* error = nullptr;
  EXPECT_FALSE(manager->startCapture(d, &error));
  EXPECT_NE(error, nullptr);
  EXPECT_FALSE(manager->isCapturing());
  d->release();
}

}  // namespace
}  // namespace orvix::metal::test
