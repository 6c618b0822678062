// Upload batches: the loads of one texture request share one command buffer, committed once.
#include "orvix/graphics/flags.h"
#include "orvix/graphics/metal/metal_texture_cache.h"
#include "orvix/graphics/metal/metal_upload_buffer_pool.h"

namespace orvix::graphics::metal {

void MetalTextureCache::BeginUploadCommandBufferBatch() {
  if (upload_batch_depth_++ != 0) return;
  // With a command buffer of the processor's open, loads go into that one.
  if (!graphics::cvars::metal_texture_upload_via_blit.get() || !command_processor_ ||
      command_processor_->GetCurrentCommandBuffer()) {
    return;
  }
  MTL::CommandQueue* queue = command_processor_->GetMetalCommandQueue();
  MTL::CommandBuffer* command_buffer = queue ? queue->commandBuffer() : nullptr;
  if (!command_buffer) return;
  command_buffer->retain();
  command_buffer->setLabel(MTLSTR("VantriTextureUploadBatch"));
  upload_batch_command_buffer_ = command_buffer;
  upload_batch_has_work_ = false;
}

void MetalTextureCache::EndUploadCommandBufferBatch() {
  if (upload_batch_depth_ == 0) return;
  if (--upload_batch_depth_ != 0) return;
  FinishUploadBatchCommandBuffer(true);
}

void MetalTextureCache::AbortUploadCommandBufferBatch(bool commit_pending_work) {
  FinishUploadBatchCommandBuffer(commit_pending_work);
}

void MetalTextureCache::FinishUploadBatchCommandBuffer(bool commit) {
  MTL::CommandBuffer* command_buffer = upload_batch_command_buffer_;
  const bool has_work = upload_batch_has_work_;
  upload_batch_command_buffer_ = nullptr;
  upload_batch_has_work_ = false;
  if (!command_buffer) return;
  if (!commit || !has_work) {
    // Nothing to submit: no empty command buffer reaches the queue. The GPU will never read what
    // waits for this one, so it goes back now rather than never.
    UploadBufferPool::HandleCommandBufferCompleted(command_buffer);
    command_buffer->release();
    return;
  }
  command_buffer->addCompletedHandler([](MTL::CommandBuffer* completed) { completed->release(); });
  command_buffer->commit();
}

void MetalTextureCache::RequestTextures(uint32_t used_texture_mask) {
  BeginUploadCommandBufferBatch();
  TextureCache::RequestTextures(used_texture_mask);
  EndUploadCommandBufferBatch();
}

std::shared_ptr<MetalTextureCache::UploadBufferPool> MetalTextureCache::upload_buffer_pool() const {
  std::lock_guard lock(upload_buffer_pool_mutex_);
  return upload_buffer_pool_;
}

}  // namespace orvix::graphics::metal
