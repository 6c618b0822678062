// Listener registries: registration per handle, batches of queued events in handle order,
// delivery outside mutex A in listener-record order, and listeners that unregister (themselves
// or others) during their call without a record being used after its free.
#include "game/sound/core/sound_listeners.h"

#include "game/sound/core/sound_process.h"
#include "game/sound/core/sound_instances.h"
#include "game/sound/core/sound_modes.h"
#include "game/sound/api_a/sound_instance_pause.h"
#include "game/sound/core/sound_handle_map.h"
#include "game/sound/api_a/sound_tree.h"
#include "game/sound/api_a/sound_heap.h"
#include "orvix/console/heaps.h"
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_callbacks.h"
#include "game/sound/core/sound_handle_map.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/console/heaps.h"
#include "orvix/console/threads.h"
#include "tests/game/guest_kernel_fixture.h"
#include "game/sound/manager/sound_instance_slots.h"
#include "tests/game/sound/sound_manager_running_fixture.h"

namespace tarn::sound {

// One listener call as it looked while it ran. The fields are copied at once because the record
// and payload may be freed by the time the test checks them.
struct ListenerCall {
  uint32_t record, value, payload, events;
  bool lock_free;  // mutex A was not held by the caller
};
std::vector<ListenerCall> g_listener_calls;
std::function<void(uint32_t value)> g_listener_action;

// Call target for both listener kinds. It records the call first and runs the action last, since
// an action may unregister the very listener being called.
void SoundListenerTestTarget(uint32_t record, uint32_t payload) {
  const uint32_t value = core::GuestRef<SoundEventListenerRecord>(record).value;
  const uint32_t events = core::GuestRef<SoundEventPayload>(payload).events.count;
  g_listener_calls.push_back({record, value, payload, events, g_sound_lock_state->count_a == 0});
  if (g_listener_action) g_listener_action(value);
}
TARN_GUEST_FUNCTION(SoundListenerTestTarget);

// The thread entry is a plain guest function that can't carry captures, so the test leaves its
// work here before it creates the thread.
std::function<void()> g_listener_thread_body;
uint32_t SoundListenerTestThread(uint32_t) {
  g_listener_thread_body();
  return 0;
}
TARN_GUEST_FUNCTION(SoundListenerTestThread);

namespace {

// Starts the sound heap's byte counter at 0 for each test. A test that ends with the counter at
// sizeof(SoundRegistry) has thereby shown that nothing but the registry object is still allocated.
class SoundListenersTest : public test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    *g_sound_heap_bytes = 0;
    g_listener_calls.clear();
    g_listener_action = nullptr;
    // The first word of each class table is the function a delivery calls. Both tables get the
    // same target, so kind A and kind B events end up in one call list.
    for (const uint32_t table : {kSoundListenerClassA, kSoundListenerClassB}) {
      At<be<uint32_t>>(table) = TARN_GUEST_ADDRESS(SoundListenerTestTarget);
    }
    SoundLocksCreate();
    SoundUnlockB();
    SoundUnlockA();
  }
  void TearDown() override {
    // An action may capture a test's locals by reference, and a failed ASSERT leaves the test
    // before its own reset, so the action is dropped here too.
    g_listener_action = nullptr;
    if (g_sound_lock_state->initialised != 0) SoundLocksDestroy();
    GuestKernelTest::TearDown();
  }
  template <typename T>
  T& At(uint32_t a) {
    return *memory().At<T>(a);
  }
  // The map header sits 4 bytes into the registry and doubles as the end marker, so a search that
  // misses returns the header. That becomes 0 here.
  uint32_t Subscription(uint32_t registry, int32_t handle) {
    const uint32_t header = registry + 4;
    const uint32_t node = SoundTreeFindInt(header, handle);
    return node == header ? 0 : uint32_t(At<SoundIntMapNode>(node).value);
  }
  // Queues n kind-B events (five words each, the first word i) on the handle's subscription.
  void QueueB(int32_t handle, uint32_t n) {
    SoundDynArray& events = At<SoundSubscription>(Subscription(*g_sound_registry_b, handle)).events;
    // The old array is released before its descriptor is overwritten, otherwise its bytes would
    // stay on the counter that the tests compare.
    SoundArrayRelease(Subscription(*g_sound_registry_b, handle) + 60);
    events = SoundDynArray{n, n, n == 0 ? 0 : SoundArrayNew20(n)};
    for (uint32_t i = 0; i < n; ++i) At<be<uint32_t>>(events.data + 20 * i) = i;
  }
  // Queues one kind-A event owning a block of size bytes.
  void QueueA(int32_t handle, uint32_t size) {
    SoundDynArray& events = At<SoundSubscription>(Subscription(*g_sound_registry_a, handle)).events;
    events = SoundDynArray{1, 1, SoundArrayNew8(1)};
    At<SoundPtrElement>(events.data) = SoundPtrElement{SoundHeapAlloc(size), 5};
  }
  std::vector<int32_t> BatchHandles(uint32_t batch) {
    std::vector<int32_t> handles;
    // A batch is laid out like a registry, with its map header at offset 4. The walk starts at the
    // leftmost node and ends on that header, so the handles come out ascending.
    for (uint32_t at = At<SoundRegistry>(batch).map.leftmost; at != batch + 4; at = SoundTreeNext(at)) {
      handles.push_back(At<SoundIntMapNode>(at).key);
    }
    return handles;
  }
};

