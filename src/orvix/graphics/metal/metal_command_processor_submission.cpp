// Submissions of the Metal command processor: one command buffer at a time, opened by the first
// work that needs it and committed at fixed points; completion is counted by handlers on Metal's
// threads and handed to the caches on the command thread.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "orvix/graphics/draw_registers.h"
#include "orvix/graphics/flags.h"
#include "orvix/graphics/metal/forensic.h"
#include "orvix/graphics/metal/metal_command_processor.h"
#include "orvix/graphics/metal/metal_primitive_processor.h"
#include "orvix/graphics/metal/metal_render_target_cache.h"
#include "orvix/graphics/metal/metal_texture_cache.h"
#include "orvix/graphics/metal/profile.h"
#include "orvix/graphics/register_file.h"
#include "orvix/log.h"

namespace orvix::graphics::metal {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kCompletionHandlersWaitLimit = std::chrono::seconds(5);
constexpr auto kUniformsFailureLogInterval = std::chrono::seconds(1);
constexpr NS::UInteger kColorAttachmentCount = 8;

// At most one line per interval for the whole process: a pool that cannot be had fails every
// frame.
bool UniformsFailureLogDue() {
  static std::mutex mutex;
  static std::optional<Clock::time_point> last;
  std::lock_guard lock(mutex);
  const Clock::time_point now = Clock::now();
  if (last && now - *last < kUniformsFailureLogInterval) return false;
  last = now;
  return true;
}

// Set when a command buffer's own handlers have run; waited for with a bound, since a buffer
// that never completes must not stop the command thread.
class CompletionLatch {
 public:
  void Set() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
  }
  bool WaitFor(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return done_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
};

MTL::Texture* AttachmentTexture(const MTL::RenderPassAttachmentDescriptor* attachment) {
  return attachment ? attachment->texture() : nullptr;
}

// Reversed depth (a greater-than test) starts from the near plane's 0.
bool ClearsDepthToZero(reg::RB_DEPTHCONTROL depth_control) {
  const xenos::RenderCompareFunction function = depth_control.zfunc;
  return depth_control.z_enable &&
         (function == xenos::RenderCompareFunction::kGreater || function == xenos::RenderCompareFunction::kGreaterEqual);
}

}  // namespace

thread_local MetalCommandProcessor* MetalCommandProcessor::texture_binding_owner_ = nullptr;

void MetalCommandProcessor::ProcessCompletedSubmissions() {
  const uint64_t completed = completed_submission_.load(std::memory_order_acquire);
  if (!held_event_words_.empty()) WriteCompletedEventWords();
  if (completed <= processed_submission_) return;
  processed_submission_ = completed;
  if (texture_cache_) texture_cache_->CompletedSubmissionUpdated(completed);
}

void MetalCommandProcessor::EnsureCommandBufferAutoreleasePool() {
  if (!command_buffer_pool_) command_buffer_pool_ = NS::AutoreleasePool::alloc()->init();
}

void MetalCommandProcessor::DrainCommandBufferAutoreleasePool() {
  if (!command_buffer_pool_) return;
  command_buffer_pool_->release();
  command_buffer_pool_ = nullptr;
}

MTL::CommandBuffer* MetalCommandProcessor::EnsureCommandBuffer() {
  // The draw path's texture request must not have the texture cache re-entered beneath it.
  if (texture_binding_owner_ != this) ProcessCompletedSubmissions();
  if (command_buffer_) return command_buffer_;
  if (!command_queue_) {
    ORVIX_LOG_ERROR(log::core(), "EnsureCommandBuffer: no command queue");
    return nullptr;
  }
  EnsureCommandBufferAutoreleasePool();
  MTL::CommandBuffer* command_buffer = command_queue_->commandBuffer();
  if (!command_buffer) {
    ORVIX_LOG_ERROR(log::core(), "EnsureCommandBuffer: failed to create command buffer");
    DrainCommandBufferAutoreleasePool();
    return nullptr;
  }
  command_buffer_ = command_buffer->retain();
  command_buffer_->setLabel(MTLSTR("VantriCommandBuffer"));
  if (!EnsureSpirvUniformBuffer()) {
    if (UniformsFailureLogDue()) {
      ORVIX_LOG_ERROR(log::core(), "EnsureCommandBuffer: failed to prepare SPIRV-Cross uniforms buffer");
    }
    command_buffer_->release();
    command_buffer_ = nullptr;
    DrainCommandBufferAutoreleasePool();
    return nullptr;
  }
  ++current_submission_;
  AddCountedCompletionHandler(command_buffer_, [this](MTL::CommandBuffer*) {
    completed_submission_.fetch_add(1, std::memory_order_acq_rel);
  });
  if (texture_cache_) texture_cache_->BeginSubmission(current_submission_);
  if (primitive_processor_ && !frame_open_) {
    primitive_processor_->BeginFrame();
    if (render_target_cache_) render_target_cache_->BeginFrame();
    if (texture_cache_) texture_cache_->BeginFrame();
    frame_open_ = true;
  }
  return command_buffer_;
}

