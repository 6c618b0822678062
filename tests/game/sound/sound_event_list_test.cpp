// The deferred-call queue: its links and order, cancelling by argument, a full heap, calls that
// run without lock B (and may queue further calls), and a game thread adding while the output
// thread runs.
#include "game/sound/manager/sound_event_list.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/sound/core/sound_locks.h"
#include "orvix/console/threads.h"
#include "tests/game/guest_kernel_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::sound {

// Exercises the deferred-call queue through routines registered as guest functions, because a
// queued node holds a guest address and one argument. The routines record their arguments in a
// shared vector through SoundDeferredTestCall, so a test can compare the order of running with the
// order of posting. The fixture starts with an empty queue and fresh locks, and checks at the end
// that the queue's memory went back to the sound heap. The mutex guards the vector, which the
// routines append to and the threaded test polls.
std::mutex g_deferred_test_mutex;
std::vector<uint32_t> g_deferred_test_calls;
std::atomic<int32_t> g_deferred_test_count_b{0};
// Only the single-threaded test reads lock B's count: elsewhere another thread may be taking it.
std::atomic<bool> g_deferred_test_watch_b{false};
std::function<void()> g_deferred_test_body;

void SoundDeferredTestCall(uint32_t argument) {
  // Sampled inside the call: a reading taken after the run could not tell whether the lock was
  // held during it.
  if (g_deferred_test_watch_b) g_deferred_test_count_b = int32_t(g_sound_lock_state->count_b);
  std::lock_guard<std::mutex> hold(g_deferred_test_mutex);
  g_deferred_test_calls.push_back(argument);
}
TARN_GUEST_FUNCTION(SoundDeferredTestCall);

// Queues the next call from inside a call, as voice code run by a call may.
void SoundDeferredTestRequeue(uint32_t argument) {
  SoundDeferredTestCall(argument);
  // One post with argument 0 makes four calls: 0 posts 1, 1 posts 2, 2 posts 3, and 3 posts
  // nothing.
  if (argument < 3) SoundMgrPostEvent(TARN_GUEST_ADDRESS(SoundDeferredTestRequeue), argument + 1);
}
TARN_GUEST_FUNCTION(SoundDeferredTestRequeue);

// Posts itself again on every call: a run must still end.
void SoundDeferredTestSelfPost(uint32_t argument) {
  SoundDeferredTestCall(argument);
  SoundMgrPostEvent(TARN_GUEST_ADDRESS(SoundDeferredTestSelfPost), argument);
}
TARN_GUEST_FUNCTION(SoundDeferredTestSelfPost);

// Cancels the calls of its own argument, its own node among them if it were still listed.
void SoundDeferredTestCancelOwn(uint32_t argument) {
  SoundDeferredTestCall(argument);
  SoundMgrDeferredCancel(argument);
}
TARN_GUEST_FUNCTION(SoundDeferredTestCancelOwn);

uint32_t SoundDeferredTestThread(uint32_t) {
  // The thread entry receives just one word, so the body travels in a global that must be set
  // before the thread is created and stay set until it ends.
  g_deferred_test_body();
  return 0;
}
TARN_GUEST_FUNCTION(SoundDeferredTestThread);

namespace {

using core::GuestRef;

class SoundDeferredCallsTest : public test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    *g_sound_heap_bytes = 0;
    *g_sound_deferred_calls = SoundList{};
    g_deferred_test_calls.clear();
    SoundLocksCreate();
    // Gives up this thread's holds after the creation. With B still held, the count sampled in a
    // call would not be 0 and a posting thread could not get in.
    SoundUnlockB();
    SoundUnlockA();
  }
  void TearDown() override {
    SoundHeapSetFailureFilter(nullptr);
    // Frees nodes a test left queued, such as the one kept after the locks are destroyed, before
    // the byte count is compared with the 0 set in SetUp.
    SoundListFreeAll(g_sound_deferred_calls.address());
    EXPECT_EQ(*g_sound_heap_bytes, 0u);
    // The teardown test destroys the locks itself, so they are destroyed here only if they still
    // exist.
    if (g_sound_lock_state->initialised != 0) SoundLocksDestroy();
    g_deferred_test_body = nullptr;
    GuestKernelTest::TearDown();
  }
  static void Add(uint32_t argument) { SoundMgrPostEvent(TARN_GUEST_ADDRESS(SoundDeferredTestCall), argument); }
  static SoundList& List() { return *g_sound_deferred_calls; }
  static const SoundPairNode& N(uint32_t node) { return GuestRef<SoundPairNode>(node); }
};

