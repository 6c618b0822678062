/*
 * Drives command buffers from encoding through commit to completion and checks order, handlers,
 * events, lifetimes, failure and misuse. Several tests hold the queue still with a shared event,
 * look at the state while nothing can finish, then signal the event from the CPU and wait.
 * Handlers run away from the test's thread, so what they record sits in atomics or behind a mutex.
 * Called from outside a handler, waitUntilCompleted returns after the handlers, which is why
 * results are read straight after it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "orvix/metal/host_functions.h"
#include "tests/platform/metal/metal_fixture.h"

namespace orvix::metal::test {
namespace {

using MetalCommandBufferTest = MetalTest;

// A command buffer that stays on its queue until the event reaches the value.
MTL::CommandBuffer* BlockedCommandBuffer(MTL::CommandQueue* queue, MTL::SharedEvent* gate, uint64_t value) {
  MTL::CommandBuffer* cb = queue->commandBuffer();
  // The wait goes in ahead of anything the caller encodes, so the whole buffer is held. A new
  // shared event starts at 0, so a wait for 1 holds until setSignaledValue(1).
  cb->encodeWait(gate, value);
  return cb;
}

TEST_F(MetalCommandBufferTest, BuffersCompleteInCommitOrderWithHandlersInOrderOffTheCommittingThread) {
  auto gate = Ref<MTL::SharedEvent>::Adopt(device()->newSharedEvent());
  std::mutex mutex;
  std::vector<std::string> log;
  std::atomic<bool> on_committing_thread{false};
  const std::thread::id committer = std::this_thread::get_id();
  // Builds one handler per name. The name is captured by copy because the parameter is gone once
  // note returns; the rest is captured by reference and stays valid because the test waits before
  // it ends.
  auto note = [&](std::string what) {
    return [&, what](MTL::CommandBuffer* cb) {
      if (std::this_thread::get_id() == committer) on_committing_thread = true;
      std::lock_guard lock(mutex);
      log.push_back(what + (cb->status() == MTL::CommandBufferStatusCompleted ? ":4" : ":?"));
    };
  };
  MTL::CommandBuffer* first = BlockedCommandBuffer(queue(), gate.get(), 1);
  first->addCompletedHandler(note("first.a"));
  first->addCompletedHandler(note("first.b"));
  MTL::CommandBuffer* second = queue()->commandBuffer();
  second->addCompletedHandler(note("second"));
  first->commit();
  second->commit();
  EXPECT_GE(first->status(), MTL::CommandBufferStatusCommitted);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_NE(second->status(), MTL::CommandBufferStatusCompleted) << "the later buffer waits for the earlier one";
  {
    std::lock_guard lock(mutex);
    EXPECT_TRUE(log.empty());
  }
  gate->setSignaledValue(1);
  // Waiting for the second buffer is enough, because it cannot complete before the first. The log
  // then needs no lock, as the handlers have finished.
  second->waitUntilCompleted();
  EXPECT_EQ(first->status(), MTL::CommandBufferStatusCompleted);
  EXPECT_EQ(log, (std::vector<std::string>{"first.a:4", "first.b:4", "second:4"}));
  EXPECT_FALSE(on_committing_thread);
  EXPECT_GT(first->GPUEndTime(), 0.0);
  EXPECT_LE(first->GPUStartTime(), first->GPUEndTime());
  EXPECT_LE(first->GPUEndTime(), second->GPUStartTime());
}

TEST_F(MetalCommandBufferTest, WhatABufferReferencesLivesUntilItCompletes) {
  auto gate = Ref<MTL::SharedEvent>::Adopt(device()->newSharedEvent());
  std::atomic<bool> freed{false};
  std::atomic<bool> freed_before_handler{false};
  // newBuffer with a deallocator uses this memory in place, which is why page[0] can be read
  // directly at the end. Static storage keeps it valid however late the buffer goes.
  alignas(4096) static uint32_t page[1024];
  MTL::Buffer* target = device()->newBuffer(page, sizeof(page), 0, [&](void*, NS::UInteger) { freed = true; });
  ASSERT_NE(target, nullptr);

  // The test's own reference to cb separates the two lifetimes: target is freed at completion
  // although the command buffer itself is still held.
  MTL::CommandBuffer* cb = BlockedCommandBuffer(queue(), gate.get(), 1)->retain();
  MTL::BlitCommandEncoder* blit = cb->blitCommandEncoder();
  blit->fillBuffer(target, NS::Range::Make(0, 16), 0x5A);
  blit->endEncoding();
  // Samples the flag inside the handler, which pins the order: handlers first, then the release of
  // what was referenced, then the return of waitUntilCompleted.
  cb->addCompletedHandler([&](MTL::CommandBuffer*) { freed_before_handler = freed.load(); });
  cb->commit();
  target->release();  // the command buffer holds the last reference now
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(freed) << "released while the command buffer was pending";
  gate->setSignaledValue(1);
  cb->waitUntilCompleted();
  EXPECT_FALSE(freed_before_handler) << "handlers still see what the buffer referenced";
  EXPECT_TRUE(freed) << "let go once complete";
  EXPECT_EQ(page[0], 0x5A5A5A5Au);
  cb->release();
}

TEST_F(MetalCommandBufferTest, ACommittedAndReleasedBufferStillRunsItsHandlers) {
  std::atomic<int> ran{0};
  {
    // Draining this pool drops the autoreleased reference from commandBuffer(), and cb->release()
    // drops the test's own, so after the block the test holds none and the pending buffer has to
    // be kept alive without it.
    NS::AutoreleasePool* pool = NS::AutoreleasePool::alloc()->init();
    MTL::CommandBuffer* cb = queue()->commandBuffer()->retain();
    cb->addCompletedHandler([&](MTL::CommandBuffer*) { ++ran; });
    cb->commit();
    cb->release();
    pool->release();
  }
  // The released buffer can no longer be waited for. A later buffer on the same queue completes
  // after it and its handlers, so waiting for that one is enough.
  MTL::CommandBuffer* last = queue()->commandBuffer();
  CommitAndWait(last);
  EXPECT_EQ(ran.load(), 1);
}

TEST_F(MetalCommandBufferTest, EventsAreSignalledAtTheirPlace) {
  auto event = Ref<MTL::SharedEvent>::Adopt(device()->newSharedEvent());
  auto first = NewBuffer(4);
  auto second = NewBuffer(4);
  MTL::CommandBuffer* cb = queue()->commandBuffer();
  MTL::BlitCommandEncoder* blit = cb->blitCommandEncoder();
  blit->fillBuffer(first.get(), NS::Range::Make(0, 4), 1);
  blit->endEncoding();
  cb->encodeSignalEvent(event.get(), 5);
  cb->encodeWait(event.get(), 6);  // released by the CPU below
  blit = cb->blitCommandEncoder();
  blit->fillBuffer(second.get(), NS::Range::Make(0, 4), 2);
  blit->endEncoding();
  cb->commit();

  // Timeouts are in milliseconds. Reaching 5 proves that the first fill is done while the buffer
  // is still held at the wait for 6, so both contents can be read without a race.
  ASSERT_TRUE(event->waitUntilSignaledValue(5, 1000));
  EXPECT_EQ(Contents<uint8_t>(first.get())[0], 1) << "work before the signal is done";
  EXPECT_EQ(Contents<uint8_t>(second.get())[0], 0) << "work after the wait is not";
  EXPECT_FALSE(event->waitUntilSignaledValue(6, 10)) << "times out";
  event->setSignaledValue(6);
  cb->waitUntilCompleted();
  EXPECT_EQ(Contents<uint8_t>(second.get())[0], 2);
  EXPECT_EQ(event->signaledValue(), 6u);
  EXPECT_TRUE(event->waitUntilSignaledValue(6, UINT64_MAX));
}

TEST_F(MetalCommandBufferTest, AFailedBufferStillSignalsItsEventsSoWhatWaitsGoesOn) {
  auto event = Ref<MTL::SharedEvent>::Adopt(device()->newSharedEvent());
  auto buffer = NewBuffer(4);
  // The filter picks buffers that have a label; only the failing one gets one, so the waiting one
  // runs normally. The filter is set without naming a device or queue, so it is cleared again
  // below before the results are checked.
  SetCommandBufferFaultFilter([](MTL::CommandBuffer* cb) { return cb->label() != nullptr; });
  MTL::CommandBuffer* failing = queue()->commandBuffer();
  failing->setLabel(MTLSTR("fails"));
  MTL::BlitCommandEncoder* blit = failing->blitCommandEncoder();
  blit->fillBuffer(buffer.get(), NS::Range::Make(0, 4), 1);
  blit->endEncoding();
  failing->encodeSignalEvent(event.get(), 3);
  std::atomic<bool> signalled_before_handler{false};
  failing->addCompletedHandler([&](MTL::CommandBuffer* cb) {
    // Checks from inside the handler that a failed buffer signals its event and takes its final
    // status before its handlers run.
    signalled_before_handler = event->signaledValue() == 3 && cb->status() == MTL::CommandBufferStatusError;
  });
  failing->commit();
  MTL::CommandBuffer* waiting = queue()->commandBuffer();
  waiting->encodeWait(event.get(), 3);
  blit = waiting->blitCommandEncoder();
  blit->fillBuffer(buffer.get(), NS::Range::Make(0, 4), 2);
  blit->endEncoding();
  waiting->commit();

  // The result is kept before the fallback signal, which would otherwise hide a missing one;
  // without the fallback the waiting buffer could block waitUntilCompleted for good.
  const bool reached = event->waitUntilSignaledValue(3, 5000);
  if (!reached) event->setSignaledValue(3);  // lets the queue end
  waiting->waitUntilCompleted();
  SetCommandBufferFaultFilter(nullptr);
  EXPECT_TRUE(reached);
  EXPECT_TRUE(signalled_before_handler);
  EXPECT_EQ(failing->status(), MTL::CommandBufferStatusError);
  EXPECT_EQ(waiting->status(), MTL::CommandBufferStatusCompleted);
  EXPECT_EQ(Contents<uint8_t>(buffer.get())[0], 2) << "the failed buffer's work was not done, the next one's was";
}

// Long past the spin of the wait: it sleeps and is woken by the completion, after the handlers.
TEST_F(MetalCommandBufferTest, AWaitThatSleepsReturnsOnceTheHandlersHaveRun) {
  auto gate = Ref<MTL::SharedEvent>::Adopt(device()->newSharedEvent());
  std::atomic<bool> handled{false};
  MTL::CommandBuffer* first = BlockedCommandBuffer(queue(), gate.get(), 1);
  MTL::CommandBuffer* second = queue()->commandBuffer();
  second->addCompletedHandler([&](MTL::CommandBuffer*) {
    // The delay widens the gap between completion and the end of the handler: a wait that woke too
    // early would find handled still false.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    handled = true;
  });
  first->commit();
  second->commit();
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    gate->setSignaledValue(1);
  });
  second->waitUntilCompleted();
  EXPECT_TRUE(handled);
  EXPECT_EQ(first->status(), MTL::CommandBufferStatusCompleted);
  EXPECT_EQ(second->status(), MTL::CommandBufferStatusCompleted);
  opener.join();
}

// A kernel whose rows go to the device's row threads: the thread waiting for its buffer takes a
// share, and every row still runs once.
TEST_F(MetalCommandBufferTest, TheWaitingThreadTakesRowsOfTheBuffersKernel) {
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one core: the rows run on the queue thread alone";
  // 200 rows of at least 500 microseconds make 100 milliseconds of work shared among the threads,
  // which leaves the test thread time to join in.
  constexpr uint32_t kRows = 200;
  std::vector<std::atomic<int>> runs(kRows);
  std::atomic<bool> started{false};
  std::mutex mutex;
  std::vector<std::thread::id> threads;
  MTL::Device* on = device();
  // The kernel in the library text below has an empty body, so the row counts can only come from
  // this host function. That text also carries both strings given here.
  HostFunctionRegistration slow_rows({"entry_vn", "slow_rows", ComputeFunction([&](const ComputeInvocation&) {
                                        ForEachRowBlock(on, kRows, [&](uint32_t first, uint32_t end) {
                                          started = true;
                                          {
                                            std::lock_guard lock(mutex);
                                            threads.push_back(std::this_thread::get_id());
                                          }
                                          for (uint32_t row = first; row < end; ++row) {
                                            std::this_thread::sleep_for(std::chrono::microseconds(500));
                                            ++runs[row];
                                          }
                                        });
                                      })});
  NS::Error* error = nullptr;
  auto library = Ref<MTL::Library>::Adopt(device()->newLibrary(
      MTLSTR("// slow_rows\nkernel void entry_vn(uint i [[thread_position_in_grid]]) {}"), nullptr, &error));
  ASSERT_TRUE(library);
  auto function = Ref<MTL::Function>::Adopt(library->newFunction(MTLSTR("entry_vn")));
  auto pipeline = Ref<MTL::ComputePipelineState>::Adopt(device()->newComputePipelineState(function.get(), &error));
  ASSERT_TRUE(pipeline);

  MTL::CommandBuffer* cb = queue()->commandBuffer();
  MTL::ComputeCommandEncoder* encoder = cb->computeCommandEncoder();
  encoder->setComputePipelineState(pipeline.get());
  encoder->dispatchThreads(MTL::Size::Make(1, 1, 1), MTL::Size::Make(1, 1, 1));
  encoder->endEncoding();
  cb->commit();
  while (!started) std::this_thread::sleep_for(std::chrono::microseconds(100));  // the job is open
  cb->waitUntilCompleted();
  EXPECT_EQ(cb->status(), MTL::CommandBufferStatusCompleted);
  for (uint32_t row = 0; row < kRows; ++row) ASSERT_EQ(runs[row], 1) << "row " << row;
  std::lock_guard lock(mutex);
  EXPECT_NE(std::find(threads.begin(), threads.end(), std::this_thread::get_id()), threads.end());
}

TEST_F(MetalCommandBufferTest, WaitingInsideOwnHandlerReturns) {
  std::atomic<bool> returned{false};
  MTL::CommandBuffer* cb = queue()->commandBuffer();
  cb->addCompletedHandler([&](MTL::CommandBuffer* self) {
    // The handler is part of what an outside wait waits for, so waiting here for all handlers to
    // end would block for ever; on its own buffer the call has to return instead.
    self->waitUntilCompleted();
    returned = true;
  });
  CommitAndWait(cb);
  EXPECT_TRUE(returned);
}

TEST_F(MetalCommandBufferTest, WhatHandlersAutoreleaseGoesWithTheirBuffer) {
  NS::String* s = NS::String::alloc()->init("kept", NS::UTF8StringEncoding);
  MTL::CommandBuffer* cb = queue()->commandBuffer();
  // retain takes the count from 1 to 2, and autorelease leaves that extra reference to the pool in
  // force on the handler's thread; draining it brings the count back to 1.
  cb->addCompletedHandler([s](MTL::CommandBuffer*) { s->retain()->autorelease(); });
  CommitAndWait(cb);
  CommitAndWait(queue()->commandBuffer());  // runs after the first buffer's pool is drained
  EXPECT_EQ(s->retainCount(), 1u);
  s->release();
}

TEST_F(MetalCommandBufferTest, MisuseIsRefusedNotCrashed) {
  MTL::CommandBuffer* cb = queue()->commandBuffer();
  MTL::BlitCommandEncoder* blit = cb->blitCommandEncoder();
  EXPECT_EQ(cb->computeCommandEncoder(), nullptr) << "one open encoder at a time";
  auto buffer = NewBuffer(16);
  blit->fillBuffer(buffer.get(), NS::Range::Make(8, 16), 0);  // out of range: dropped
  blit->fillBuffer(buffer.get(), NS::Range::Make(0, 4), 7);
  cb->commit();  // ends the open encoder
  blit->fillBuffer(buffer.get(), NS::Range::Make(4, 4), 7);  // after end: dropped
  cb->addCompletedHandler([](MTL::CommandBuffer*) { ADD_FAILURE() << "added after commit"; });
  cb->waitUntilCompleted();
  // Filling bytes 0 to 3 with 7 gives 0x07070707. The second word would hold the same if the fill
  // after commit had gone through.
  EXPECT_EQ(Contents<uint32_t>(buffer.get()), (std::vector<uint32_t>{0x07070707, 0, 0, 0}));
  MTL::CommandBuffer* never = queue()->commandBuffer();
  never->waitUntilCompleted();  // not committed: returns at once
  EXPECT_EQ(never->status(), MTL::CommandBufferStatusNotEnqueued);
}

TEST_F(MetalCommandBufferTest, AQueueReleasedWithWorkPendingFinishesIt) {
  auto gate = Ref<MTL::SharedEvent>::Adopt(device()->newSharedEvent());
  MTL::CommandQueue* queue = device()->newCommandQueue();
  std::atomic<bool> ran{false};
  MTL::CommandBuffer* cb = BlockedCommandBuffer(queue, gate.get(), 1)->retain();
  cb->addCompletedHandler([&](MTL::CommandBuffer*) { ran = true; });
  cb->commit();
  // Drops the test's reference while the buffer is still blocked; from here on the command buffer
  // keeps the queue alive, so the wait and the handler still work.
  queue->release();
  gate->setSignaledValue(1);
  cb->waitUntilCompleted();
  EXPECT_TRUE(ran);
  cb->release();  // the last reference to the queue goes with it
}

}  // namespace
}  // namespace orvix::metal::test
