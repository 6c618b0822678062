// The world-list natives, called through the VM's native-call path: the listed mark, the world's
// lists switch, and removal from the world with the events still queued for the object's set.
#include "game/natives/world_list_natives.h"

#include <gtest/gtest.h>

#include "bridge/guest_function.h"
#include "game/app/world.h"
#include "game/app/world_record.h"
#include "game/script/component_set.h"
#include "game/script/event_queue.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using Bits = objects::ObjectTypeBits;
using State = objects::ObjectStateBits;

// Drives the list natives on the fixture's current object and reads the outcome back from guest
// records. SetUp turns the world's list switch on and installs a fresh global event queue, so a
// test begins in the state where entering works and changes the switch itself when it wants a
// refusal. Enter, Leave and Outside pass no arguments, which is why the object under test has to
// be made current first. The removal tests add GiveSet, which writes to whatever current_ names at
// that moment, and then compare the set's own count with what the queue still hands out.
class WorldListNativesTest : public test::WorldNativeTest {
 protected:
  void SetUp() override {
    WorldNativeTest::SetUp();
    At<app::WorldRecord>(world_).registration_mode = 1;
    queue_ = script::EventQueueCreate();
    ASSERT_NE(queue_, 0u);
    *script::g_event_queue = queue_;
  }
  // The global queue pointer is cleared before the base teardown, so this test's queue address
  // does not carry over into the next test.
  void TearDown() override {
    *script::g_event_queue = 0;
    WorldNativeTest::TearDown();
  }
  uint32_t Outside() { return Call(TARN_GUEST_ADDRESS(NativeObjectIsOutsideWorld), {}); }
  void Enter() { Call(TARN_GUEST_ADDRESS(NativeObjectEnterWorldLists), {}); }
  void Leave() { Call(TARN_GUEST_ADDRESS(NativeObjectLeaveWorldLists), {}); }
  uint8_t Flags() { return At<objects::GameObject>(current_).flags8; }

  // A script set on the current object, with events queued for it and one for another set.
  uint32_t GiveSet(uint32_t queued) {
    At<objects::GameObject>(current_).type = At<objects::GameObject>(current_).type | Bits::kComponentSet;
    const uint32_t set = script::ComponentSetCreate(script::kStreamEntryCount);
    Extension(current_).component_set = set;
    other_ = script::ComponentSetCreate(script::kStreamEntryCount);
    // The other set's event goes in first, ahead of the events for the object's set. Dropping the
    // set's events therefore has to pass over a foreign entry and not simply empty the queue.
    EXPECT_EQ(script::EventPost(queue_, other_, 0, 7, 0), 1);
    // Event ids start at 1, so queued = 3 posts 1, 2 and 3, which stay apart from the 7 given to
    // the other set.
    for (uint32_t i = 0; i < queued; ++i) EXPECT_EQ(script::EventPost(queue_, set, 0, uint16_t(i + 1), 0), 1);
    return set;
  }
  // The word goes up with each post to the set, so three posts read 3, and it is 0 again after
  // removal.
  uint16_t Pending(uint32_t set) { return At<script::ComponentSet>(set).reset_word; }

  uint32_t queue_ = 0, other_ = 0;
};

TEST_F(WorldListNativesTest, EnteringMarksTheObjectListedAndLeavingClearsTheMark) {
  // The mark is bit 0x20: 0x41 | 0x20 = 0x61. Starting with two other bits set shows that entering
  // and leaving keep them.
  At<objects::GameObject>(current_).flags8 = 0x41;
  EXPECT_EQ(Outside(), 1u);
  Enter();
  EXPECT_EQ(Outside(), 0u);
  EXPECT_EQ(Flags(), 0x61);
  Enter();  // a second entry is not refused
  EXPECT_EQ(Flags(), 0x61);
  Leave();
  EXPECT_EQ(Outside(), 1u);
  EXPECT_EQ(Flags(), 0x41);
  Leave();  // leaving unlisted changes nothing
  EXPECT_EQ(Flags(), 0x41);
}

TEST_F(WorldListNativesTest, TheListsSwitchAndAMissingWorldOrObjectChangeNothing) {
  At<app::WorldRecord>(world_).registration_mode = 0;
  Enter();
  EXPECT_EQ(Outside(), 1u) << "the world takes no objects into its lists while its switch is off";
  At<app::WorldRecord>(world_).registration_mode = 1;
  // The object has to be listed while the switch is on, or the refused Leave below would have no
  // mark to keep.
  Enter();
  At<app::WorldRecord>(world_).registration_mode = 0;
  Leave();
  EXPECT_EQ(Outside(), 0u) << "nor out of them";

  *app::kCurrentWorld = 0;
  // The switch is still off here and the world is gone as well; the mark on the object stays, so
  // Outside goes on answering 0.
  Leave();
  EXPECT_EQ(Outside(), 0u);
  SetCurrent(0);
  Enter();
  Leave();
  EXPECT_EQ(Outside(), 0u) << "no current object reads 0";
  // Neither a world nor a current object exists at this point, so the call only has to return.
  Call(TARN_GUEST_ADDRESS(NativeObjectRemoveFromWorld), {1u});
}

TEST_F(WorldListNativesTest, RemovalDropsTheSetsQueuedEventsAndClearsTheState) {
  struct Case {
    uint32_t queued;
  };
  for (const Case c : {Case{3}, Case{0}}) {
    SCOPED_TRACE(c.queued);
    // A new object per case keeps the set and state of the first case out of the second.
    current_ = NewObject(Bits::kPlaced);
    SetCurrent(current_);
    At<objects::GameObject>(current_).state = State::kKeepActive | State::kUpdateRequest | State::kDormant;
    const uint32_t set = GiveSet(c.queued);
    ASSERT_EQ(Pending(set), c.queued);
    Call(TARN_GUEST_ADDRESS(NativeObjectRemoveFromWorld), {0x100u});  // only the low byte counts
    EXPECT_EQ(Pending(set), 0);
    EXPECT_EQ(At<objects::GameObject>(current_).state, State::kKeepActive | State::kUpdateRequest)
        << "leaving the world drops the dormant bit and keeps the others";
    // The range spans every signed 16-bit id, so kNoEvent means nothing at all is left for the
    // set, whatever its id.
    EXPECT_EQ(script::EventTake(set, -32768, 32767), script::kNoEvent);
    EXPECT_EQ(Pending(other_), 1) << "another set's event stays queued";
    EXPECT_EQ(script::EventTake(other_, 7, 7), 7);
  }
}

TEST_F(WorldListNativesTest, WithoutTheSetBitTheSetIsLeftAlone) {
  const uint32_t set = GiveSet(2);
  // Plain assignment drops the component-set bit that GiveSet added, while the extension still
  // holds the set's address. The native must go by the type word and not by the address.
  At<objects::GameObject>(current_).type = Bits::kPlaced;
  Call(TARN_GUEST_ADDRESS(NativeObjectRemoveFromWorld), {1u});
  EXPECT_EQ(Pending(set), 2) << "an object without the set bit has no set to reset";
  EXPECT_EQ(script::EventTake(set, 1, 1), 1) << "and no queued event was dropped";
}

}  // namespace
}  // namespace tarn::natives
