// The window layer and its drawables, the sink they are presented to, and PNG output.
#include <atomic>
#include <cmath>
#include <cstdio>

#include "src/objects.h"
#include "src/texels.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace orvix::metal {
namespace detail {

// The sink is copied under the lock and called after it is let go, so a sink may call the layer's
// setters or SetSink without deadlocking on the non-recursive mutex. A call already past the copy
// still goes to the old sink after SetSink returns. With no sink set, presenting does nothing.
void MetalLayerImpl::Present(MTL::Texture* texture) {
  DrawableSink sink;
  {
    std::lock_guard lock(mutex_);
    sink = sink_;
  }
  if (sink) sink(texture);
}

void MetalLayerImpl::SetSink(DrawableSink sink) {
  std::lock_guard lock(mutex_);
  sink_ = std::move(sink);
}

// Adopt takes over a reference that the caller already holds on the texture, so nextDrawable must
// hand in one of its own, by retain or from newTexture.
MetalDrawableImpl::MetalDrawableImpl(MetalLayerImpl* layer, MTL::Texture* texture, NS::UInteger id)
    : layer(layer), texture(Ref<MTL::Texture>::Adopt(texture)), id(id) {}

void MetalDrawableImpl::Present() {
  // The exchange lets exactly one of several racing calls through. The flag is set before the sink
  // runs, so a second call may return while the first is still in the sink.
  if (presented_.exchange(true)) return;  // a drawable is shown once
  MetalLayerImpl::Of(layer.get())->Present(texture.get());
}

}  // namespace detail

// A null layer is ignored; an empty sink stops delivery.
void SetDrawableSink(CA::MetalLayer* layer, DrawableSink sink) {
  if (layer) detail::MetalLayerImpl::Of(layer)->SetSink(std::move(sink));
}

// Writes level 0 of slice 0 alone. Each failure is reported and returns false.
bool WriteTexturePng(const MTL::Texture* texture, const std::filesystem::path& path) {
  TexelImage image = TextureImageToRead(texture, 0, 0);
  // Null image data leaves `info` null, so a missing image and a format without colour end in the
  // same report.
  const detail::PixelFormatInfo* info = image.data ? detail::FindPixelFormat(image.format) : nullptr;
  if (!info || !info->color) {
    detail::Report("WriteTexturePng: the texture has no colour channels to write");
    return false;
  }
  // PNG holds the stored values: sRGB bytes stay encoded, other formats go through unorm8.
  std::vector<uint8_t> rgba(size_t(image.width) * image.height * 4);
  for (uint32_t y = 0; y < image.height; ++y) {
    for (uint32_t x = 0; x < image.width; ++x) {
      // Rows are packed without padding: in an image 640 wide, texel (3, 2) starts at byte (2 *
      // 640 + 3) * 4 = 5132. The cast keeps the product from wrapping in 32 bits.
      uint8_t* out = &rgba[(size_t(y) * image.width + x) * 4];
      const std::byte* texel = image.Texel(x, y);
      switch (image.format) {
        case MTL::PixelFormatRGBA8Unorm:
        case MTL::PixelFormatRGBA8Unorm_sRGB: std::memcpy(out, texel, 4); break;
        case MTL::PixelFormatBGRA8Unorm:
        case MTL::PixelFormatBGRA8Unorm_sRGB:
          // PNG wants red first: stored bytes 10, 20, 30, 255 come out as 30, 20, 10, 255.
          out[0] = uint8_t(texel[2]);
          out[1] = uint8_t(texel[1]);
          out[2] = uint8_t(texel[0]);
          out[3] = uint8_t(texel[3]);
          break;
        default: {
          Float4 c = detail::DecodeTexel(image.format, texel);
          // Clamping comes before the scaling so that values outside the range saturate: 1.7 gives
          // 255, -0.2 gives 0, and 0.25 becomes 63.75 and rounds to 64.
          for (int i = 0; i < 4; ++i) out[i] = uint8_t(std::nearbyint(std::clamp(c[i], 0.0f, 1.0f) * 255.0f));
        }
      }
    }
  }
  const int stride = int(image.width) * 4;
  if (!stbi_write_png(path.c_str(), int(image.width), int(image.height), 4, rgba.data(), stride)) {
    detail::Report("WriteTexturePng: cannot write %s", path.c_str());
    return false;
  }
  return true;
}

}  // namespace orvix::metal

namespace MTL {

using orvix::metal::detail::MetalDrawableImpl;

void Drawable::present() { MetalDrawableImpl::Of(this)->Present(); }
NS::UInteger Drawable::drawableID() const { return MetalDrawableImpl::Of(this)->id; }

}  // namespace MTL

