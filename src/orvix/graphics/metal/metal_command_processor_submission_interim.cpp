// Interim bodies of the submission and uniforms operations, so that the processor links before
// their real code lands. They open no command buffer and make no uniforms pool. The branch that
// brings the real operations deletes this file.
#include "orvix/graphics/metal/metal_command_processor.h"
#include "orvix/graphics/metal/metal_object_release.h"

namespace orvix::graphics::metal {

MTL::CommandBuffer* MetalCommandProcessor::EnsureCommandBuffer() { return command_buffer_; }

void MetalCommandProcessor::EndRenderEncoder() {
  if (!render_encoder_) return;
  render_encoder_->endEncoding();
  ReleaseAndClear(render_encoder_);
}

void MetalCommandProcessor::SubmitAndWaitForIdle() {
  EndRenderEncoder();
  if (!command_buffer_) return;
  command_buffer_->commit();
  command_buffer_->waitUntilCompleted();
  ReleaseAndClear(command_buffer_);
}

void MetalCommandProcessor::WaitForPendingCompletionHandlers() {}

void MetalCommandProcessor::DrainCommandBufferAutoreleasePool() { ReleaseAndClear(command_buffer_pool_); }

void MetalCommandProcessor::PrepareForWait() { CommandProcessor::PrepareForWait(); }

void MetalCommandProcessor::OnPrimaryBufferEnd() {}

bool MetalCommandProcessor::EnsureSpirvUniformBuffer() { return false; }

void MetalCommandProcessor::ScheduleSpirvUniformBufferRelease(MTL::CommandBuffer*) {}

void MetalCommandProcessor::ScheduleSpirvArgumentBufferRelease(MTL::CommandBuffer*) {}

}  // namespace orvix::graphics::metal
