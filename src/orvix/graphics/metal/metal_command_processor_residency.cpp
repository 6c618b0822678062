// Render encoder state caches and the residency of what the encoder uses.
#include "orvix/graphics/metal/metal_command_processor.h"

namespace orvix::graphics::metal {

namespace {
constexpr NS::UInteger kRenderPassColorAttachmentCount = 8;
}  // namespace

// The map holds the usage bits already declared per resource, so a repeat call reaches Metal only
// when it adds a bit. After Read (1), a request for Read and Write (3) leaves 3 & ~1 = 2: the
// entry becomes 3 and the resource is declared again. A later Read leaves 0 and returns.
void MetalCommandProcessor::UseRenderEncoderResource(MTL::Resource* resource, MTL::ResourceUsage usage) {
  if (!resource || !render_encoder_) return;
  // A heap-placed resource needs its heap declared too; the heap once per encoder.
  UseRenderEncoderHeap(resource->heap());
  const uint32_t requested = static_cast<uint32_t>(usage);
  auto [entry, inserted] = encoder_used_resources_.try_emplace(resource, requested);
  if (!inserted) {
    if ((requested & ~entry->second) == 0) return;
    entry->second |= requested;
  }
  render_encoder_->useResource(resource, usage);
}

void MetalCommandProcessor::UseRenderEncoderHeap(MTL::Heap* heap) {
  if (!heap || !render_encoder_) return;
  if (encoder_used_heaps_.insert(heap).second) render_encoder_->useHeap(heap);
}

// Needs the encoder to exist already, since without one nothing is declared. Attachments without a
// texture, and textures outside a heap, are passed over.
void MetalCommandProcessor::UseRenderEncoderAttachmentHeaps(MTL::RenderPassDescriptor* pass) {
  if (!pass || !render_encoder_) return;
  auto use_texture_heap = [this](const MTL::RenderPassAttachmentDescriptor* attachment) {
    if (!attachment) return;
    if (MTL::Texture* texture = attachment->texture()) UseRenderEncoderHeap(texture->heap());
  };
  for (NS::UInteger i = 0; i < kRenderPassColorAttachmentCount; ++i) {
    use_texture_heap(pass->colorAttachments()->object(i));
  }
  use_texture_heap(pass->depthAttachment());
  use_texture_heap(pass->stencilAttachment());
}

// Both records hold for one encoder. Carried over to the next, they would suppress declarations
// which that encoder has not received.
void MetalCommandProcessor::ResetRenderEncoderResourceUsage() {
  encoder_used_resources_.clear();
  encoder_used_heaps_.clear();
}

// A new Metal encoder starts with nothing bound, so a stale match here would skip a call it needs.
// The valid flags tell a zero offset, scissor or blend colour that was set from one never set.
void MetalCommandProcessor::ResetMslRenderEncoderStateCache() {
  encoder_stage_bindings_.fill(MslStageEncoderBindings{});
  encoder_vertex_buffer_0_ = nullptr;
  encoder_fragment_buffer_0_ = nullptr;
  encoder_fragment_buffer_30_ = nullptr;
  encoder_uniforms_buffer_ = nullptr;
  encoder_uniforms_vertex_offset_ = 0;
  encoder_uniforms_pixel_offset_ = 0;
  encoder_uniforms_valid_ = false;
  encoder_pipeline_ = nullptr;
  encoder_scissor_ = {};
  encoder_scissor_valid_ = false;
  encoder_blend_color_ = {};
  encoder_blend_color_valid_ = false;
  ResetRenderEncoderResourceUsage();
}

// Kept apart from the encoder reset because argument slices live as long as the command buffer.
// They may be reused across its encoders, but not after its submission, when their pages are
// scheduled for release.
void MetalCommandProcessor::ResetMslCrossEncoderReuseCaches() { argument_buffer_reuse_.fill(MslArgumentBufferReuse{}); }

}  // namespace orvix::graphics::metal