namespace CA {

using orvix::metal::Allocation;
using orvix::metal::detail::MetalDrawableImpl;
using orvix::metal::detail::MetalLayerImpl;
using orvix::metal::detail::Refused;
using orvix::metal::detail::TextureImpl;

// The pointer is borrowed from the drawable. A caller that retains it also keeps the texture from
// being reused by the layer for that long.
MTL::Texture* MetalDrawable::texture() const { return MetalDrawableImpl::Of(this)->texture.get(); }
MetalLayer* MetalDrawable::layer() const { return MetalDrawableImpl::Of(this)->layer.get(); }

MetalLayer* MetalLayer::alloc() { return new MetalLayerImpl(); }
MetalLayer* MetalLayer::layer() { return alloc()->init()->autorelease(); }

MTL::Device* MetalLayer::device() const {
  std::lock_guard lock(MetalLayerImpl::Of(this)->mutex_);
  return MetalLayerImpl::Of(this)->device_.get();
}
void MetalLayer::setDevice(MTL::Device* device) {
  std::lock_guard lock(MetalLayerImpl::Of(this)->mutex_);
  MetalLayerImpl::Of(this)->device_ = orvix::metal::Ref<MTL::Device>(device);
}
MTL::PixelFormat MetalLayer::pixelFormat() const {
  std::lock_guard lock(MetalLayerImpl::Of(this)->mutex_);
  return MetalLayerImpl::Of(this)->format_;
}
// This and the other setters leave existing drawables and the pool alone; nextDrawable reads the
// new values and drops free textures that no longer match.
void MetalLayer::setPixelFormat(MTL::PixelFormat format) {
  std::lock_guard lock(MetalLayerImpl::Of(this)->mutex_);
  MetalLayerImpl::Of(this)->format_ = format;
}
CGSize MetalLayer::drawableSize() const {
  std::lock_guard lock(MetalLayerImpl::Of(this)->mutex_);
  return MetalLayerImpl::Of(this)->size_;
}
void MetalLayer::setDrawableSize(CGSize size) {
  std::lock_guard lock(MetalLayerImpl::Of(this)->mutex_);
  MetalLayerImpl::Of(this)->size_ = size;
}
CGFloat MetalLayer::contentsScale() const {
  std::lock_guard lock(MetalLayerImpl::Of(this)->mutex_);
  return MetalLayerImpl::Of(this)->scale_;
}
void MetalLayer::setContentsScale(CGFloat scale) {
  std::lock_guard lock(MetalLayerImpl::Of(this)->mutex_);
  MetalLayerImpl::Of(this)->scale_ = scale;
}
bool MetalLayer::framebufferOnly() const {
  std::lock_guard lock(MetalLayerImpl::Of(this)->mutex_);
  return MetalLayerImpl::Of(this)->framebuffer_only_;
}
void MetalLayer::setFramebufferOnly(bool only) {
  std::lock_guard lock(MetalLayerImpl::Of(this)->mutex_);
  MetalLayerImpl::Of(this)->framebuffer_only_ = only;
}

// Works from one snapshot of the settings, so a setter running meanwhile cannot mix old and new
// values in a drawable. It never waits for a drawable to come back: with every pooled texture in
// use it makes another.
MetalDrawable* MetalLayer::nextDrawable() {
  MetalLayerImpl* self = MetalLayerImpl::Of(this);
  orvix::metal::Ref<MTL::Device> device;
  MTL::PixelFormat format;
  CGSize size;
  bool framebuffer_only;
  NS::UInteger id;
  {
    std::lock_guard lock(self->mutex_);
    device = self->device_;
    format = self->format_;
    size = self->size_;
    framebuffer_only = self->framebuffer_only_;
    // Numbers start at 1 and are used up even when the call then returns null, so they can have
    // gaps.
    id = ++self->drawables_made_;
  }
  const auto width = NS::UInteger(std::lround(size.width));
  const auto height = NS::UInteger(std::lround(size.height));
  // Sizes are rounded first, so 0.4 counts as zero. The filter is asked last, and also when a
  // pooled texture could have served.
  if (!device || width == 0 || height == 0 || Refused(Allocation::kDrawable)) return nullptr;
  const MTL::TextureUsage usage = framebuffer_only ? MTL::TextureUsageRenderTarget
                                                   : MTL::TextureUsageRenderTarget | MTL::TextureUsageShaderRead;
  // Comparing usage also covers the framebuffer-only setting, from which it is derived.
  auto fits = [&](const MTL::Texture* t) {
    return t->device() == device.get() && t->pixelFormat() == format && t->width() == width &&
           t->height() == height && t->usage() == usage;
  };
  MTL::Texture* texture = nullptr;
  {
    std::lock_guard lock(self->mutex_);
    // Free: held by the pool alone. Free ones of another format or size are let go.
    std::erase_if(self->pool_, [&](const orvix::metal::Ref<MTL::Texture>& t) {
      // Textures still held elsewhere stay even when they no longer fit; they keep their place in
      // the pool until a later call finds them free.
      return t->retainCount() == 1 && !fits(t.get());
    });
    for (const orvix::metal::Ref<MTL::Texture>& t : self->pool_) {
      if (t->retainCount() == 1 && fits(t.get())) {
        std::atomic_thread_fence(std::memory_order_acquire);  // after the last holder's release
        texture = t.get();
        // Done under the lock: the count is now 2, so a concurrent call cannot choose the same
        // texture.
        texture->retain();  // the drawable's reference
        break;
      }
    }
  }
  if (!texture) {
    MTL::TextureDescriptor* descriptor = MTL::TextureDescriptor::alloc()->init();
    descriptor->setPixelFormat(format);
    descriptor->setWidth(width);
    descriptor->setHeight(height);
    descriptor->setStorageMode(MTL::StorageModePrivate);
    descriptor->setUsage(usage);
    texture = device->newTexture(descriptor);
    descriptor->release();
    if (!texture) return nullptr;
    // The descriptor does not carry this flag. Reused textures have it right already, since their
    // usage matched.
    TextureImpl::Of(texture)->SetFramebufferOnly(framebuffer_only);
    std::lock_guard lock(self->mutex_);
    // The lock was dropped while the texture was made, so the room is checked only here. A texture
    // that finds the pool full belongs to its drawable alone and is not reused.
    if (self->pool_.size() < MetalLayerImpl::kPooledDrawables) self->pool_.emplace_back(texture);
  }
  return (new MetalDrawableImpl(self, texture, id))->autorelease();
}

}  // namespace CA
