#include "orvix/ui/metal/metal_view_layer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "Metal/Metal.hpp"
#include "QuartzCore/QuartzCore.hpp"
#include "orvix/metal/host_functions.h"
#include "orvix/metal/system.h"
#include "orvix/metal/texels.h"
#include "orvix/ui/surface.h"

namespace orvix::ui::metal {
namespace {

// The view a layer shows its drawables in. The layer's sink runs on the queue's thread; the lock
// lets the release wait for a picture being handed over.
struct ViewTarget {
  std::mutex mutex;
  MacNSViewSurface* surface;  // guarded by mutex; null once the layer is released
  // Guarded by mutex: handed over to the view each frame, which gives back an earlier buffer, so a
  // frame costs neither an allocation nor its pages' faults.
  RawImage picture;
};

std::mutex layers_mutex;
std::map<CA::MetalLayer*, std::shared_ptr<ViewTarget>> layers;  // guarded by layers_mutex

// The order a picture of the format keeps its bytes in: the 8-bit formats' own, RGBA for the rest.
RawImage::Order PictureOrderOf(MTL::PixelFormat format) {
  return format == MTL::PixelFormatBGRA8Unorm ? RawImage::Order::kBgra : RawImage::Order::kRgba;
}

// Rows [first, end) of the picture of image: the 8-bit formats' rows as they are, others through
// their values.
void PictureRows(const orvix::metal::TexelImage& image, RawImage& picture, uint32_t first, uint32_t end) {
  std::vector<orvix::metal::Float4> texels;
  const size_t step = size_t(image.samples) * image.bytes_per_sample;
  const bool bytes_as_stored = image.format == MTL::PixelFormatBGRA8Unorm || image.format == MTL::PixelFormatRGBA8Unorm;
  for (uint32_t y = first; y < end; ++y) {
    uint8_t* row = picture.Row(y);
    if (bytes_as_stored && step == 4) {
      std::memcpy(row, image.Texel(0, y), size_t{image.width} * 4);
    } else if (bytes_as_stored) {
      for (uint32_t x = 0; x < image.width; ++x, row += 4) std::memcpy(row, image.Texel(x, y), 4);
    } else {
      texels.resize(image.width);
      orvix::metal::ReadTexelRow(image, 0, y, texels);
      for (const orvix::metal::Float4& c : texels) {
        for (int i = 0; i < 4; ++i) row[i] = uint8_t(std::nearbyint(std::clamp(c[i], 0.0f, 1.0f) * 255.0f));
        row += 4;
      }
    }
  }
}

void PictureOf(MTL::Texture* texture, RawImage& picture) {
  const orvix::metal::TexelImage image = orvix::metal::TextureImage(texture);
  // Every byte is written below, so a buffer handed back keeps its contents until overwritten
  // rather than being cleared first.
  picture.width = image.width;
  picture.height = image.height;
  picture.stride = size_t{image.width} * 4;
  picture.order = PictureOrderOf(image.format);
  picture.data.resize(picture.stride * image.height);
  // The format is chosen once per row, and rows go to the device's row threads: this runs for every
  // presented frame, on the queue's thread.
  orvix::metal::ForEachRowBlock(texture ? texture->device() : nullptr, image.height,
                                [&](uint32_t first, uint32_t end) { PictureRows(image, picture, first, end); });
}

void* CreateViewLayer(MacNSViewSurface& surface) {
  CA::MetalLayer* layer = CA::MetalLayer::alloc()->init();
  auto target = std::make_shared<ViewTarget>();
  target->surface = &surface;
  orvix::metal::SetDrawableSink(layer, [target](MTL::Texture* texture) {
    std::lock_guard lock(target->mutex);
    if (!target->surface) return;
    PictureOf(texture, target->picture);
    target->surface->HandOverImage(target->picture);
  });
  std::lock_guard lock(layers_mutex);
  layers[layer] = std::move(target);
  return layer;
}

void ReleaseViewLayer(void* handle) {
  auto* layer = static_cast<CA::MetalLayer*>(handle);
  orvix::metal::SetDrawableSink(layer, nullptr);
  std::shared_ptr<ViewTarget> target;
  {
    std::lock_guard lock(layers_mutex);
    auto found = layers.find(layer);
    if (found != layers.end()) {
      target = std::move(found->second);
      layers.erase(found);
    }
  }
  if (target) {
    std::lock_guard lock(target->mutex);
    target->surface = nullptr;
  }
  layer->release();
}

}  // namespace

void InstallViewLayerHooks() { SetMetalLayerHooks(MetalLayerHooks{CreateViewLayer, ReleaseViewLayer}); }

}  // namespace orvix::ui::metal