TEST_F(SoundListenersTest, AHandleHasAtMostOneSubscriptionWithTheLastValue) {
  SoundListenerSetB(7, 0);
  ASSERT_NE(*g_sound_registry_b, 0u) << "created on first use";
  EXPECT_EQ(At<SoundRegistry>(*g_sound_registry_b).map.count, 0u) << "value 0 without a subscription changes nothing";
  SoundListenerSetB(7, 0x100);
  SoundListenerSetB(7, 0x100);
  const uint32_t s = Subscription(*g_sound_registry_b, 7);
  ASSERT_NE(s, 0u);
  EXPECT_EQ(At<SoundSubscription>(s).values.count, 1u);
  EXPECT_EQ(At<SoundSubscription>(s).listeners.count, 1u);
  EXPECT_EQ(At<SoundSubscription>(s).events_class, kSoundEventClassB);
  // AddB puts a further value beside the present ones, where SetB replaces what the handle had; a
  // value already there is ignored.
  SoundSubscriptionAddB(s, 0x100);
  EXPECT_EQ(At<SoundSubscription>(s).values.count, 1u) << "a value is registered once";
  SoundListenerSetB(7, 0x200);
  const uint32_t replaced = Subscription(*g_sound_registry_b, 7);
  ASSERT_EQ(At<SoundSubscription>(replaced).values.count, 1u);
  const uint32_t record = At<SoundWordSetNode>(At<SoundSubscription>(replaced).listeners.leftmost).key;
  EXPECT_EQ(At<SoundEventListenerRecord>(record).value, 0x200u);
  EXPECT_EQ(At<SoundEventListenerRecord>(record).class_table, kSoundListenerClassB);
  QueueB(7, 3);
  SoundListenerSetB(7, 0);
  EXPECT_EQ(Subscription(*g_sound_registry_b, 7), 0u) << "removed, with its queued events";
  SoundRegistryDestroyB(*g_sound_registry_b);
  EXPECT_EQ(*g_sound_heap_bytes, sizeof(SoundRegistry)) << "only the registry object is left";
}

