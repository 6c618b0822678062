// The spatial scaler: a bilinear scaling copy, run where the command buffer encoded it.
#include "src/objects.h"

namespace orvix::metal::detail {

// Scales a texture on the CPU as a step of a command buffer. A descriptor that passes
// newSpatialScaler has its settings copied into the scaler here, so later changes to the
// descriptor do not reach it. The caller then sets both textures and the content size, and
// encodeToCommandBuffer checks them and records a step. ExecuteSpatialScale does the copy from
// that step alone, relying on the checks made at encoding.
SpatialScalerImpl::SpatialScalerImpl(const MTLFX::SpatialScalerDescriptor* d)
    : input_width(d->inputWidth()),
      input_height(d->inputHeight()),
      output_width(d->outputWidth()),
      output_height(d->outputHeight()),
      color_format(d->colorTextureFormat()),
      output_format(d->outputTextureFormat()),
      mode(d->colorProcessingMode()) {}

void ExecuteSpatialScale(const step::SpatialScale& scale) {
  // Built once, on the first call, and kept for the life of the process, since each texel of every
  // scale samples with the same settings.
  static MTL::SamplerDescriptor* const linear = [] {
    MTL::SamplerDescriptor* d = MTL::SamplerDescriptor::alloc()->init();
    d->setMinFilter(MTL::SamplerMinMagFilterLinear);
    d->setMagFilter(MTL::SamplerMinMagFilterLinear);
    return d;
  }();
  TexelImage from = TextureImageToRead(scale.color.get(), 0, 0);
  TexelImage to = TextureImage(scale.output.get(), 0, 0);
  // Only the content area (the input's top-left part) is read, stretched over the whole output;
  // filtering clamps at its edge.
  from.width = uint32_t(scale.input_content_width);
  // Encoding has made sure that the content size is not zero and not larger than the texture, so
  // this only narrows the view.
  from.height = uint32_t(scale.input_content_height);
  for (uint32_t y = 0; y < to.height; ++y) {
    for (uint32_t x = 0; x < to.width; ++x) {
      // The half moves to the texel's centre. From a content width of 2 to an output width of 4, x
      // = 1 gives u = 1.5 / 4 = 0.375, or 0.75 in content texels: between the centres at 0.5 and
      // 1.5, so three quarters of texel 0 and one quarter of texel 1.
      const float u = (float(x) + 0.5f) / float(to.width);
      const float v = (float(y) + 0.5f) / float(to.height);
      WriteTexel(to, x, y, Sample(from, *linear, u, v));
    }
  }
}

}  // namespace orvix::metal::detail

