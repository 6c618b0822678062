// The paint's post effects: FXAA at the guest output's resolution, then MetalFX spatial scaling
// towards the output rectangle, both on the paint's command buffer before its render pass. Each
// keeps its result and redoes the work only for another guest frame or another configuration.
#include <cstdint>
#include <limits>
#include <optional>

#include "Metal/Metal.hpp"
#include "MetalFX/MetalFX.hpp"
#include "orvix/log.h"
#include "orvix/ui/metal/autorelease_scope.h"
#include "orvix/ui/metal/metal_presenter.h"
#include "orvix/ui/metal/metal_presenter_internal.h"
#include "orvix/ui/metal/presenter_fxaa.h"
#include "orvix/ui/metal/presenter_shaders.h"

namespace orvix::ui::metal {
namespace {

// Runs the guest image through up to two optional passes, each handing its texture to the next.
// Each pass rebuilds its GPU objects when its configuration changes and skips encoding when the
// recorded frame id shows that its kept texture is current. A pass that cannot run returns null,
// and the image before it is used instead. Encoding does not mark a result as current: that takes
// a separate call to RecordGuestOutputPostEffects, so the two must be used as a pair.
constexpr NS::UInteger kQuadVertices = 4;

// The output size along one axis: the rectangle's, or the input's times a factor of 1 or more.
// Nothing when the product leaves 32 bits.
std::optional<uint32_t> ScaledOutputSize(uint32_t input, uint32_t rectangle, int32_t factor) {
  // A factor of 0 or less selects the rectangle. With a factor of 2, an input of 1280 gives 2560
  // whatever the rectangle is.
  if (factor < 1) return rectangle;
  const uint64_t scaled = uint64_t{input} * uint64_t(factor);
  if (scaled > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  return uint32_t(scaled);
}

}  // namespace

bool MetalPresenter::PostEffectsWanted() {
  return SettingIsTrue("qdxn_fxaa") || cvars::metal_presenter_use_metalfx.get() ||
         SettingIsTrue("qdxn_metalfx_spatial");
}

// The returned texture is guest_output itself when neither effect applies, so the caller can paint
// result.texture in every case. Encodes into command_buffer but does not commit it.
MetalPresenter::PostEffectsResult MetalPresenter::ApplyGuestOutputPostEffects(MTL::CommandBuffer* command_buffer,
                                                                              MTL::Texture* guest_output,
                                                                              uint64_t frame_id, uint32_t output_width,
                                                                              uint32_t output_height) {
  PostEffectsResult result;
  result.texture = guest_output;
  if (SettingIsTrue("qdxn_fxaa")) {
    if (MTL::Texture* fxaa = ApplyGuestOutputFxaa(command_buffer, guest_output, frame_id)) {
      result.texture = fxaa;
      result.fxaa_applied = true;
    }
  }
  // The guest output is passed beside the actual input because it supplies the size and format;
  // the FXAA texture is created with the same ones.
  if (MTL::Texture* scaled = ApplyGuestOutputMetalFx(command_buffer, guest_output, result.texture, result.fxaa_applied,
                                                     frame_id, output_width, output_height)) {
    result.texture = scaled;
    result.metalfx_applied = true;
  }
  return result;
}

// Stores the ids that the two effects compare against. Until this is called, another paint of the
// same frame encodes the work again.
void MetalPresenter::RecordGuestOutputPostEffects(const PostEffectsResult& effects, uint64_t frame_id) {
  if (effects.fxaa_applied) fxaa_last_frame_ = frame_id;
  if (effects.metalfx_applied) {
    metalfx_last_frame_ = frame_id;
    metalfx_last_input_fxaa_ = effects.fxaa_applied;
  }
}

MTL::Texture* MetalPresenter::ApplyGuestOutputFxaa(MTL::CommandBuffer* command_buffer, MTL::Texture* source,
                                                   uint64_t frame_id) {
  // Frame id 0 cannot be cached, since fxaa_last_frame_ uses 0 for a texture with no content yet.
  if (!source || !frame_id) return nullptr;
  AutoreleaseScope autorelease;
  const MTL::PixelFormat format = source->pixelFormat();
  // The render pipeline is tied to the pixel format of its target, which here equals the source's,
  // so a new format needs a new pipeline.
  if (fxaa_pipeline_format_ != uint32_t(format)) {
    // Recorded first: a build that failed is tried again only for another source format.
    fxaa_pipeline_ = {};
    fxaa_pipeline_format_ = uint32_t(format);
    const EmbeddedShader& fxaa = GuestOutputFxaaShader();
    NS::Error* error = nullptr;
    const auto library = Ref<MTL::Library>::Adopt(
        device_->newLibrary(NS::String::string(fxaa.text, NS::UTF8StringEncoding), nullptr, &error));
    Ref<MTL::Function> fragment;
    if (library) {
      fragment = Ref<MTL::Function>::Adopt(
          library->newFunction(NS::String::string(kFxaaFunctionName, NS::UTF8StringEncoding)));
    }
    const EmbeddedShader& vs = GuestOutputVertexShader();
    const auto vertex = Ref<MTL::Function>::Adopt(CreateGuestOutputFunction(device_, vs.text, vs.size, vs.name));
    if (vertex && fragment) {
      fxaa_pipeline_ = Ref<MTL::RenderPipelineState>::Adopt(
          CreateGuestOutputPipeline(device_, vertex.get(), fragment.get(), format, "guest_output_fxaa"));
    }
    if (!fxaa_pipeline_) {
      ORVIX_LOG_WARN(log::core(), "[QDXN QUALITY] FXAA unavailable for format {}: {}", uint32_t(format),
                     ErrorText(error, "pipeline creation failed"));
    }
  }
  // Also reached on later calls after a failed build, which then skip FXAA without compiling or
  // logging again.
  if (!fxaa_pipeline_) return nullptr;

  const auto width = uint32_t(source->width());
  const auto height = uint32_t(source->height());
  if (!fxaa_texture_ || fxaa_texture_->width() != width || fxaa_texture_->height() != height ||
      fxaa_texture_->pixelFormat() != format) {
    fxaa_texture_ = {};
    // The new texture has no content, so the old id must go; otherwise the same frame would return
    // it undrawn.
    fxaa_last_frame_ = 0;
    MTL::TextureDescriptor* descriptor = MTL::TextureDescriptor::texture2DDescriptor(format, width, height, false);
    descriptor->setStorageMode(MTL::StorageModePrivate);
    // Written as a render target here, then sampled by the next stage. Private storage is enough
    // because the CPU does not touch it.
    descriptor->setUsage(MTL::TextureUsageShaderRead | MTL::TextureUsageRenderTarget);
    fxaa_texture_ = Ref<MTL::Texture>::Adopt(device_->newTexture(descriptor));
    if (!fxaa_texture_) return nullptr;
    ORVIX_LOG_INFO(log::core(), "[QDXN QUALITY] FXAA configured {}x{}", width, height);
  }
  // The kept texture already holds this frame, so nothing is encoded.
  if (frame_id == fxaa_last_frame_) return fxaa_texture_.get();

  MTL::RenderPassDescriptor* pass = MTL::RenderPassDescriptor::renderPassDescriptor();
  MTL::RenderPassColorAttachmentDescriptor* color = pass->colorAttachments()->object(0);
  color->setTexture(fxaa_texture_.get());
  color->setLoadAction(MTL::LoadActionDontCare);  // the quad covers the whole target
  color->setStoreAction(MTL::StoreActionStore);
  MTL::RenderCommandEncoder* encoder = command_buffer->renderCommandEncoder(pass);
  if (!encoder) return nullptr;
  encoder->setLabel(MTLSTR("QDXN FXAA"));
  // Source and target have the same size and the rectangle starts at 0, 0, so the pass filters
  // without scaling.
  const GuestOutputPaintConstants constants = MakeGuestOutputPaintConstants(width, height, 0, 0, width, height);
  encoder->setRenderPipelineState(fxaa_pipeline_.get());
  encoder->setVertexBytes(&constants.vertex, sizeof(constants.vertex), 0);
  encoder->setFragmentBytes(&constants.fragment, sizeof(constants.fragment), 0);
  encoder->setFragmentTexture(source, 0);
  encoder->setFragmentSamplerState(paint_sampler_.get(), 0);
  encoder->drawPrimitives(MTL::PrimitiveTypeTriangleStrip, 0, kQuadVertices);
  encoder->endEncoding();
  return fxaa_texture_.get();
}

// Returns a texture owned by the presenter, which is replaced when the configuration changes, or
// null to keep the input as it is.
MTL::Texture* MetalPresenter::ApplyGuestOutputMetalFx(MTL::CommandBuffer* command_buffer, MTL::Texture* guest_output,
                                                      MTL::Texture* input, bool input_is_fxaa, uint64_t frame_id,
                                                      uint32_t output_width, uint32_t output_height) {
  const bool wanted = cvars::metal_presenter_use_metalfx.get() || SettingIsTrue("qdxn_metalfx_spatial");
  if (!wanted || !device_ || !guest_output || !input || !MTLFX::SpatialScalerDescriptor::supportsDevice(device_)) {
    return nullptr;
  }
  const auto input_width = uint32_t(guest_output->width());
  const auto input_height = uint32_t(guest_output->height());
  const MTL::PixelFormat format = guest_output->pixelFormat();
  const std::optional<uint32_t> scaled_width =
      ScaledOutputSize(input_width, output_width, cvars::metal_presenter_metalfx_scale_x.get());
  const std::optional<uint32_t> scaled_height =
      ScaledOutputSize(input_height, output_height, cvars::metal_presenter_metalfx_scale_y.get());
  if (!scaled_width || !scaled_height) return nullptr;
  const uint32_t out_width = *scaled_width;
  const uint32_t out_height = *scaled_height;
  // Only upscaling, and only when the size changes.
  if (out_width < input_width || out_height < input_height) return nullptr;
  if (out_width == input_width && out_height == input_height) return nullptr;

  // Reduced to 0 or 1 before the comparison, so changing the setting from 1 to 2 does not rebuild
  // the scaler.
  const uint32_t linear = cvars::metal_presenter_metalfx_color_processing.get() > 0 ? 1 : 0;
  // These six values form the key of the scaler and its output texture. A scaler is created for
  // fixed sizes, formats and color mode, so a change in one of them replaces both objects.
  if (metalfx_input_width_ != input_width || metalfx_input_height_ != input_height ||
      metalfx_output_width_ != out_width || metalfx_output_height_ != out_height ||
      metalfx_format_ != uint32_t(format) || metalfx_linear_ != linear) {
    // A scaler that could not be made is not tried again while the key stays the same.
    metalfx_last_frame_ = 0;
    metalfx_scaler_ = {};
    metalfx_output_texture_ = {};
    metalfx_input_width_ = input_width;
    metalfx_input_height_ = input_height;
    metalfx_output_width_ = out_width;
    metalfx_output_height_ = out_height;
    metalfx_format_ = uint32_t(format);
    metalfx_linear_ = linear;
    MTLFX::SpatialScalerDescriptor* descriptor = MTLFX::SpatialScalerDescriptor::alloc()->init();
    descriptor->setInputWidth(input_width);
    descriptor->setInputHeight(input_height);
    descriptor->setOutputWidth(out_width);
    descriptor->setOutputHeight(out_height);
    descriptor->setColorTextureFormat(format);
    descriptor->setOutputTextureFormat(format);
    descriptor->setColorProcessingMode(linear ? MTLFX::SpatialScalerColorProcessingModeLinear
                                              : MTLFX::SpatialScalerColorProcessingModePerceptual);
    metalfx_scaler_ = Ref<MTLFX::SpatialScaler>::Adopt(descriptor->newSpatialScaler(device_));
    // Made with alloc and init, so it is owned here and must be released by hand, unlike the
    // autoreleased texture descriptor below.
    descriptor->release();
    if (metalfx_scaler_) {
      MTL::TextureDescriptor* output =
          MTL::TextureDescriptor::texture2DDescriptor(format, out_width, out_height, false);
      output->setStorageMode(MTL::StorageModePrivate);
      // The scaler names the usage it needs for writing; shader read is added so that the result
      // can be sampled afterwards.
      output->setUsage(metalfx_scaler_->outputTextureUsage() | MTL::TextureUsageShaderRead);
      metalfx_output_texture_ = Ref<MTL::Texture>::Adopt(device_->newTexture(output));
    }
    if (metalfx_output_texture_) {
      ORVIX_LOG_INFO(log::core(), "[QDXN QUALITY] MetalFX configured {}x{} -> {}x{}", input_width, input_height,
                     out_width, out_height);
    } else {
      ORVIX_LOG_WARN(log::core(), "[QDXN QUALITY] MetalFX unavailable for {}x{} -> {}x{} (format {})", input_width,
                     input_height, out_width, out_height, uint32_t(format));
    }
  }
  if (!metalfx_scaler_ || !metalfx_output_texture_) return nullptr;
  const MTL::TextureUsage required = metalfx_scaler_->colorTextureUsage();
  // Checked on each call rather than with the key, because the input may switch between the guest
  // output and the FXAA texture. All required bits must be present, not just some.
  if ((input->usage() & required) != required) return nullptr;

  // The frame id alone is not enough: turning FXAA on or off while the same guest frame stays up
  // changes the input image, so the scaler has to run again.
  if (frame_id != metalfx_last_frame_ || input_is_fxaa != metalfx_last_input_fxaa_) {
    const bool markers = DebugMarkersEnabled();
    if (markers) command_buffer->pushDebugGroup(MTLSTR("MetalFX"));
    metalfx_scaler_->setColorTexture(input);
    metalfx_scaler_->setOutputTexture(metalfx_output_texture_.get());
    // The content covers the whole input texture, whose size is the one the scaler was created
    // with.
    metalfx_scaler_->setInputContentWidth(input_width);
    metalfx_scaler_->setInputContentHeight(input_height);
    metalfx_scaler_->encodeToCommandBuffer(command_buffer);
    if (markers) command_buffer->popDebugGroup();
  }
  return metalfx_output_texture_.get();
}

}  // namespace orvix::ui::metal
