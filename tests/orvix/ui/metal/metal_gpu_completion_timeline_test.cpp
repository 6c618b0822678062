// The completion timeline in both of its modes: numbers handed out in order, completion learnt
// from the event or the handlers, never ahead of what was signalled, never lowered by a late older
// buffer, and waits that end with a warning rather than hang.
#include "orvix/ui/metal/metal_gpu_completion_timeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "Metal/Metal.hpp"
#include "orvix/metal/ref.h"
#include "orvix/metal/system.h"
#include "orvix/ui/metal/autorelease_scope.h"
#include "tests/support/log_capture.h"

namespace orvix::ui::metal {
namespace {

using orvix::metal::Ref;

enum class Mode { kSharedEvent, kCompletionHandlers };

class TimelineTest : public ::testing::TestWithParam<Mode> {
 protected:
  void SetUp() override {
    // The gate is an event even where the timeline's device gives none.
    gate_ = Ref<MTL::SharedEvent>::Adopt(device_->newSharedEvent());
    ASSERT_TRUE(gate_);
    orvix::metal::DeviceTraits traits;
    traits.shared_events = GetParam() == Mode::kSharedEvent;
    orvix::metal::SetDeviceTraits(device_.get(), traits);
  }
  void TearDown() override {
    // Nothing may stay blocked on the gate past the test.
    if (gate_) gate_->setSignaledValue(1);
    orvix::metal::SetDeviceTraits(device_.get(), orvix::metal::DeviceTraits{});
  }

  std::unique_ptr<MetalGPUCompletionTimeline> MakeTimeline() {
    return MetalGPUCompletionTimeline::Create(device_.get());
  }

  // A committed buffer carrying the timeline's next number; held back until the gate opens when
  // `gated`.
  MTL::CommandBuffer* Submit(MetalGPUCompletionTimeline& timeline, MTL::CommandQueue* queue, bool gated = false) {
    MTL::CommandBuffer* buffer = queue->commandBuffer();
    if (gated) buffer->encodeWait(gate_.get(), 1);
    EXPECT_TRUE(timeline.SignalAndAdvance(buffer));
    buffer->commit();
    return buffer;
  }

  size_t Logged(const std::string& text) const {
    return log_.Count(text);
  }

