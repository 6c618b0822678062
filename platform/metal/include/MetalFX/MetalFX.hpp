// The spatial scaler, done here as a plain bilinear scaling copy of the input content area onto the
// whole output texture.
#pragma once

#include "Foundation/Foundation.hpp"
#include "Metal/MTLPixelFormat.hpp"
#include "Metal/MTLTypes.hpp"

namespace MTL {
// Declared only, because this header passes these types by pointer; code that calls into them
// includes the Metal headers itself.
class CommandBuffer;
class Device;
class Texture;
}  // namespace MTL

namespace MTLFX {

enum SpatialScalerColorProcessingMode : NS::Integer {
  SpatialScalerColorProcessingModePerceptual = 0,
  SpatialScalerColorProcessingModeLinear = 1,
  SpatialScalerColorProcessingModeHDR = 2,
};

class SpatialScaler;

// A plain holder of settings. A new one has zero sizes and invalid formats, so the caller sets
// them before asking for a scaler.
class SpatialScalerDescriptor : public NS::Referencing<SpatialScalerDescriptor> {
 public:
  static SpatialScalerDescriptor* alloc();
  // Leaves the reference count alone, so alloc()->init() still carries just the one reference from
  // alloc().
  SpatialScalerDescriptor* init() { return this; }
  // Answers from DeviceTraits::spatial_scaler, so tests can turn the scaler off for a device.
  static bool supportsDevice(const MTL::Device* device);

  NS::UInteger inputWidth() const { return input_width_; }
  void setInputWidth(NS::UInteger width) { input_width_ = width; }
  NS::UInteger inputHeight() const { return input_height_; }
  void setInputHeight(NS::UInteger height) { input_height_ = height; }
  NS::UInteger outputWidth() const { return output_width_; }
  void setOutputWidth(NS::UInteger width) { output_width_ = width; }
  NS::UInteger outputHeight() const { return output_height_; }
  void setOutputHeight(NS::UInteger height) { output_height_ = height; }
  MTL::PixelFormat colorTextureFormat() const { return color_format_; }
  void setColorTextureFormat(MTL::PixelFormat format) { color_format_ = format; }
  MTL::PixelFormat outputTextureFormat() const { return output_format_; }
  void setOutputTextureFormat(MTL::PixelFormat format) { output_format_ = format; }
  SpatialScalerColorProcessingMode colorProcessingMode() const { return mode_; }
  void setColorProcessingMode(SpatialScalerColorProcessingMode mode) { mode_ = mode; }

  // Null also comes back when an AllocationFilter refuses kSpatialScaler. The descriptor is not
  // changed and can be used again.
  SpatialScaler* newSpatialScaler(const MTL::Device* device) const;  // +1, or null

 private:
  SpatialScalerDescriptor() = default;
  NS::UInteger input_width_ = 0;
  NS::UInteger input_height_ = 0;
  NS::UInteger output_width_ = 0;
  NS::UInteger output_height_ = 0;
  MTL::PixelFormat color_format_ = MTL::PixelFormatInvalid;
  MTL::PixelFormat output_format_ = MTL::PixelFormatInvalid;
  SpatialScalerColorProcessingMode mode_ = SpatialScalerColorProcessingModePerceptual;
};

// Sizes, formats and mode have getters only and stay as they were made; the textures and the
// content size can be set anew before each encode.
class SpatialScaler : public NS::Referencing<SpatialScaler> {
 public:
  // The usage the input and output textures must have.
  MTL::TextureUsage colorTextureUsage() const;
  MTL::TextureUsage outputTextureUsage() const;
  NS::UInteger inputWidth() const;
  NS::UInteger inputHeight() const;
  NS::UInteger outputWidth() const;
  NS::UInteger outputHeight() const;
  MTL::PixelFormat colorTextureFormat() const;
  MTL::PixelFormat outputTextureFormat() const;
  SpatialScalerColorProcessingMode colorProcessingMode() const;

  MTL::Texture* colorTexture() const;
  void setColorTexture(MTL::Texture* texture);
  MTL::Texture* outputTexture() const;
  void setOutputTexture(MTL::Texture* texture);
  // The content area is the part of the input that gets scaled. With 1280 by 720 of content and an
  // output of 3840 by 2160, each content texel is stretched over 3 by 3 output texels, however
  // large the input texture is.
  NS::UInteger inputContentWidth() const;
  void setInputContentWidth(NS::UInteger width);
  NS::UInteger inputContentHeight() const;
  void setInputContentHeight(NS::UInteger height);

  // Becomes a step::SpatialScale of the command buffer, beside its encoders and not inside one.
  // Set both textures and the content size first, since the step has fields of its own for them.
  void encodeToCommandBuffer(MTL::CommandBuffer* commandBuffer);

 protected:
  SpatialScaler() = default;
};

}  // namespace MTLFX
