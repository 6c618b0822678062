// Probes of the command processor's fragment-shader-interlock investigation: a snapshot of two
// fixed EDRAM regions of the current targets, and drawing one region back into colour target 0.
#include "orvix/graphics/metal/metal_render_target_cache.h"

namespace orvix::graphics::metal {

namespace {

// Two 1040 x 600 2x-MSAA targets at tiles 0 and 975: 13 tiles by 75 rows each.
constexpr uint32_t kProbeRegionBases[] = {0, 975};
// The tile counts follow from the target size: 1040 pixels over 13 tiles is 80 pixels a tile, and
// 600 rows over 75 is 8 pixel rows a tile row. A region takes 13 * 75 = 975 tiles, so the second
// starts right where the first ends.
constexpr uint32_t kProbePitchTiles = 13;
constexpr uint32_t kProbeRows = 75;
constexpr uint32_t kProbeWidth = 1040;
constexpr uint32_t kProbeHeight = 600;
constexpr uint32_t kProbeSampleCount = 2;
constexpr MTL::PixelFormat kProbePixelFormat = MTL::PixelFormatRGB10A2Unorm;

}  // namespace

bool MetalRenderTargetCache::SnapshotFsiProbeTargets(MTL::CommandBuffer* command_buffer, MTL::Buffer* destination) {
  if (!command_buffer || !destination || !edram_buffer_) return false;
  // The region sizes above are in unscaled tiles, and ApplyFsiProbeColor reads the snapshot back
  // with a scale of 1.
  if (draw_resolution_scale_x() != 1 || draw_resolution_scale_y() != 1) return false;
  // Equal lengths let the whole-buffer copy below fit the destination exactly.
  if (destination->length() != edram_buffer_->length()) return false;
  for (uint32_t base : kProbeRegionBases) {
    // The dumps take the same command buffer ahead of the blit, so that the copy picks up what
    // they write.
    DumpRenderTargets(base, kProbePitchTiles, kProbeRows, kProbePitchTiles, command_buffer);
  }
  MTL::BlitCommandEncoder* blit = command_buffer->blitCommandEncoder();
  if (!blit) return false;
  // This only encodes the copy: the destination holds the snapshot once the command buffer has
  // completed, not when this method returns.
  blit->copyFromBuffer(edram_buffer_, 0, destination, 0, edram_buffer_->length());
  blit->endEncoding();
  return true;
}

bool MetalRenderTargetCache::ApplyFsiProbeColor(MTL::CommandBuffer* command_buffer, MTL::Buffer* snapshot) {
  MTL::Texture* texture = GetColorTargetForDraw(0);
  if (!command_buffer || !snapshot || !texture) return false;
  // Format and sample count must match exactly because the pipeline is built for them. The size
  // may be larger, but not smaller, as the scissor rectangle has to lie within the target.
  if (texture->sampleCount() != kProbeSampleCount || texture->pixelFormat() != kProbePixelFormat ||
      texture->width() < kProbeWidth || texture->height() < kProbeHeight) {
    return false;
  }
  MTL::RenderPipelineState* pipeline = GetOrCreateEdramLoadPipeline(kProbePixelFormat, kProbeSampleCount);
  if (!pipeline) return false;

  MTL::RenderPassDescriptor* pass = MTL::RenderPassDescriptor::alloc()->init();
  MTL::RenderPassColorAttachmentDescriptor* color = pass->colorAttachments()->object(0);
  color->setTexture(texture);
  // Loading keeps the pixels outside the 1040 x 600 area when the target is larger.
  color->setLoadAction(MTL::LoadActionLoad);
  color->setStoreAction(MTL::StoreActionStore);
  MTL::RenderCommandEncoder* encoder = command_buffer->renderCommandEncoder(pass);
  pass->release();
  if (!encoder) return false;

  encoder->setRenderPipelineState(pipeline);
  encoder->setViewport(MTL::Viewport{0.0, 0.0, double(kProbeWidth), double(kProbeHeight), 0.0, 1.0});
  encoder->setScissorRect(MTL::ScissorRect{0, 0, kProbeWidth, kProbeHeight});
  // Index 1 is kEdramLoadEdramBuffer, so the shader reads the snapshot in place of the live EDRAM
  // buffer.
  encoder->setFragmentBuffer(snapshot, 0, 1);
  EdramLoadConstants constants{};
  // Only the region at tile 0 is drawn back.
  constants.base_tiles = 0;
  constants.pitch_tiles = kProbePitchTiles;
  constants.format = uint32_t(xenos::ColorRenderTargetFormat::k_2_10_10_10_AS_10_10_10_10);
  constants.format_is_64bpp = 0;
  constants.msaa_samples = uint32_t(xenos::MsaaSamples::k2X);
  constants.resolution_scale_x = 1;
  constants.resolution_scale_y = 1;
  // Draw 0 fills sample 0 and draw 1 fills sample 1. setFragmentBytes copies the constants at each
  // call, so changing sample_id does not disturb the draw already encoded.
  for (uint32_t sample = 0; sample < kProbeSampleCount; ++sample) {
    constants.sample_id = sample;
    encoder->setFragmentBytes(&constants, sizeof(constants), 0);
    encoder->drawPrimitives(MTL::PrimitiveTypeTriangle, 0, 3);
  }
  encoder->endEncoding();
  return true;
}

}  // namespace orvix::graphics::metal