bool MetalCommandProcessor::RenderEncoderFits(const MTL::RenderPassDescriptor* pass) const {
  if (pass != render_encoder_pass_) return false;
  if (!render_encoder_pass_copy_) return true;
  const MTL::RenderPassDescriptor* copy = render_encoder_pass_copy_;
  for (NS::UInteger i = 0; i < kColorAttachmentCount; ++i) {
    if (AttachmentTexture(copy->colorAttachments()->object(i)) != AttachmentTexture(pass->colorAttachments()->object(i))) {
      return false;
    }
  }
  return AttachmentTexture(copy->depthAttachment()) == AttachmentTexture(pass->depthAttachment()) &&
         AttachmentTexture(copy->stencilAttachment()) == AttachmentTexture(pass->stencilAttachment());
}

void MetalCommandProcessor::BeginCommandBuffer() {
  if (!EnsureCommandBuffer()) return;
  if (!render_encoder_) {
    encoder_used_resources_.clear();
    encoder_used_heaps_.clear();
  }
  MTL::RenderPassDescriptor* pass = render_target_cache_ ? render_target_cache_->GetRenderPassDescriptor(1) : nullptr;
  if (!pass) pass = default_render_pass_;
  if (!pass) {
    ORVIX_LOG_ERROR(log::core(), "BeginCommandBuffer: No render pass descriptor available");
    return;
  }
  if (MTL::RenderPassDepthAttachmentDescriptor* depth = pass->depthAttachment()) {
    depth->setClearDepth(ClearsDepthToZero(register_file()->Get<reg::RB_DEPTHCONTROL>()) ? 0.0 : 1.0);
  }
  if (render_encoder_ && !RenderEncoderFits(pass)) EndRenderEncoder();
  if (!render_encoder_) {
    ResetMslRenderEncoderStateCache();
    MTL::RenderCommandEncoder* encoder = command_buffer_->renderCommandEncoder(pass);
    if (!encoder) {
      ORVIX_LOG_ERROR(log::core(), "Failed to create render command encoder");
      return;
    }
    render_encoder_ = encoder->retain();
    render_encoder_->setLabel(MTLSTR("VantriRenderEncoder"));
    render_encoder_pass_copy_ = pass->copy();
    render_encoder_pass_ = pass;
    UseRenderEncoderAttachmentHeaps(pass);
    // Only a new encoder: a draw's own scissor, which the encoder caches, must stay in force.
    SetRenderEncoderViewport();
  }
}

void MetalCommandProcessor::SetRenderEncoderViewport() {
  NS::UInteger width = default_width_;
  NS::UInteger height = default_height_;
  if (render_target_cache_) {
    MTL::Texture* target = render_target_cache_->GetColorTarget(0);
    if (!target) target = render_target_cache_->GetDepthTarget();
    if (!target) target = render_target_cache_->GetDummyColorTarget();
    if (target) {
      width = target->width();
      height = target->height();
    }
  }
  width = std::max<NS::UInteger>(width, 1);
  height = std::max<NS::UInteger>(height, 1);
  render_encoder_->setViewport(MTL::Viewport{0.0, 0.0, double(width), double(height), 0.0, 1.0});
  render_encoder_->setScissorRect(MTL::ScissorRect{0, 0, width, height});
}

void MetalCommandProcessor::EndRenderEncoder() {
  if (!render_encoder_) return;
  render_encoder_->endEncoding();
  render_encoder_->release();
  render_encoder_ = nullptr;
  if (render_encoder_pass_copy_) render_encoder_pass_copy_->release();
  render_encoder_pass_copy_ = nullptr;
  render_encoder_pass_ = nullptr;
  ResetMslRenderEncoderStateCache();
}

void MetalCommandProcessor::EndCommandBuffer() {
  EndRenderEncoder();
  ResetMslCrossEncoderReuseCaches();
  if (command_buffer_) {
    ScheduleSpirvUniformBufferRelease(command_buffer_);
    ScheduleSpirvArgumentBufferRelease(command_buffer_);
    profile::Submit(command_buffer_);
    command_buffer_->commit();
    forensic::Finish("one command buffer submitted");
    command_buffer_->release();
    command_buffer_ = nullptr;
    draws_in_submission_ = 0;
  }
  resolve_submit_deferred_ = false;
  DrainCommandBufferAutoreleasePool();
}

