// The part of the Metal command processor that the texture cache reads: the device and command
// queue it draws with, the command buffer and render encoder it has open, the number of the
// submission it records and the buffer that mirrors guest physical memory. The processor alone
// changes them; drawing, submission and swaps come with the processor itself.
#pragma once

#include <cstdint>

#include "Metal/Metal.hpp"

namespace orvix::graphics::metal {

class MetalCommandProcessor {
 public:
  virtual ~MetalCommandProcessor() = default;

  MTL::Device* GetMetalDevice() const { return device_; }
  MTL::CommandQueue* GetMetalCommandQueue() const { return command_queue_; }
  // Null between submissions.
  MTL::CommandBuffer* GetCurrentCommandBuffer() const { return current_command_buffer_; }
  // Null when no render pass is being encoded.
  MTL::RenderCommandEncoder* GetCurrentRenderEncoder() const { return current_render_encoder_; }
  // At least 1; work recorded under number s has finished once the cache hears of a completed
  // submission n >= s.
  uint64_t GetCurrentSubmission() const { return current_submission_; }
  // Guest physical address a is at offset a; null before the shared memory is set up.
  MTL::Buffer* GetSharedMemoryBuffer() const { return shared_memory_buffer_; }

  // The open command buffer; the processor's submission logic opens one when none is open. Null
  // when none can be had.
  virtual MTL::CommandBuffer* EnsureCommandBuffer() { return current_command_buffer_; }

  // Ends and releases the open render encoder, so that another encoder can be opened on the same
  // command buffer, which stays open. Nothing without an open encoder.
  void EndRenderEncoder() {
    if (!current_render_encoder_) return;
    current_render_encoder_->endEncoding();
    current_render_encoder_->release();
    current_render_encoder_ = nullptr;
  }

 protected:
  // Borrowed from the provider.
  MTL::Device* device_ = nullptr;
  MTL::CommandQueue* command_queue_ = nullptr;
  MTL::CommandBuffer* current_command_buffer_ = nullptr;
  // Owned (one reference) while open.
  MTL::RenderCommandEncoder* current_render_encoder_ = nullptr;
  uint64_t current_submission_ = 1;
  MTL::Buffer* shared_memory_buffer_ = nullptr;
};

}  // namespace orvix::graphics::metal