TEST_F(SoundDeferredCallsTest, CallsAreLinkedInOrderAndRunFirstInFirstOut) {
  for (uint32_t a : {10u, 20u, 30u}) Add(a);
  ASSERT_EQ(List().count, 3u);
  const uint32_t first = List().head;
  const uint32_t second = N(first).next;
  const uint32_t third = N(second).next;
  EXPECT_EQ(List().tail, third);
  EXPECT_EQ(N(third).next, 0u);
  EXPECT_EQ(N(third).prev, second);
  EXPECT_EQ(N(second).prev, first);
  EXPECT_EQ(N(first).prev, 0u);
  EXPECT_EQ(N(first).a, TARN_GUEST_ADDRESS(SoundDeferredTestCall));

  // A start value of -1 cannot pass for the expected 0 if no call took a sample.
  g_deferred_test_count_b = -1;
  g_deferred_test_watch_b = true;
  EXPECT_EQ(SoundMgrDeferredRun(), 3u);
  g_deferred_test_watch_b = false;
  EXPECT_EQ(g_deferred_test_calls, (std::vector<uint32_t>{10, 20, 30}));
  EXPECT_EQ(g_deferred_test_count_b, 0) << "a call runs without lock B";
  EXPECT_EQ(List().head, 0u);
  EXPECT_EQ(List().tail, 0u);
  EXPECT_EQ(List().count, 0u);
}