void MetalCommandProcessor::CommitAndWait(MTL::CommandBuffer* command_buffer) {
  uint64_t signal_value = 0;
  if (wait_event_) {
    signal_value = ++wait_event_value_;
    command_buffer->encodeSignalEvent(wait_event_, signal_value);
  }
  // Without an event, a handler added after every other one tells that they all ran.
  std::shared_ptr<CompletionLatch> latch;
  if (!wait_event_) {
    latch = std::make_shared<CompletionLatch>();
    AddCountedCompletionHandler(command_buffer, [latch](MTL::CommandBuffer*) { latch->Set(); });
  }
  profile::Submit(command_buffer);
  command_buffer->commit();
  const bool finished = latch ? latch->WaitFor(kGpuWaitLimit)
                              : wait_event_->waitUntilSignaledValue(signal_value, uint64_t(kGpuWaitLimit.count()));
  if (!finished) {
    ORVIX_LOG_WARN(log::core(), "MetalCommandProcessor: GPU work did not complete within {} ms; going on without it",
                   kGpuWaitLimit.count());
  }
}

void MetalCommandProcessor::SubmitAndWaitForIdle() {
  EndRenderEncoder();
  // The argument slices of this command buffer go back to their pages when it completes.
  ResetMslCrossEncoderReuseCaches();
  if (command_buffer_) {
    MTL::CommandBuffer* command_buffer = std::exchange(command_buffer_, nullptr);
    ScheduleSpirvUniformBufferRelease(command_buffer);
    ScheduleSpirvArgumentBufferRelease(command_buffer);
    CommitAndWait(command_buffer);
    forensic::Finish("one command buffer submitted");
    command_buffer->release();
    draws_in_submission_ = 0;
    resolve_submit_deferred_ = false;
  }
  if (command_queue_) {
    // An empty command buffer finishes after everything committed to the queue before it.
    NS::AutoreleasePool* pool = NS::AutoreleasePool::alloc()->init();
    if (MTL::CommandBuffer* drain = command_queue_->commandBuffer()) CommitAndWait(drain);
    pool->release();
  }
  // Every draw has run (or the wait gave up on them): no event word waits any longer.
  for (const HeldEventWord& held : held_event_words_) {
    CommandProcessor::WriteEventWord(held.address_word, held.value);
  }
  held_event_words_.clear();
}

void MetalCommandProcessor::WriteEventWord(uint32_t address_word, uint32_t value) {
  // The open command buffer, or one committed and still running, may hold draws before the word:
  // the guest takes the word to mean that the GPU is done with what they read. Words stay in order.
  if (held_event_words_.empty() && current_submission_ <= GetCompletedSubmission()) {
    CommandProcessor::WriteEventWord(address_word, value);
    return;
  }
  held_event_words_.push_back({current_submission_, address_word, value});
}

void MetalCommandProcessor::WriteCompletedEventWords() {
  const uint64_t completed = GetCompletedSubmission();
  while (!held_event_words_.empty() && held_event_words_.front().submission <= completed) {
    CommandProcessor::WriteEventWord(held_event_words_.front().address_word, held_event_words_.front().value);
    held_event_words_.pop_front();
  }
}

void MetalCommandProcessor::PrepareForWait() {
  SubmitAndWaitForIdle();
  DrainCommandBufferAutoreleasePool();
  CommandProcessor::PrepareForWait();
}

void MetalCommandProcessor::OnPrimaryBufferEnd() {
  if (command_buffer_ && resolve_submit_deferred_ && graphics::cvars::submit_on_primary_buffer_end.get()) EndCommandBuffer();
}

bool MetalCommandProcessor::CanEndSubmissionImmediately() {
  if (!command_buffer_ || !graphics::cvars::async_shader_compilation.get() || compile_workers_.empty()) return true;
  std::lock_guard lock(compile_mutex_);
  return active_compile_jobs_ == 0 && shader_compile_queue_.empty() && pipeline_compile_queue_.empty() &&
         pending_shader_compiles_.empty() && pending_pipeline_compiles_.empty();
}

void MetalCommandProcessor::WaitForPendingCompletionHandlers() {
  const Clock::time_point start = Clock::now();
  while (const int32_t pending = pending_completion_handlers_.load(std::memory_order_acquire)) {
    if (Clock::now() - start > kCompletionHandlersWaitLimit) {
      ORVIX_LOG_WARN(log::core(),
                     "MetalCommandProcessor: timed out waiting for {} completion handler(s) during shutdown", pending);
      // The caller frees what those handlers touch next: cut them off, and link later ones anew.
      {
        std::lock_guard lock(completion_handler_link_->mutex);
        completion_handler_link_->processor = nullptr;
      }
      completion_handler_link_ = std::make_shared<CompletionHandlerLink>(this);
      pending_completion_handlers_.store(0, std::memory_order_release);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace orvix::graphics::metal
