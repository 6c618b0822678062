// Marker delivery over spans with every kind of bound, the refusals, and the owned-buffer vector
// that the subscribers' queues grow by, with a growth that fails under a failing heap.
#include "game/sound/manager/sound_marker_delivery.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_containers.h"
#include "game/sound/core/sound_handle_map.h"
#include "game/sound/core/sound_listeners.h"
#include "game/sound/manager/sound_mgr_device_calls.h"
#include "game/sound/sound_engine_globals.h"
#include "tests/game/guest_kernel_fixture.h"

namespace tarn::sound {
namespace {

using core::GuestRef;

constexpr int32_t kHandle = 7;
constexpr int32_t kUnits = int32_t(1.0f / kSoundMgrTimeScale);  // integer time units per second

class SoundMarkerDeliveryTest : public test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    channel_ = Alloc(sizeof(SoundRequestPair));
    GuestRef<SoundRequestPair>(channel_) = SoundRequestPair{kHandle, 4};
    kind_ = Alloc(4);
    handle_ = Alloc(4);
    GuestRef<be<int32_t>>(handle_) = kHandle;
    SoundSubscriptionSetA(SoundRegistryGetA(), handle_, 0x1234);
  }
  void TearDown() override {
    SoundHeapSetFailureFilter(nullptr);
    GuestKernelTest::TearDown();
  }
  uint32_t Alloc(uint32_t size) {
    const uint32_t block = SoundHeapAlloc(size);
    SoundMemFill(block, 0, size);
    return block;
  }
  // Markers at the times given, marker i carrying the payload word 100 + i.
  uint32_t Markers(const std::vector<float>& times) {
    const uint32_t array = Alloc(sizeof(SoundTimelineBlock));
    const uint32_t items = Alloc(uint32_t(times.size()) * sizeof(SoundMgrMarker));
    for (uint32_t i = 0; i < times.size(); ++i) {
      const uint32_t payload = Alloc(4);
      GuestRef<be<uint32_t>>(payload) = 100 + i;
      GuestRef<SoundMgrMarker>(items + i * sizeof(SoundMgrMarker)) = SoundMgrMarker{payload, times[i]};
    }
    GuestRef<SoundTimelineBlock>(array) = SoundTimelineBlock{items, uint32_t(times.size())};
    return array;
  }
  uint32_t Deliver(uint32_t markers, float from, float to, uint32_t kind) {
    GuestRef<be<uint32_t>>(kind_) = kind;
    return SoundMgrMarkersDeliver(0, markers, int32_t(from * kUnits), int32_t(to * kUnits), kind_, channel_);
  }
  SoundDynArray& Queue() {
    const uint32_t header = uint32_t(*g_sound_registry_a) + uint32_t(offsetof(SoundRegistry, map));
    const uint32_t node = SoundTreeFindInt(header, kHandle);
    EXPECT_NE(node, header);
    return GuestRef<SoundSubscription>(uint32_t(GuestRef<SoundIntMapNode>(node).value)).events;
  }
  // The payload words queued, in order.
  std::vector<uint32_t> Queued() {
    std::vector<uint32_t> words;
    const SoundDynArray& q = Queue();
    for (uint32_t i = 0; i < q.count; ++i) {
      const SoundPtrElement& e = GuestRef<SoundPtrElement>(q.data + i * sizeof(SoundPtrElement));
      EXPECT_EQ(e.word, 4u);
      words.push_back(e.block == 0 ? 0 : uint32_t(GuestRef<be<uint32_t>>(e.block)));
    }
    return words;
  }
  uint32_t channel_ = 0, kind_ = 0, handle_ = 0;
};

