// The completion timeline on Metal: one shared event whose value is the last finished submission,
// or, where the device gives no shared events, a completion handler per submission raising a
// counter.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "Metal/Metal.hpp"
#include "orvix/ui/gpu_completion_timeline.h"

namespace orvix::ui::metal {

class MetalGPUCompletionTimeline : public GPUCompletionTimeline {
 public:
  // How long one wait may take before it gives up with a warning: a GPU that hangs must not hang
  // the thread that owns the timeline, nor its shutdown.
  static constexpr uint64_t kAwaitMilliseconds = 5000;

  // Null for a null device.
  static std::unique_ptr<MetalGPUCompletionTimeline> Create(MTL::Device* device);

  // Takes over the caller's reference to the event; null selects completion handlers.
  explicit MetalGPUCompletionTimeline(MTL::SharedEvent* shared_event);
  ~MetalGPUCompletionTimeline() override;

  // Gives the command buffer, before its commit, the next submission number; false for null.
  bool SignalAndAdvance(MTL::CommandBuffer* command_buffer);

  void UpdateCompletedSubmission() override;

 protected:
  bool AwaitSubmissionImpl(uint64_t submission) override;

 private:
  // Shared with the completion handlers, so that a handler that runs after a wait gave up still
  // finds it alive.
  struct FallbackState {
    std::atomic<uint64_t> completed{0};
    std::mutex mutex;
    std::condition_variable completed_changed;
  };

  MTL::SharedEvent* shared_event_;
  std::shared_ptr<FallbackState> fallback_ = std::make_shared<FallbackState>();
};

// Commits the command buffer and waits until its completion handlers have run, at most as long as
// the timeline's own waits. False, with the timeline's warning under the name `what`, when it has
// not completed by then: the caller goes on without its results, and `when_abandoned`, if any,
// runs on Metal's thread once it does complete (for what the caller would have given back after
// the wait). The buffer keeps the resources it references alive until then. After true, its
// status is final.
bool CommitAndAwaitCompletion(MTL::CommandBuffer* command_buffer, const char* what,
                              std::function<void()> when_abandoned = nullptr);

}  // namespace orvix::ui::metal
