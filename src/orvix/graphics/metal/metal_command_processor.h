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

 protected:
  // Borrowed from the provider.
  MTL::Device* device_ = nullptr;
  MTL::CommandQueue* command_queue_ = nullptr;
  MTL::CommandBuffer* current_command_buffer_ = nullptr;
  MTL::RenderCommandEncoder* current_render_encoder_ = nullptr;
};

}  // namespace orvix::graphics::metal
