// The part of the Metal command processor that the texture cache reads: the device and command
// queue it draws with, and the command buffer and render encoder it has open. The processor alone
// changes them; drawing, submission and swaps come with the processor itself.
#pragma once

#include "Metal/Metal.hpp"

namespace orvix::graphics::metal {

class MetalCommandProcessor {
 public:
  MTL::Device* GetMetalDevice() const { return device_; }
  MTL::CommandQueue* GetMetalCommandQueue() const { return command_queue_; }
  // Null between submissions.
  MTL::CommandBuffer* GetCurrentCommandBuffer() const { return current_command_buffer_; }
  // Null when no render pass is being encoded.
  MTL::RenderCommandEncoder* GetCurrentRenderEncoder() const { return current_render_encoder_; }
  // The buffer that mirrors guest physical memory; a guest physical address is a byte offset in it.
  MTL::Buffer* GetSharedMemoryBuffer() const { return shared_memory_buffer_; }

  // Ends the open render pass, so that other work can be encoded into the command buffer.
  void EndRenderEncoder() {
    if (!current_render_encoder_) return;
    current_render_encoder_->endEncoding();
    current_render_encoder_ = nullptr;
  }

 protected:
  // Borrowed from the provider.
  MTL::Device* device_ = nullptr;
  MTL::CommandQueue* command_queue_ = nullptr;
  MTL::CommandBuffer* current_command_buffer_ = nullptr;
  MTL::RenderCommandEncoder* current_render_encoder_ = nullptr;
  MTL::Buffer* shared_memory_buffer_ = nullptr;
};

}  // namespace orvix::graphics::metal
