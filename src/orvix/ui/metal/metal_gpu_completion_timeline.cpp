/*
 * Numbers command buffers as they are submitted and tracks how far the GPU has come through them.
 * SignalAndAdvance gives a buffer the next number, UpdateCompletedSubmission reads back the
 * highest one reached and AwaitSubmissionImpl blocks for a given one; each goes by the shared
 * event or by the counter in fallback_, depending on whether shared_event_ is null.
 * CommitAndAwaitCompletion stands apart from the numbering and waits for a single buffer with a
 * state of its own.
 */
#include "orvix/ui/metal/metal_gpu_completion_timeline.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "orvix/log.h"

namespace orvix::ui::metal {

std::unique_ptr<MetalGPUCompletionTimeline> MetalGPUCompletionTimeline::Create(MTL::Device* device) {
  if (!device) return nullptr;
  MTL::SharedEvent* event = device->newSharedEvent();
  if (event) {
    event->setLabel(MTLSTR("VantriSubmissionTimeline"));
  } else {
    ORVIX_LOG_WARN(log::core(),
                   "MetalGPUCompletionTimeline: SharedEvent unavailable; falling back to completion handlers");
  }
  return std::make_unique<MetalGPUCompletionTimeline>(event);
}

MetalGPUCompletionTimeline::MetalGPUCompletionTimeline(MTL::SharedEvent* shared_event) : shared_event_(shared_event) {}

MetalGPUCompletionTimeline::~MetalGPUCompletionTimeline() {
  // An upcoming number of 1 means that nothing was submitted. Otherwise the last number given out
  // is awaited, 4 when the next would be 5, and the event is released only after that wait.
  if (upcoming_submission_ != 1) AwaitSubmissionImpl(upcoming_submission_ - 1);
  if (shared_event_) shared_event_->release();
}

bool MetalGPUCompletionTimeline::SignalAndAdvance(MTL::CommandBuffer* command_buffer) {
  if (!command_buffer) return false;
  const uint64_t submission = upcoming_submission_;
  if (shared_event_) {
    command_buffer->encodeSignalEvent(shared_event_, submission);
  } else {
    command_buffer->addCompletedHandler([state = fallback_, submission](MTL::CommandBuffer*) {
      // Buffers may finish out of order (several queues): a late older one never lowers the value.
      uint64_t seen = state->completed.load(std::memory_order_relaxed);
      // A failed exchange reloads seen, so a raise by another handler counts at once: with 7
      // stored, the handler for 5 leaves the loop without writing.
      while (seen < submission && !state->completed.compare_exchange_weak(seen, submission, std::memory_order_release,
                                                                          std::memory_order_relaxed)) {
      }
      // Taking the mutex orders the raise before a waiter that checked the value and is about to
      // block, so that no wake-up is lost.
      { std::lock_guard lock(state->mutex); }
      state->completed_changed.notify_all();
    });
  }
  upcoming_submission_ = submission + 1;
  return true;
}

void MetalGPUCompletionTimeline::UpdateCompletedSubmission() {
  const uint64_t reported =
      shared_event_ ? shared_event_->signaledValue() : fallback_->completed.load(std::memory_order_acquire);
  // Kept between the earlier result and the last number given out: with 6 upcoming and 3
  // completed, a report of 9 gives 5 and a report of 2 leaves 3.
  completed_submission_ = std::max(completed_submission_, std::min(reported, upcoming_submission_ - 1));
}

bool MetalGPUCompletionTimeline::AwaitSubmissionImpl(uint64_t submission) {
  bool reached;
  if (shared_event_) {
    reached = shared_event_->waitUntilSignaledValue(submission, kAwaitMilliseconds);
  } else {
    std::unique_lock lock(fallback_->mutex);
    // The condition is tested before blocking, so a finished submission returns at once, and after
    // each wake-up, since the raise may have been to a lower number.
    reached = fallback_->completed_changed.wait_for(lock, std::chrono::milliseconds(kAwaitMilliseconds), [&] {
      return fallback_->completed.load(std::memory_order_acquire) >= submission;
    });
  }
  if (!reached) {
    ORVIX_LOG_WARN(log::core(),
                   "MetalGPUCompletionTimeline: submission {} not complete after {} ms; not waiting longer", submission,
                   kAwaitMilliseconds);
  }
  return reached;
}

bool CommitAndAwaitCompletion(MTL::CommandBuffer* command_buffer, const char* what,
                              std::function<void()> when_abandoned) {
  // Shared with the handler, which may run after the wait gave up.
  struct Completion {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    bool abandoned = false;
    std::function<void()> when_abandoned;
  };
  auto completion = std::make_shared<Completion>();
  completion->when_abandoned = std::move(when_abandoned);
  command_buffer->addCompletedHandler([completion](MTL::CommandBuffer*) {
    std::function<void()> late;
    {
      std::lock_guard lock(completion->mutex);
      completion->done = true;
      // The mutex decides between the two outcomes: if done is set first, the waiter returns true
      // and the callback is not run; if the wait gave up first, the callback is taken here and run
      // after the lock is released.
      if (completion->abandoned) late = std::move(completion->when_abandoned);
    }
    completion->changed.notify_all();
    if (late) late();
  });
  command_buffer->commit();
  std::unique_lock lock(completion->mutex);
  const bool done =
      completion->changed.wait_for(lock, std::chrono::milliseconds(MetalGPUCompletionTimeline::kAwaitMilliseconds),
                                   [&] { return completion->done; });
  if (done) {
    lock.unlock();
    // Its handlers have run, so it has completed: this returns at once, once the buffer is through
    // with what it referenced.
    command_buffer->waitUntilCompleted();
    return true;
  }
  // The lock has been held since done was last read as false, so the handler cannot slip in
  // between and miss this flag.
  completion->abandoned = true;
  lock.unlock();
  ORVIX_LOG_WARN(log::core(), "{}: command buffer not complete after {} ms; not waiting longer", what,
                 MetalGPUCompletionTimeline::kAwaitMilliseconds);
  return false;
}

}  // namespace orvix::ui::metal