TEST_F(SoundListenersTest, ABatchTakesEverySubscriptionsQueueInHandleOrder) {
  // The values follow from the handles: 5 gives 0x15, -3 gives 0xD and 0 gives 0x10. The handle is
  // passed as unsigned, but the map orders it as signed, so -3 comes first.
  for (const int32_t h : {5, -3, 0}) SoundListenerSetB(uint32_t(h), 0x10 + h);
  QueueB(5, 2);
  QueueB(-3, 1);
  const uint32_t batch = SoundEventBatchTakeB(*g_sound_registry_b);
  ASSERT_NE(batch, 0u);
  EXPECT_EQ(BatchHandles(batch), (std::vector<int32_t>{-3, 0, 5}));
  std::vector<uint32_t> counts;
  for (uint32_t at = At<SoundRegistry>(batch).map.leftmost; at != batch + 4; at = SoundTreeNext(at)) {
    const SoundEventPayload& p = At<SoundEventPayload>(At<SoundIntMapNode>(at).value);
    EXPECT_EQ(p.class_table, kSoundEventClassB);
    counts.push_back(p.events.count);
  }
  EXPECT_EQ(counts, (std::vector<uint32_t>{1, 0, 2})) << "an empty queue gets an empty payload";
  for (const int32_t h : {5, -3, 0}) {
    EXPECT_EQ(At<SoundSubscription>(Subscription(*g_sound_registry_b, h)).events.count, 0u) << h;
  }
  // Handle 0 still has a payload in the batch, but delivery finds no subscription for it, so two
  // calls remain of three handles.
  SoundListenerSetB(0, 0);  // unsubscribed between take and delivery
  SoundEventBatchDeliverB(*g_sound_registry_b, batch);
  ASSERT_EQ(g_listener_calls.size(), 2u);
  EXPECT_EQ(g_listener_calls[0].value, 0x10u - 3);
  EXPECT_EQ(g_listener_calls[0].events, 1u);
  EXPECT_EQ(g_listener_calls[1].value, 0x15u);
  EXPECT_EQ(g_listener_calls[1].events, 2u);
  EXPECT_TRUE(g_listener_calls[0].lock_free && g_listener_calls[1].lock_free) << "listeners run without mutex A";
  SoundRegistryDestroyB(*g_sound_registry_b);
  EXPECT_EQ(*g_sound_heap_bytes, sizeof(SoundRegistry)) << "payloads, batch and subscriptions freed";
}

TEST_F(SoundListenersTest, OwnedEventBlocksAreCopiedIntoThePayloadAndFreedAfterDelivery) {
  SoundListenerSetA(1, 0x77);
  QueueA(1, 40);
  const uint32_t batch = SoundEventBatchTakeA(*g_sound_registry_a);
  EXPECT_EQ(At<SoundSubscription>(Subscription(*g_sound_registry_a, 1)).events.count, 0u);
  SoundEventBatchDeliverA(*g_sound_registry_a, batch);
  ASSERT_EQ(g_listener_calls.size(), 1u);
  EXPECT_EQ(g_listener_calls[0].events, 1u);
  SoundRegistryDestroyA(*g_sound_registry_a);
  EXPECT_EQ(*g_sound_heap_bytes, sizeof(SoundRegistry));
}

TEST_F(SoundListenersTest, ListenersAreCalledInRecordOrderAndMayUnregisterDuringTheirCall) {
  SoundListenerSetB(9, 0xA);
  const uint32_t s = Subscription(*g_sound_registry_b, 9);
  SoundSubscriptionAddB(s, 0xB);
  SoundSubscriptionAddB(s, 0xC);
  std::vector<uint32_t> records;
  // The set is keyed by record address, so this walk yields the records in ascending order, the
  // order in which the delivery must call them.
  for (uint32_t at = At<SoundSubscription>(s).listeners.leftmost; at != s + 4; at = SoundTreeNext(at)) {
    records.push_back(At<SoundWordSetNode>(at).key);
  }
  ASSERT_EQ(records.size(), 3u);
  QueueB(9, 1);

  // The first listener called removes the whole subscription: the others are not called, and
  // nothing it let go is freed before the delivery ends.
  g_listener_action = [](uint32_t) { SoundListenerSetB(9, 0); };
  const uint32_t before = *g_sound_heap_bytes;
  // Three listeners are registered, yet one call is expected: after the first one's action the
  // delivery must see that the other two are gone.
  SoundEventBatchDeliverB(*g_sound_registry_b, SoundEventBatchTakeB(*g_sound_registry_b));
  ASSERT_EQ(g_listener_calls.size(), 1u);
  EXPECT_EQ(g_listener_calls[0].record, records[0]) << "the lowest record address first";
  EXPECT_LT(*g_sound_heap_bytes, before) << "the retired records are freed at the end";
  EXPECT_EQ(*g_sound_heap_bytes, sizeof(SoundRegistry));

  // A listener that re-registers its handle: the new subscription's listener gets the next batch.
  g_listener_calls.clear();
  SoundListenerSetB(9, 0xA);
  g_listener_action = [](uint32_t value) {
    if (value == 0xA) SoundListenerSetB(9, 0xD);
  };
  // Nothing is queued for handle 9 now, and both deliveries still call a listener: an empty queue
  // gives an empty payload, which is delivered as well. The first call swaps 0xA for 0xD, and 0xD
  // has to wait for the second batch.
  SoundEventBatchDeliverB(*g_sound_registry_b, SoundEventBatchTakeB(*g_sound_registry_b));
  SoundEventBatchDeliverB(*g_sound_registry_b, SoundEventBatchTakeB(*g_sound_registry_b));
  ASSERT_EQ(g_listener_calls.size(), 2u);
  EXPECT_EQ(g_listener_calls[0].value, 0xAu);
  EXPECT_EQ(g_listener_calls[1].value, 0xDu);
  g_listener_action = nullptr;
  SoundRegistryDestroyB(*g_sound_registry_b);
  EXPECT_EQ(*g_sound_heap_bytes, sizeof(SoundRegistry));
}

