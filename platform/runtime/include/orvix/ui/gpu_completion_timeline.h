// Numbers a GPU back end's submissions and tells which of them the GPU has finished, so that what
// a submission used can be reused once it completes.
#pragma once

#include <cstdint>

namespace orvix::ui {

class GPUCompletionTimeline {
 public:
  GPUCompletionTimeline(const GPUCompletionTimeline&) = delete;
  GPUCompletionTimeline& operator=(const GPUCompletionTimeline&) = delete;
  virtual ~GPUCompletionTimeline() = default;

  // The number the next signalled submission gets.
  uint64_t GetUpcomingSubmission() const { return upcoming_submission_; }
  // The highest submission known to be finished, as of the last update.
  uint64_t GetCompletedSubmission() const { return completed_submission_; }

  // Learns from the GPU what has finished; never reports a submission that was not signalled.
  virtual void UpdateCompletedSubmission() = 0;

  // True once `submission` has finished. False when it was never signalled (no wait could end) or
  // the back end's bounded wait ran out first.
  bool AwaitSubmission(uint64_t submission) {
    if (submission <= completed_submission_) return true;
    if (submission >= upcoming_submission_) return false;
    AwaitSubmissionImpl(submission);
    UpdateCompletedSubmission();
    return completed_submission_ >= submission;
  }

 protected:
  GPUCompletionTimeline() = default;

  // Waits, bounded, until `submission` has finished; false when the bound passed first.
  virtual bool AwaitSubmissionImpl(uint64_t submission) = 0;

  uint64_t upcoming_submission_ = 1;
  uint64_t completed_submission_ = 0;
};

}  // namespace orvix::ui
