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
#include "orvix/metal/ref.h"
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

// Rows [first, end) of the picture of image, through their values.
void PictureRows(const orvix::metal::TexelImage& image, RawImage& picture, uint32_t first, uint32_t end) {
  std::vector<orvix::metal::Float4> texels(image.width);
  for (uint32_t y = first; y < end; ++y) {
    uint8_t* row = picture.DataRow(y);
    orvix::metal::ReadTexelRow(image, 0, y, texels);
    for (const orvix::metal::Float4& c : texels) {
      for (int i = 0; i < 4; ++i) row[i] = uint8_t(std::nearbyint(std::clamp(c[i], 0.0f, 1.0f) * 255.0f));
      row += 4;
    }
  }
}

// An 8-bit drawable is its own picture: the picture holds the drawable's image, which the layer
// hands out again only once the window has let the hold go, so no pass copies the frame.
bool HoldPicture(MTL::Texture* texture, const orvix::metal::TexelImage& image, RawImage& picture) {
  const bool bytes_as_stored = image.format == MTL::PixelFormatBGRA8Unorm || image.format == MTL::PixelFormatRGBA8Unorm;
  if (!bytes_as_stored || size_t(image.samples) * image.bytes_per_sample != 4 || !image.data || image.height == 0) {
    return false;
  }
  picture.stride = image.bytes_per_row;
  picture.held = std::shared_ptr<const uint8_t>(std::make_shared<orvix::metal::Ref<MTL::Texture>>(texture),
                                                reinterpret_cast<const uint8_t*>(image.data));
  picture.held_size = image.bytes_per_row * (image.height - 1) + size_t{image.width} * 4;
  picture.data.clear();
  return true;
}

void PictureOf(MTL::Texture* texture, RawImage& picture) {
  const orvix::metal::TexelImage image = orvix::metal::TextureImageToRead(texture);
  picture.width = image.width;
  picture.height = image.height;
  picture.order = PictureOrderOf(image.format);
  if (HoldPicture(texture, image, picture)) return;
  // Every byte is written below, so a buffer handed back keeps its contents until overwritten
  // rather than being cleared first.
  picture.Release();
  picture.stride = size_t{image.width} * 4;
  picture.data.resize(picture.stride * image.height);
  // Rows go to the device's row threads: this runs for every presented frame, on the queue's thread.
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