TEST_F(SoundListenersTest, ThePassDeliversAfterTheLockToListenersThatPostAndUnregister) {
  SoundLocksDestroy();  // the running manager makes them again
  SoundManagerRunning running;  // the played silence is its sound
  running.Start();
  SoundTreeHeaderInit(SoundHandleMapHeader());
  *g_sound_instance_list = SoundInstanceList{0, 0, 0};
  *g_sound_engine_started = 1;
  SoundInstanceSlotsReset();
  *g_sound_initialised = 1;
  const uint32_t action = orvix::console::GuestMalloc(96);
  SoundMemFill(action, 0, 96);
  At<be<uint32_t>>(action + 4) = 1;
  At<be<uint32_t>>(action + 8) = tarn::test::SoundSilenceNode();
  At<be<uint32_t>>(action + 56) = 1;
  At<be<uint32_t>>(action + 72) = 1;
  const uint32_t slot = orvix::console::GuestMalloc(4);
  At<be<uint32_t>>(slot) = action;
  SoundListenerSetB(9, 0xA);
  QueueB(9, 1);
  // Starts at -1, the value the check below takes as failure, so an action that never ran fails it
  // too.
  int32_t posted = -1;
  g_listener_action = [&](uint32_t) {
    posted = SoundEngineChannelOpen(2, 3, slot, 0, 0.0f, 0, 0);
    SoundListenerSetB(9, 0);
  };
  // One pass has to take the queued event, release mutex A and then deliver, so that the listener
  // can open a channel and drop its own handle from inside the call.
  SoundInstancesProcess();
  ASSERT_EQ(g_listener_calls.size(), 1u);
  EXPECT_TRUE(g_listener_calls[0].lock_free) << "delivered after mutex A was released";
  EXPECT_NE(posted, -1) << "the listener's post was served";
  EXPECT_EQ(g_sound_instance_list->count, 1);
  g_listener_action = nullptr;
  SoundInstancesProcess();
  EXPECT_EQ(g_listener_calls.size(), 1u) << "the listener let go of its handle";
  At<be<uint32_t>>(slot) = g_sound_instance_list->first;
  SoundInstanceRelease(slot);
  EXPECT_EQ(running.Manager().playbacks.count, 0u) << "its sound went with it";
  running.Stop();
  *g_sound_engine_started = 0;
  *g_sound_initialised = 0;
}

TEST_F(SoundListenersTest, AnotherThreadMayUnregisterWhileAListenerRuns) {
  SoundListenerSetB(4, 0x1);
  const uint32_t s = Subscription(*g_sound_registry_b, 4);
  SoundSubscriptionAddB(s, 0x2);
  SoundSubscriptionAddB(s, 0x3);
  QueueB(4, 2);
  // The first listener waits, without mutex A, for another guest thread that removes the
  // subscription: the records it freed are only retired, and the others are not called.
  g_listener_thread_body = [] { SoundListenerSetB(4, 0); };
  g_listener_action = [](uint32_t) {
    g_listener_action = nullptr;
    const uint32_t thread =
        orvix::console::GuestCreateThread(0, 0, TARN_GUEST_ADDRESS(SoundListenerTestThread), 0, 0, 0);
    ASSERT_NE(thread, 0u);
    // The wait is bounded, so a thread that can't complete its removal makes this check fail
    // instead of blocking the listener for good.
    EXPECT_EQ(orvix::console::GuestWaitForSingleObject(thread, 10000), orvix::console::kWaitObject0);
  };
  SoundEventBatchDeliverB(*g_sound_registry_b, SoundEventBatchTakeB(*g_sound_registry_b));
  // Values 0x1, 0x2 and 0x3 were registered; whichever record comes first is called, and the
  // removal made during its call silences the other two.
  EXPECT_EQ(g_listener_calls.size(), 1u);
  EXPECT_EQ(Subscription(*g_sound_registry_b, 4), 0u);
  SoundRegistryDestroyB(*g_sound_registry_b);
  EXPECT_EQ(*g_sound_heap_bytes, sizeof(SoundRegistry));
  g_listener_thread_body = nullptr;
}

