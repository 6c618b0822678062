// The layer that windows show: its drawables are host textures, and presenting one hands it to the
// layer's sink (orvix::metal::SetDrawableSink): the runtime's window surface, or a PNG in tests.
#pragma once

#include "Foundation/Foundation.hpp"
#include "Metal/MTLCommandBuffer.hpp"
#include "Metal/MTLPixelFormat.hpp"

using CGFloat = double;

struct CGSize {
  CGFloat width;
  CGFloat height;
};

namespace MTL {
class Device;
class Texture;
}  // namespace MTL

namespace CA {

class MetalLayer;

class MetalDrawable : public NS::Referencing<MetalDrawable, MTL::Drawable> {
 public:
  MTL::Texture* texture() const;
  MetalLayer* layer() const;

 protected:
  MetalDrawable() = default;
};

class MetalLayer : public NS::Referencing<MetalLayer> {
 public:
  static MetalLayer* alloc();
  static MetalLayer* layer();  // autoreleased
  MetalLayer* init() { return this; }

  MTL::Device* device() const;
  void setDevice(MTL::Device* device);  // retained
  MTL::PixelFormat pixelFormat() const;
  void setPixelFormat(MTL::PixelFormat format);
  CGSize drawableSize() const;
  void setDrawableSize(CGSize size);
  CGFloat contentsScale() const;
  void setContentsScale(CGFloat scale);
  bool framebufferOnly() const;
  void setFramebufferOnly(bool only);
  // A drawable with a fresh texture of the drawable size and pixel format (autoreleased), or null
  // without a device or with an empty size.
  MetalDrawable* nextDrawable();

 protected:
  MetalLayer() = default;
};

}  // namespace CA