TEST_F(SoundMarkerDeliveryTest, OnlyTheMarkersInsideTheSpanAreQueuedInTimeOrder) {
  struct Case {
    uint32_t kind;
    std::vector<uint32_t> queued;
  };
  // Markers at 1 to 5 and the span 2 to 3: kind 2 opens both bounds, 3 the low one, 4 the high
  // one, any other closes both.
  const Case cases[] = {{1, {101, 102}}, {0, {101, 102}}, {2, {}}, {3, {102}}, {4, {101}}, {9, {101, 102}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Queue().count = 0;
    EXPECT_EQ(Deliver(Markers({1, 2, 3, 4, 5}), 2, 3, c.kind), 1u);
    EXPECT_EQ(Queued(), c.queued);
  }
}

TEST_F(SoundMarkerDeliveryTest, TheWalkStopsAtTheFirstMarkerBehindTheSpan) {
  // The last marker lies inside the span but after one behind it: the walk never reaches it.
  EXPECT_EQ(Deliver(Markers({1, 2, 3, 4, 2.5f}), 2, 3, 1), 1u);
  EXPECT_EQ(Queued(), (std::vector<uint32_t>{101, 102}));
  // While nothing is found, every marker is looked at.
  Queue().count = 0;
  EXPECT_EQ(Deliver(Markers({1, 4, 2.5f}), 2, 3, 1), 1u);
  EXPECT_EQ(Queued(), (std::vector<uint32_t>{102}));
}

TEST_F(SoundMarkerDeliveryTest, RefusalsAndMissingSubscribers) {
  g_sound_report_tables->slots[kSoundBadSpanReport] = 7;
  g_sound_report_tables->slots[kSoundNoSubscriberReport] = 7;
  const uint32_t markers = Markers({1, 2, 3});

  GuestRef<SoundRequestPair>(channel_).block_selector = kSoundNoMarkerChannel;
  EXPECT_EQ(Deliver(markers, 0, 5, 1), 0u);
  EXPECT_EQ(g_sound_report_tables->slots[kSoundBadSpanReport], 7u);  // refused before the range

  GuestRef<SoundRequestPair>(channel_).block_selector = kHandle;
  EXPECT_EQ(Deliver(markers, 3, 2, 1), 0u);  // a span that ends before it starts
  EXPECT_EQ(g_sound_report_tables->slots[kSoundBadSpanReport], 1u);
  EXPECT_EQ(Queue().count, 0u);

  // A channel nobody subscribed: every marker found is reported, the delivery still succeeds.
  GuestRef<SoundRequestPair>(channel_).block_selector = kHandle + 1;
  EXPECT_EQ(Deliver(markers, 0, 5, 1), 1u);
  EXPECT_EQ(g_sound_report_tables->slots[kSoundNoSubscriberReport], 1u);
  EXPECT_EQ(Queue().count, 0u);

  // Marker arrays from bank data that cannot be read are refused.
  GuestRef<SoundRequestPair>(channel_).block_selector = kHandle;
  GuestRef<SoundTimelineBlock>(markers).count = kSoundMarkerArrayLimit + 1;
  EXPECT_EQ(Deliver(markers, 0, 5, 1), 0u);
  GuestRef<SoundTimelineBlock>(markers) = SoundTimelineBlock{0xFFFFFFF0u, 4};
  EXPECT_EQ(Deliver(markers, 0, 5, 1), 0u);
  EXPECT_EQ(Queue().count, 0u);
}

TEST_F(SoundMarkerDeliveryTest, AMarkerWithoutPayloadQueuesAnEmptyBuffer) {
  const uint32_t markers = Markers({1});
  GuestRef<SoundMgrMarker>(uint32_t(GuestRef<SoundTimelineBlock>(markers).items)).payload = 0;
  EXPECT_EQ(Deliver(markers, 0, 2, 1), 1u);
  EXPECT_EQ(Queued(), (std::vector<uint32_t>{0}));
}

// A vector of count elements at capacity, element i owning the word i.
uint32_t Vector(uint32_t capacity, uint32_t count) {
  const uint32_t v = SoundHeapAlloc(sizeof(SoundDynArray));
  GuestRef<SoundDynArray>(v) = SoundDynArray{capacity, count, 0};
  if (capacity == 0) return v;
  const uint32_t block = SoundHeapAlloc(4 + capacity * sizeof(SoundPtrElement));
  GuestRef<be<uint32_t>>(block) = capacity;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t word = SoundHeapAlloc(4);
    GuestRef<be<uint32_t>>(word) = i;
    GuestRef<SoundPtrElement>(block + 4 + i * sizeof(SoundPtrElement)) = SoundPtrElement{word, 4};
  }
  GuestRef<SoundDynArray>(v).data = block + 4;
  return v;
}