TEST_F(SoundListenersTest, WhatCannotBeAllocatedIsNeverUsed) {
  // Fills the runtime library's heap, but for a hole of leave bytes.
  std::vector<uint32_t> filler;
  const auto exhaust = [&](uint32_t leave) {
    // The hole is allocated before the filling and freed after it, so it is the space left over,
    // and a request well above leave has nowhere to go.
    const uint32_t hole = leave != 0 ? orvix::console::GuestMalloc(leave) : 0;
    // Block sizes halve from 0x4000000 down to 16 and each size is taken until it fails, so the
    // large blocks go first and the small ones fill the remaining gaps.
    for (uint32_t size = 0x4000000; size >= 16; size /= 2) {
      for (uint32_t block; (block = orvix::console::GuestMalloc(size)) != 0;) filler.push_back(block);
    }
    orvix::console::GuestFree(hole);
  };
  const auto release = [&] {
    for (const uint32_t block : filler) orvix::console::GuestFree(block);
    filler.clear();
  };
  exhaust(0);
  SoundListenerSetB(1, 0x5);
  EXPECT_EQ(*g_sound_registry_b, 0u) << "no registry: the global stays 0";
  // Registry creation fails again here, so the batch function is handed 0 and has to answer 0.
  EXPECT_EQ(SoundEventBatchTakeB(SoundRegistryGetB()), 0u);
  release();
  ASSERT_NE(SoundRegistryGetB(), 0u) << "the next use tries again";
  // Room for the registry's scratch but not for a whole subscription: nothing half-made stays.
  for (const uint32_t room : {64u, 160u, 256u}) {
    SCOPED_TRACE(room);
    const uint32_t before = *g_sound_heap_bytes;
    exhaust(room);
    SoundListenerSetB(2, 0x6);
    release();
    const uint32_t s = Subscription(*g_sound_registry_b, 2);
    // Whether the subscription came about depends on the room, and both outcomes pass. If it
    // exists, its values and its listener records must match in number: one without the other
    // would be half-made.
    if (s != 0) {
      EXPECT_EQ(At<SoundSubscription>(s).values.count, At<SoundSubscription>(s).listeners.count);
      SoundListenerSetB(2, 0);
    }
    // Holds on both paths: a failed registration must give back what it had allocated, and a
    // successful one was removed just above.
    EXPECT_EQ(*g_sound_heap_bytes, before);
  }
  SoundRegistryDestroyB(*g_sound_registry_b);
}

TEST_F(SoundListenersTest, NothingIsRegisteredOrDeliveredOnceTheEngineIsDown) {
  SoundListenerSetB(1, 0x5);
  QueueB(1, 1);
  const uint32_t batch = SoundEventBatchTakeB(*g_sound_registry_b);
  SoundLocksDestroy();
  SoundEventBatchDeliverB(*g_sound_registry_b, batch);
  EXPECT_TRUE(g_listener_calls.empty()) << "the batch is dropped, its payloads freed";
  SoundListenerSetB(2, 0x6);
  EXPECT_EQ(Subscription(*g_sound_registry_b, 2), 0u);
  // The registry has to be emptied without the locks, along with the subscription for handle 1
  // that was made before they went.
  SoundRegistryDestroyB(*g_sound_registry_b);
  EXPECT_EQ(*g_sound_heap_bytes, sizeof(SoundRegistry));
}

}  // namespace
}  // namespace tarn::sound