  AutoreleaseScope pool_;
  orvix::test::LogCapture log_;
  Ref<MTL::Device> device_ = Ref<MTL::Device>::Adopt(MTL::CreateSystemDefaultDevice());
  Ref<MTL::CommandQueue> queue_ = Ref<MTL::CommandQueue>::Adopt(device_->newCommandQueue());
  Ref<MTL::SharedEvent> gate_;
};

TEST_P(TimelineTest, AFreshTimelineHasNothingCompletedAndIsDestroyedWithoutWaiting) {
  std::unique_ptr<MetalGPUCompletionTimeline> timeline = MakeTimeline();
  ASSERT_TRUE(timeline);
  EXPECT_EQ(timeline->GetUpcomingSubmission(), 1u);
  EXPECT_EQ(timeline->GetCompletedSubmission(), 0u);
  timeline->UpdateCompletedSubmission();
  EXPECT_EQ(timeline->GetCompletedSubmission(), 0u);
  EXPECT_EQ(Logged("SharedEvent unavailable; falling back to completion handlers"),
            GetParam() == Mode::kCompletionHandlers ? 1u : 0u);
  timeline.reset();
  EXPECT_EQ(Logged("not complete after"), 0u);
}

TEST_P(TimelineTest, SubmissionsAreNumberedInOrderAndAwaitedToCompletion) {
  std::unique_ptr<MetalGPUCompletionTimeline> timeline = MakeTimeline();
  EXPECT_FALSE(timeline->SignalAndAdvance(nullptr));
  EXPECT_EQ(timeline->GetUpcomingSubmission(), 1u);
  Submit(*timeline, queue_.get());
  Submit(*timeline, queue_.get());
  EXPECT_EQ(timeline->GetUpcomingSubmission(), 3u);
  EXPECT_TRUE(timeline->AwaitSubmission(2));
  EXPECT_EQ(timeline->GetCompletedSubmission(), 2u);
  // Already known: no wait at all.
  EXPECT_TRUE(timeline->AwaitSubmission(1));
  // Never signalled: nothing could end a wait for it.
  EXPECT_FALSE(timeline->AwaitSubmission(3));
  EXPECT_EQ(Logged("not complete after"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Modes, TimelineTest, ::testing::Values(Mode::kSharedEvent, Mode::kCompletionHandlers),
                         [](const ::testing::TestParamInfo<Mode>& info) {
                           return info.param == Mode::kSharedEvent ? "SharedEvent" : "CompletionHandlers";
                         });

// Buffers of different queues may finish out of order; each one's handler reports its own number.
class HandlerTimelineTest : public TimelineTest {};

TEST_P(HandlerTimelineTest, AnOlderCompletionAfterANewerOneLeavesTheNewer) {
  std::unique_ptr<MetalGPUCompletionTimeline> timeline = MakeTimeline();
  Ref<MTL::CommandQueue> slow_queue = Ref<MTL::CommandQueue>::Adopt(device_->newCommandQueue());
  MTL::CommandBuffer* older = Submit(*timeline, slow_queue.get(), /*gated=*/true);
  MTL::CommandBuffer* newer = Submit(*timeline, queue_.get());
  newer->waitUntilCompleted();
  gate_->setSignaledValue(1);
  older->waitUntilCompleted();
  // Asked only now, the timeline would show a late 1 had it replaced the 2.
  timeline->UpdateCompletedSubmission();
  EXPECT_EQ(timeline->GetCompletedSubmission(), 2u);
}

TEST_P(HandlerTimelineTest, DestructionGivesUpOnAStuckSubmissionAndItsLateHandlerFindsItsStateAlive) {
  std::unique_ptr<MetalGPUCompletionTimeline> timeline = MakeTimeline();
  MTL::CommandBuffer* stuck = Submit(*timeline, queue_.get(), /*gated=*/true);
  timeline.reset();
  EXPECT_EQ(Logged("MetalGPUCompletionTimeline: submission 1 not complete after 5000 ms"), 1u);
  gate_->setSignaledValue(1);
  stuck->waitUntilCompleted();
}

INSTANTIATE_TEST_SUITE_P(Handlers, HandlerTimelineTest, ::testing::Values(Mode::kCompletionHandlers));

TEST(TimelineClampTest, TheEventsValueNeverReportsASubmissionThatWasNotSignalled) {
  AutoreleaseScope pool;
  Ref<MTL::Device> device = Ref<MTL::Device>::Adopt(MTL::CreateSystemDefaultDevice());
  Ref<MTL::CommandQueue> queue = Ref<MTL::CommandQueue>::Adopt(device->newCommandQueue());
  Ref<MTL::SharedEvent> event = Ref<MTL::SharedEvent>::Adopt(device->newSharedEvent());
  // The timeline takes one reference of its own; the test keeps one to move the value by hand.
  event->retain();
  MetalGPUCompletionTimeline timeline(event.get());
  event->setSignaledValue(100);
  timeline.UpdateCompletedSubmission();
  EXPECT_EQ(timeline.GetCompletedSubmission(), 0u);
  timeline.SignalAndAdvance(queue->commandBuffer());
  timeline.SignalAndAdvance(queue->commandBuffer());
  event->setSignaledValue(100);
  timeline.UpdateCompletedSubmission();
  EXPECT_EQ(timeline.GetCompletedSubmission(), 2u);
  // A later lower value does not take back what was learnt.
  event->setSignaledValue(1);
  timeline.UpdateCompletedSubmission();
  EXPECT_EQ(timeline.GetCompletedSubmission(), 2u);
  // Let the destructor's wait end at once.
  event->setSignaledValue(2);
}

// A command buffer waited for with the timeline's bound: its result after completion, or the
// warning and, once it does complete, what the caller left to do then, exactly once.
TEST(CommitAndAwaitCompletionTest, WaitsForCompletionOrGivesUpAndLeavesTheRestToTheLateCompletion) {
  AutoreleaseScope pool;
  orvix::test::LogCapture log;
  Ref<MTL::Device> device = Ref<MTL::Device>::Adopt(MTL::CreateSystemDefaultDevice());
  Ref<MTL::CommandQueue> queue = Ref<MTL::CommandQueue>::Adopt(device->newCommandQueue());
  std::atomic<int> late_runs{0};
  auto late = [&] { ++late_runs; };

  MTL::CommandBuffer* prompt = queue->commandBuffer();
  EXPECT_TRUE(CommitAndAwaitCompletion(prompt, "prompt", late));
  EXPECT_EQ(prompt->status(), MTL::CommandBufferStatusCompleted);

  Ref<MTL::SharedEvent> gate = Ref<MTL::SharedEvent>::Adopt(device->newSharedEvent());
  MTL::CommandBuffer* held = queue->commandBuffer();
  held->encodeWait(gate.get(), 1);
  EXPECT_FALSE(CommitAndAwaitCompletion(held, "held", late));
  EXPECT_EQ(log.Count("held: command buffer not complete after 5000 ms; not waiting longer"), 1u);
  EXPECT_EQ(late_runs.load(), 0);
  gate->setSignaledValue(1);
  MTL::CommandBuffer* after = queue->commandBuffer();
  after->commit();
  after->waitUntilCompleted();
  EXPECT_EQ(late_runs.load(), 1);
  EXPECT_EQ(log.Count("prompt: command buffer not complete"), 0u);
}

TEST(TimelineCreateTest, ANullDeviceGivesNoTimeline) {
  EXPECT_EQ(MetalGPUCompletionTimeline::Create(nullptr), nullptr);
}

}  // namespace
}  // namespace orvix::ui::metal
