/*
 * Checks how hide requests travel from the world's queue to its objects. HideRequestPush and
 * WorldModeSet fill the queue, and HideRequestsApply empties it as hide_mode asks, changing the
 * object's own flag and, where it has one, its render node's. The step_hold byte links the two
 * directions: applying turns it on, and a restore shows objects only while it is on, then turns it
 * off. While it is on, WorldObjectsUpdate also leaves the activity bands alone.
 */
#include "game/app/hide_requests.h"

#include "game/app/world_range_lists.h"
#include "tests/game/app/world_bands_fixture.h"

namespace tarn::app::test {
namespace {

using Display = objects::ObjectDisplayBits;
using NodeState = render::RenderObjectFlags2;

// An empty queue takes exactly what is needed; otherwise the capacity doubles until it covers the
// need, as 3 goes through 6 to 12 for a need of 9. Where a doubling would pass 32 bits, the result
// is 0xFFFFFFFF.
TEST(HideQueueGrowth, DoublesFromTheNeedAndSaturates) {
  struct Case {
    uint32_t capacity, needed, grown;
  };
  const Case cases[] = {{0, 1, 1},   {1, 2, 2}, {2, 3, 4},  {4, 5, 8},
                        {8, 9, 16},  {0, 5, 5}, {3, 9, 12}, {0x80000000u, 0x80000001u, 0xFFFFFFFFu},
                        {0x40000000u, 0x80000001u, 0xFFFFFFFFu}};
  for (const Case& c : cases) {
    EXPECT_EQ(HideQueueGrownCapacity(c.capacity, c.needed), c.grown) << c.capacity << " for " << c.needed;
  }
}

class HideRequestsTest : public WorldBandsTest {
 protected:
  void SetUp() override {
    WorldBandsTest::SetUp();
    // The growth cases count on a queue that starts without storage.
    w().hide_requests = WordQueue{};
    movie_context_ = InstallMovieContext();
  }
  // The kind of the last node posted to the movie thread's list, 0 for none.
  uint32_t LastPostedKind() {
    // Follows the next links to the tail, since a new command is found at the end of the list.
    uint32_t last = At<core::MovieThreadContext>(movie_context_).commands;
    if (last == 0) return 0;
    while (At<core::MovieCommand>(last).next != 0) last = At<core::MovieCommand>(last).next;
    return At<core::LockedListNode>(last).kind;
  }
  uint32_t movie_context_ = 0;
  // Computed from the queue's data word each time, because a push that grows the queue can move
  // the requests.
  HideRequest& Request(uint32_t i) { return At<HideRequest>(w().hide_requests.data + i * sizeof(HideRequest)); }
};

TEST_F(HideRequestsTest, QueueGrowsAndKeepsRequestsInOrder) {
  const uint32_t expected_capacity[] = {1, 2, 4, 4, 8};
  for (uint32_t i = 0; i < 5; ++i) {
    HideRequestPush(world_, uint8_t(i), 0x1000 + i, uint8_t(i + 1));
    EXPECT_EQ(uint32_t(w().hide_requests.capacity), expected_capacity[i]);
  }
  ASSERT_EQ(uint32_t(w().hide_requests.count), 5u);
  for (uint32_t i = 0; i < 5; ++i) {
    // Kind i and flag i + 1 differ within each request, so two swapped fields would show.
    EXPECT_EQ(uint32_t(Request(i).object), 0x1000 + i);
    EXPECT_EQ(Request(i).kind, i);
    EXPECT_EQ(Request(i).flag, i + 1);
  }
}

TEST_F(HideRequestsTest, ARequestTheQueueCannotTakeIsRefused) {
  ExhaustHeap();
  HideRequestPush(world_, 0, 0x2000, 0);
  EXPECT_EQ(uint32_t(w().hide_requests.count), 0u);
  EXPECT_EQ(uint32_t(w().hide_requests.data), 0u);
  // A full queue of 0x80000000 requests needs one more, and doubling saturates at 0xFFFFFFFF
  // entries. That allocation fails, and the count must stay as it was.
  w().hide_requests.capacity = 0x80000000u;  // must grow past what the reserve takes
  w().hide_requests.count = 0x80000000u;
  HideRequestPush(world_, 0, 0x3000, 0);
  EXPECT_EQ(uint32_t(w().hide_requests.count), 0x80000000u);
}

TEST_F(HideRequestsTest, QueuedRequestsApplyInOrderAndTheHoldStarts) {
  const uint32_t node = NewBandObject(Bits::kRenderObject);
  const uint32_t parts = NewBandObject(Bits::kPartsObject);
  const uint32_t plain = NewBandObject(0);
  // Set beforehand so that the hide can be seen to clear it.
  At<objects::PartsObjectHead>(PartsOf(parts)).flag_changed = 1;
  // Kind 0 hides and kind 1 shows. The node ends hidden only if the three requests run in the
  // order they were queued.
  HideRequestPush(world_, 0, node, 0);
  HideRequestPush(world_, 1, node, 0);  // the last request wins
  HideRequestPush(world_, 0, node, 0);
  HideRequestPush(world_, 0, parts, 0);
  HideRequestPush(world_, 0, plain, 0);
  w().hide_mode = kHideModeApply;
  HideRequestsApply(world_);
  EXPECT_TRUE(Obj(node).flags11 & Display::kHiddenByRequest);
  EXPECT_TRUE(Node(node).flags2 & NodeState::kHiddenByRequest);
  EXPECT_TRUE(Obj(parts).flags11 & Display::kHiddenByRequest);
  EXPECT_EQ(At<objects::PartsObjectHead>(PartsOf(parts)).flag_changed, 0);
  // An object with neither a render node nor parts still gets the flag of its own, and nothing
  // else in the byte.
  EXPECT_EQ(Obj(plain).flags11, Display::kHiddenByRequest);
  EXPECT_EQ(w().step_hold, 1);
  EXPECT_EQ(uint32_t(w().hide_mode), kHideModeNone);
  EXPECT_EQ(uint32_t(w().hide_requests.count), 0u);
}

TEST_F(HideRequestsTest, RestoreShowsTheMaskedActiveClassOnlyWhileTheHoldIsOn) {
  // The attachable bit is the only difference between the two objects, and it is what
  // hide_type_mask selects below.
  const uint32_t shown = NewBandObject(Bits::kRenderObject | Bits::kAttachable);
  const uint32_t other = NewBandObject(Bits::kRenderObject);
  for (const uint32_t object : {shown, other}) {
    WorldInsertObject(world_, object);
    Obj(object).flags11 = Display::kHiddenByRequest;
    Node(object).flags2 = NodeState::kHiddenByRequest;
  }
  w().hide_type_mask = Bits::kAttachable;
  w().hide_mode = kHideModeRestore;
  HideRequestPush(world_, 1, other, 0);
  HideRequestsApply(world_);  // the hold is off: the queue and the mode are dropped
  EXPECT_TRUE(Obj(shown).flags11 & Display::kHiddenByRequest);
  EXPECT_TRUE(Obj(other).flags11 & Display::kHiddenByRequest);
  EXPECT_EQ(uint32_t(w().hide_requests.count), 0u);
  EXPECT_EQ(uint32_t(w().hide_mode), kHideModeNone);

  // The queue is empty now, so the restore finds its object through the type mask among the
  // inserted ones. The other object stays hidden: it is outside the mask, and the request to show
  // it went with the first call.
  w().step_hold = 1;
  w().hide_mode = kHideModeRestore;
  HideRequestsApply(world_);
  EXPECT_FALSE(Obj(shown).flags11 & Display::kHiddenByRequest);
  EXPECT_FALSE(Node(shown).flags2 & NodeState::kHiddenByRequest);
  EXPECT_TRUE(Obj(other).flags11 & Display::kHiddenByRequest);
  EXPECT_EQ(w().step_hold, 0);
}

TEST_F(HideRequestsTest, ModeSetAsksForTheSwitchAndQueuesTheHide) {
  WorldModeSet(world_, 1, 0x1000, 0x8, 7);
  EXPECT_EQ(uint32_t(w().hide_mode), kHideModeApply);
  EXPECT_EQ(LastPostedKind(), core::kMovieNodeKind2);
  EXPECT_EQ(uint32_t(w().hide_type_mask), 0x8u);
  ASSERT_EQ(uint32_t(w().hide_requests.count), 1u);
  EXPECT_EQ(Request(0).kind, kHideKindHide);
  // Already on: only the mask and the request.
  w().hide_mode = kHideModeNone;
  // With the hold on the world is already in the asked state, so no new switch is requested.
  w().step_hold = 1;
  WorldModeSet(world_, 1, 0x2000, 0x10, 7);
  EXPECT_EQ(uint32_t(w().hide_mode), kHideModeNone);
  EXPECT_EQ(uint32_t(w().hide_type_mask), 0x10u);
  EXPECT_EQ(uint32_t(w().hide_requests.count), 2u);
  // Mode 0 asks for the restore but queues nothing, so the count stays at 2.
  WorldModeSet(world_, 0, 0x3000, 0x20, 7);
  EXPECT_EQ(uint32_t(w().hide_mode), kHideModeRestore);
  EXPECT_EQ(LastPostedKind(), core::kMovieNodeKind3);
  EXPECT_EQ(uint32_t(w().hide_requests.count), 2u);
}

TEST_F(HideRequestsTest, TheActivitySideRunsNoSweepWhileTheHoldIsOn) {
  const uint32_t object = NewBandObject(0);
  BandFile(world_, BandSet::kActivity, object, 0);
  // A count of 2 belongs in band 1 while the object is filed in band 0, so the first sweep that
  // runs has to move it.
  Obj(object).count = 2;
  w().step_hold = 1;
  WorldObjectsUpdate();
  EXPECT_EQ(ObjectBandCode(object, BandSet::kActivity), 0);
  w().step_hold = 0;
  WorldObjectsUpdate();
  EXPECT_EQ(ObjectBandCode(object, BandSet::kActivity), 1);
  w().registration_mode = 1;
  WorldObjectsUpdate();
  EXPECT_EQ(ObjectBandCode(object, BandSet::kActivity), 1);
}

}  // namespace
}  // namespace tarn::app::test
