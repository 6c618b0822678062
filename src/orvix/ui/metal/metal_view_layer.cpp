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

uint32_t SwapRedBlue(uint32_t word) { return (word & 0xFF00FF00u) | ((word >> 16) & 0xFFu) | ((word & 0xFFu) << 16); }

// Texels [0, count) of a row, step bytes apart, into packed picture words with red and blue
// exchanged. Whole words, not bytes: this is a good part of a frame's cost. Through a pointer and a
// step held in locals, so that the loop keeps no loads of the image's fields between the stores.
void SwapRedBlueRow(const std::byte* from, size_t step, uint8_t* to, uint32_t count) {
  uint32_t x = 0;
  if (step == 4) {
    // Packed rows, four words at a time.
    typedef uint32_t Words __attribute__((vector_size(16)));
    for (; x + 4 <= count; x += 4, from += 16, to += 16) {
      Words words;
      std::memcpy(&words, from, sizeof(words));
      words = (words & 0xFF00FF00u) | ((words >> 16) & 0xFFu) | ((words & 0xFFu) << 16);
      std::memcpy(to, &words, sizeof(words));
    }
  }
  for (; x < count; ++x, to += 4, from += step) {
    uint32_t word;
    std::memcpy(&word, from, 4);
    word = SwapRedBlue(word);
    std::memcpy(to, &word, 4);
  }
}

// Rows [first, end) of the picture of image.
void PictureRows(const orvix::metal::TexelImage& image, RawImage& picture, uint32_t first, uint32_t end) {
  std::vector<orvix::metal::Float4> texels;
  const size_t step = size_t(image.samples) * image.bytes_per_sample;
  for (uint32_t y = first; y < end; ++y) {
    uint8_t* row = picture.Row(y);
    switch (image.format) {
      case MTL::PixelFormatBGRA8Unorm: SwapRedBlueRow(image.Texel(0, y), step, row, image.width); break;
      case MTL::PixelFormatRGBA8Unorm:
        if (step == 4) {
          std::memcpy(row, image.Texel(0, y), size_t{image.width} * 4);
          break;
        }
        for (uint32_t x = 0; x < image.width; ++x, row += 4) std::memcpy(row, image.Texel(x, y), 4);
        break;
      default:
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