namespace MTLFX {

using orvix::metal::Allocation;
using orvix::metal::Ref;
using orvix::metal::detail::CommandBufferImpl;
using orvix::metal::detail::DeviceImpl;
using orvix::metal::detail::Refused;
using orvix::metal::detail::Report;
using orvix::metal::detail::SpatialScalerImpl;

SpatialScalerDescriptor* SpatialScalerDescriptor::alloc() { return new SpatialScalerDescriptor(); }

// A null device counts as unsupported, so newSpatialScaler needs no null test of its own.
bool SpatialScalerDescriptor::supportsDevice(const MTL::Device* device) {
  return device && DeviceImpl::Of(device)->Traits().spatial_scaler;
}

SpatialScaler* SpatialScalerDescriptor::newSpatialScaler(const MTL::Device* device) const {
  if (!supportsDevice(device)) return nullptr;
  // Reported because it is a mistake in the descriptor; an unsupported device or a refused
  // allocation returns null without a report from here.
  if (input_width_ == 0 || input_height_ == 0 || output_width_ == 0 || output_height_ == 0) {
    Report("newSpatialScaler: the input and output sizes must not be empty");
    return nullptr;
  }
  if (Refused(Allocation::kSpatialScaler)) return nullptr;
  return new SpatialScalerImpl(this);
}

MTL::TextureUsage SpatialScaler::colorTextureUsage() const { return MTL::TextureUsageShaderRead; }
MTL::TextureUsage SpatialScaler::outputTextureUsage() const {
  return MTL::TextureUsageShaderWrite | MTL::TextureUsageRenderTarget;
}
NS::UInteger SpatialScaler::inputWidth() const { return SpatialScalerImpl::Of(this)->input_width; }
NS::UInteger SpatialScaler::inputHeight() const { return SpatialScalerImpl::Of(this)->input_height; }
NS::UInteger SpatialScaler::outputWidth() const { return SpatialScalerImpl::Of(this)->output_width; }
NS::UInteger SpatialScaler::outputHeight() const { return SpatialScalerImpl::Of(this)->output_height; }
MTL::PixelFormat SpatialScaler::colorTextureFormat() const { return SpatialScalerImpl::Of(this)->color_format; }
MTL::PixelFormat SpatialScaler::outputTextureFormat() const { return SpatialScalerImpl::Of(this)->output_format; }
SpatialScalerColorProcessingMode SpatialScaler::colorProcessingMode() const { return SpatialScalerImpl::Of(this)->mode; }
MTL::Texture* SpatialScaler::colorTexture() const { return SpatialScalerImpl::Of(this)->color.get(); }
// Nothing is checked when a texture or content size is set, so they can be set in any order;
// encodeToCommandBuffer looks at them together.
void SpatialScaler::setColorTexture(MTL::Texture* texture) { SpatialScalerImpl::Of(this)->color = Ref<MTL::Texture>(texture); }
MTL::Texture* SpatialScaler::outputTexture() const { return SpatialScalerImpl::Of(this)->output.get(); }
void SpatialScaler::setOutputTexture(MTL::Texture* texture) {
  SpatialScalerImpl::Of(this)->output = Ref<MTL::Texture>(texture);
}
NS::UInteger SpatialScaler::inputContentWidth() const { return SpatialScalerImpl::Of(this)->content_width; }
void SpatialScaler::setInputContentWidth(NS::UInteger width) { SpatialScalerImpl::Of(this)->content_width = width; }
NS::UInteger SpatialScaler::inputContentHeight() const { return SpatialScalerImpl::Of(this)->content_height; }
void SpatialScaler::setInputContentHeight(NS::UInteger height) { SpatialScalerImpl::Of(this)->content_height = height; }

void SpatialScaler::encodeToCommandBuffer(MTL::CommandBuffer* commandBuffer) {
  SpatialScalerImpl* self = SpatialScalerImpl::Of(this);
  const MTL::Texture* color = self->color.get();
  const MTL::Texture* output = self->output.get();
  if (!commandBuffer || !color || !output) {
    Report("SpatialScaler::encodeToCommandBuffer: a command buffer and both textures are needed");
    return;
  }
  // Every bit of the mask must be present, and further bits do no harm. An output texture with
  // shader write but no render target usage is refused.
  if ((color->usage() & colorTextureUsage()) != colorTextureUsage() ||
      (output->usage() & outputTextureUsage()) != outputTextureUsage()) {
    Report("SpatialScaler::encodeToCommandBuffer: a texture lacks the usage the scaler needs");
    return;
  }
  // The colour texture may be larger than the input size, but the output must match exactly, as it
  // is filled whole. For a scaler from 960x540 to 1920x1080, a 1024x576 colour texture is accepted
  // and a 2048x1080 output is not. The content area is held to the colour texture's real size,
  // which keeps sampling inside it.
  if (color->width() < self->input_width || color->height() < self->input_height ||
      output->width() != self->output_width || output->height() != self->output_height ||
      self->content_width == 0 || self->content_height == 0 || self->content_width > color->width() ||
      self->content_height > color->height()) {
    Report("SpatialScaler::encodeToCommandBuffer: the textures or the content area do not match the scaler");
    return;
  }
  // The step carries its own references and content size, so the scaler can be given other
  // textures and encoded again without changing steps already recorded.
  CommandBufferImpl::Of(commandBuffer)
      ->AddStep(orvix::metal::step::SpatialScale{Ref<SpatialScaler>(this), self->color, self->output,
                                                 self->content_width, self->content_height},
                "encodeToCommandBuffer");
}

}  // namespace MTLFX