TEST_F(SoundDeferredCallsTest, CancelRemovesEveryCallWithTheArgumentWhereverItIs) {
  struct Case {
    std::vector<uint32_t> queued;
    std::vector<uint32_t> left;
  };
  // Each row ends with a run that empties the queue, so the next row starts from nothing. In the
  // first row, cancelling 7 leaves 1 and 2 in their posted order.
  const Case cases[] = {
      {{7, 1, 7, 2, 7}, {1, 2}},  // head, middle and tail
      {{7, 7}, {}},
      {{1, 2}, {1, 2}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    for (uint32_t a : c.queued) Add(a);
    SoundMgrDeferredCancel(7);
    EXPECT_EQ(List().count, c.left.size());
    g_deferred_test_calls.clear();
    SoundMgrDeferredRun();
    EXPECT_EQ(g_deferred_test_calls, c.left);
  }
}

TEST_F(SoundDeferredCallsTest, AFullHeapLeavesTheQueueAsItWas) {
  Add(1);
  // Refusing every size leaves the second post without a node; the list must keep its single node
  // as both head and tail.
  SoundHeapSetFailureFilter([](uint32_t) { return true; });
  Add(2);
  SoundHeapSetFailureFilter(nullptr);
  EXPECT_EQ(List().count, 1u);
  EXPECT_EQ(List().head, List().tail);
  SoundMgrDeferredRun();
  EXPECT_EQ(g_deferred_test_calls, (std::vector<uint32_t>{1}));
}

TEST_F(SoundDeferredCallsTest, ACallMayQueueAnotherAndAfterTeardownNothingRunsOrIsQueued) {
  SoundMgrPostEvent(TARN_GUEST_ADDRESS(SoundDeferredTestRequeue), 0);
  EXPECT_EQ(SoundMgrDeferredRun(), 4u);
  EXPECT_EQ(g_deferred_test_calls, (std::vector<uint32_t>{0, 1, 2, 3}));

  Add(5);
  // Without the locks a run answers 0 and leaves call 5 queued, and a post adds nothing, so the
  // count stays at 1.
  SoundLocksDestroy();
  g_deferred_test_calls.clear();
  EXPECT_EQ(SoundMgrDeferredRun(), 0u);
  Add(6);
  EXPECT_EQ(List().count, 1u);
  EXPECT_TRUE(g_deferred_test_calls.empty());
}

TEST_F(SoundDeferredCallsTest, ASelfPostingCallEndsTheRunAtTheBoundAndWaitsForTheNextInOrder) {
  SoundMgrPostEvent(TARN_GUEST_ADDRESS(SoundDeferredTestSelfPost), 1);
  Add(2);
  {
    orvix::test::LogCapture log;
    EXPECT_EQ(SoundMgrDeferredRun(), kSoundDeferredCallsPerRun);
    EXPECT_EQ(log.Count("deferred calls in one run"), 1u);
  }
  ASSERT_EQ(g_deferred_test_calls.size(), kSoundDeferredCallsPerRun);
  // The queue goes from {self, 2} to {2, self} after the first call, so argument 2 is the second
  // one recorded and self-posts fill the rest up to the bound.
  EXPECT_EQ(g_deferred_test_calls[1], 2u) << "the call posted before it ran in its turn";
  EXPECT_EQ(List().count, 1u) << "the routine's own next call waits";
  EXPECT_EQ(N(List().head).a, TARN_GUEST_ADDRESS(SoundDeferredTestSelfPost));
  SoundMgrDeferredCancel(1);
  EXPECT_EQ(List().count, 0u);
}

TEST_F(SoundDeferredCallsTest, ACallThatCancelsItsOwnArgumentFindsItsNodeGoneAndTheOthersRemoved) {
  SoundMgrPostEvent(TARN_GUEST_ADDRESS(SoundDeferredTestCancelOwn), 4);
  Add(4);
  Add(5);
  Add(4);
  // The first call's node is already off the list when it cancels argument 4. The two plain calls
  // with 4 go, the one with 5 stays, and two calls have run.
  EXPECT_EQ(SoundMgrDeferredRun(), 2u);
  EXPECT_EQ(g_deferred_test_calls, (std::vector<uint32_t>{4, 5}));
  EXPECT_EQ(List().head, 0u);
  EXPECT_EQ(List().tail, 0u);
}

TEST_F(SoundDeferredCallsTest, AGameThreadAddsWhileTheOutputThreadRuns) {
  constexpr uint32_t kCalls = 2000;
  g_deferred_test_body = [] {
    for (uint32_t i = 0; i < kCalls; ++i) {
      Add(i);
      if (i % 100 == 99) SoundMgrDeferredCancel(kCalls + 1);  // matches nothing; walks under the lock
    }
  };
  const uint32_t thread = orvix::console::GuestCreateThread(0, 0, TARN_GUEST_ADDRESS(SoundDeferredTestThread), 0, 0, 0);
  ASSERT_NE(thread, 0u);
  size_t seen = 0;
  // The bound on the passes makes the loop end even if a call is lost; the size check below then
  // reports it.
  for (int spins = 0; spins < 200000 && seen < kCalls; ++spins) {
    SoundMgrDeferredRun();
    // Taken after the run: the calls lock this same non-recursive mutex, so holding it across the
    // run would block them.
    std::lock_guard<std::mutex> hold(g_deferred_test_mutex);
    seen = g_deferred_test_calls.size();
  }
  EXPECT_EQ(orvix::console::GuestWaitForSingleObject(thread, 10000), orvix::console::kWaitObject0);
  // Picks up what the thread posted after the loop's last pass, now that nothing more can arrive.
  SoundMgrDeferredRun();
  ASSERT_EQ(g_deferred_test_calls.size(), kCalls);
  for (uint32_t i = 0; i < kCalls; ++i) EXPECT_EQ(g_deferred_test_calls[i], i) << "order kept";
  EXPECT_EQ(List().count, 0u);
}

}  // namespace
}  // namespace tarn::sound
