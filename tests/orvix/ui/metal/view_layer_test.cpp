// A view's layer hands each presented drawable to the view as a picture: an 8-bit drawable as its
// own bytes, in their order, held until the view lets go; other formats as RGBA through their
// values, row by row on the device's row threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "Metal/Metal.hpp"
#include "QuartzCore/QuartzCore.hpp"
#include "orvix/metal/ref.h"
#include "orvix/metal/system.h"
#include "orvix/metal/texels.h"
#include "orvix/ui/metal/metal_view_layer.h"
#include "orvix/ui/surface.h"

namespace orvix::ui::metal::test {
namespace {

class RecordingView : public MacNSViewSurface {
 public:
  void ShowImage(const RawImage& image) override { shown = image; }
  uint32_t width() const override { return shown.width; }
  uint32_t height() const override { return shown.height; }
  RawImage shown;
};

TEST(MetalViewLayerTest, APresentedDrawableReachesTheViewInItsOwnByteOrder) {
  orvix::metal::SetDefaultDeviceTraits(orvix::metal::DeviceTraits{});
  auto device = orvix::metal::Ref<MTL::Device>::Adopt(MTL::CreateSystemDefaultDevice());
  ASSERT_TRUE(device);
  InstallViewLayerHooks();
  // More rows than the row threads' blocks divide evenly.
  constexpr uint32_t kWidth = 13, kHeight = 67;
  std::mt19937 random(67);
  for (const MTL::PixelFormat format :
       {MTL::PixelFormatBGRA8Unorm, MTL::PixelFormatRGBA8Unorm, MTL::PixelFormatRGB10A2Unorm}) {
    NS::AutoreleasePool* pool = NS::AutoreleasePool::alloc()->init();
    RecordingView view;
    auto* layer = static_cast<CA::MetalLayer*>(view.GetMetalLayer());
    ASSERT_NE(layer, nullptr);
    layer->setDevice(device.get());
    layer->setPixelFormat(format);
    layer->setFramebufferOnly(false);
    layer->setDrawableSize(CGSize{double(kWidth), double(kHeight)});
    CA::MetalDrawable* drawable = layer->nextDrawable();
    ASSERT_NE(drawable, nullptr);
    const orvix::metal::TexelImage image = orvix::metal::TextureImage(drawable->texture());
    ASSERT_NE(image.data, nullptr);
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        const uint32_t word = uint32_t(random());
        std::memcpy(image.Texel(x, y), &word, sizeof(word));
      }
    }
    drawable->present();
    ASSERT_EQ(view.shown.width, kWidth);
    ASSERT_EQ(view.shown.height, kHeight);
    const bool bgra = format == MTL::PixelFormatBGRA8Unorm;
    EXPECT_EQ(view.shown.order, bgra ? RawImage::Order::kBgra : RawImage::Order::kRgba);
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        const std::byte* texel = image.Texel(x, y);
        const uint8_t* shown = view.shown.Row(y) + x * 4;
        uint8_t want[4];
        if (format != MTL::PixelFormatRGB10A2Unorm) {
          std::memcpy(want, texel, 4);
        } else {
          const orvix::metal::Float4 c = orvix::metal::ReadTexel(image, x, y);
          for (int i = 0; i < 4; ++i) want[i] = uint8_t(std::nearbyint(c[i] * 255.0f));
        }
        ASSERT_EQ(std::memcmp(shown, want, 4), 0) << "format " << uint32_t(format) << " at " << x << ", " << y;
      }
    }
    pool->release();
  }
}

// A picture the view still shows holds its drawable: later frames are drawn into other drawables
// and leave its bytes alone; once the view lets go, the layer hands the drawable out again.
TEST(MetalViewLayerTest, ADrawableTheViewStillShowsIsNotDrawnAgain) {
  orvix::metal::SetDefaultDeviceTraits(orvix::metal::DeviceTraits{});
  auto device = orvix::metal::Ref<MTL::Device>::Adopt(MTL::CreateSystemDefaultDevice());
  ASSERT_TRUE(device);
  InstallViewLayerHooks();
  constexpr uint32_t kWidth = 8, kHeight = 5;
  NS::AutoreleasePool* pool = NS::AutoreleasePool::alloc()->init();
  RecordingView view;
  auto* layer = static_cast<CA::MetalLayer*>(view.GetMetalLayer());
  ASSERT_NE(layer, nullptr);
  layer->setDevice(device.get());
  layer->setPixelFormat(MTL::PixelFormatBGRA8Unorm);
  layer->setDrawableSize(CGSize{double(kWidth), double(kHeight)});
  auto present = [&](uint8_t tag) {
    NS::AutoreleasePool* frame_pool = NS::AutoreleasePool::alloc()->init();
    CA::MetalDrawable* drawable = layer->nextDrawable();
    EXPECT_NE(drawable, nullptr);
    const MTL::Texture* texture = drawable ? drawable->texture() : nullptr;
    if (drawable) {
      const orvix::metal::TexelImage image = orvix::metal::TextureImage(drawable->texture());
      for (uint32_t y = 0; y < kHeight; ++y) std::memset(image.Texel(0, y), tag, size_t{kWidth} * 4);
      drawable->present();
    }
    frame_pool->release();
    return texture;
  };
  auto all_bytes_are = [](const RawImage& picture, uint8_t tag) {
    for (uint32_t y = 0; y < picture.height; ++y) {
      for (uint32_t i = 0; i < picture.width * 4; ++i) {
        if (picture.Row(y)[i] != tag) return false;
      }
    }
    return true;
  };
  const MTL::Texture* first = present(0x11);
  RawImage kept = view.shown;
  ASSERT_TRUE(all_bytes_are(kept, 0x11));
  for (uint8_t tag = 0x22; tag <= 0x66; tag += 0x11) {
    EXPECT_NE(present(tag), first) << "a drawable still shown was handed out again";
    EXPECT_TRUE(all_bytes_are(view.shown, tag));
  }
  EXPECT_TRUE(all_bytes_are(kept, 0x11)) << "a later frame was drawn into the kept picture's drawable";
  kept.Release();
  view.shown = RawImage{};
  // Let go by both: one of the next few drawables is it again, none made anew.
  std::vector<const MTL::Texture*> next;
  for (uint8_t tag = 1; tag <= 3; ++tag) next.push_back(present(tag));
  view.shown = RawImage{};
  EXPECT_NE(std::find(next.begin(), next.end(), first), next.end());
  pool->release();
}

}  // namespace
}  // namespace orvix::ui::metal::test