uint32_t WordAt(uint32_t v, uint32_t i) {
  const SoundPtrElement& e = GuestRef<SoundPtrElement>(GuestRef<SoundDynArray>(v).data + i * sizeof(SoundPtrElement));
  return GuestRef<be<uint32_t>>(uint32_t(e.block));
}

TEST_F(SoundMarkerDeliveryTest, VectorsGrowByHalfOrExactly) {
  struct Case {
    uint32_t capacity, count, n;
    uint8_t exact;
    uint32_t grown;
  };
  const Case cases[] = {{0, 0, 1, 0, 1}, {4, 4, 5, 0, 6}, {6, 6, 7, 0, 9}, {4, 4, 5, 1, 5}, {1, 1, 2, 0, 2},
                        {4, 2, 3, 0, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    const uint32_t v = Vector(c.capacity, c.count);
    const uint32_t old = GuestRef<SoundDynArray>(v).data;
    ASSERT_TRUE(SoundMgrBufferVectorResize(v, c.n, c.count, c.exact));
    const SoundDynArray& a = GuestRef<SoundDynArray>(v);
    EXPECT_EQ(a.capacity, c.grown);
    EXPECT_EQ(a.count, c.count);  // the caller's to update
    EXPECT_EQ(GuestRef<be<uint32_t>>(a.data - 4), c.capacity < c.n ? c.grown : c.capacity);
    EXPECT_EQ(a.data == old, c.capacity >= c.n);
    for (uint32_t i = 0; i < c.count; ++i) EXPECT_EQ(WordAt(v, i), i);
  }
}

TEST_F(SoundMarkerDeliveryTest, AGapInsideTheVectorMovesTheTailBehindIt) {
  for (const uint32_t capacity : {4u, 8u}) {  // moved into new storage, and within the old
    SCOPED_TRACE(capacity);
    const uint32_t v = Vector(capacity, 4);
    ASSERT_TRUE(SoundMgrBufferVectorResize(v, 6, 1, 1));
    EXPECT_EQ(WordAt(v, 0), 0u);
    EXPECT_EQ(WordAt(v, 3), 1u);
    EXPECT_EQ(WordAt(v, 4), 2u);
    EXPECT_EQ(WordAt(v, 5), 3u);
  }
}

TEST_F(SoundMarkerDeliveryTest, AFailedGrowthKeepsTheVectorAndThePushStoresNothing) {
  const uint32_t v = Vector(4, 4);
  const SoundDynArray before = GuestRef<SoundDynArray>(v);
  SoundHeapSetFailureFilter([](uint32_t size) { return size == 4 + 6 * sizeof(SoundPtrElement); });
  EXPECT_FALSE(SoundMgrBufferVectorResize(v, 5, 4, 0));
  const SoundDynArray& after = GuestRef<SoundDynArray>(v);
  EXPECT_EQ(after.capacity, before.capacity);
  EXPECT_EQ(after.data, before.data);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(WordAt(v, i), i);
  EXPECT_FALSE(SoundMgrBufferVectorResize(v, 3, 3, 0));  // shrinking is refused

  // A queue that cannot grow stores nothing; the delivery reports the marker and goes on.
  g_sound_report_tables->slots[kSoundNoSubscriberReport] = 7;
  SoundHeapSetFailureFilter([](uint32_t size) { return size == 4 + 1 * sizeof(SoundPtrElement); });
  EXPECT_EQ(Deliver(Markers({1}), 0, 2, 1), 1u);
  EXPECT_EQ(Queue().count, 0u);
  EXPECT_EQ(Queue().data, 0u);
  EXPECT_EQ(g_sound_report_tables->slots[kSoundNoSubscriberReport], 1u);
}

}  // namespace
}  // namespace tarn::sound
