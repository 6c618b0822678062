// The wait routines 1 and 5: a span of game time and a count of polls, called as the VM calls them
// (first call 1, then 0) on a wait's scratch slot, and bound into a new VM's wait table.
#include "game/natives/wait_conditions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/game_clock.h"
#include "game/script/component_set.h"
#include "game/script/event_queue.h"
#include "game/script/script_vm.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using orvix::be;

// Polls wait routines by hand with a clock that advances 0.25 per frame and one 8-byte scratch
// slot, which the tests view as the slot type of the routine at hand. The slot keeps its contents
// between polls, so the order of Poll calls within a test matters.
class WaitConditionsTest : public test::NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    clock_ = NewZeroed(sizeof(core::GameClock));
    At<core::GameClock>(clock_).frame_delta = 0.25f;
    *core::g_game_clock = clock_;
    slot_ = NewZeroed(8);
  }
  void TearDown() override {
    *core::g_game_clock = 0;
    // The clock pointer is cleared before the base class takes down the memory it pointed to.
    NativeTest::TearDown();
  }
  // Calls through the guest address, as a table entry would be called, with the first-call flag
  // ahead of the slot address.
  uint8_t Poll(uint32_t routine, uint32_t first_call) {
    return uint8_t(bridge::GuestInvoke<uint32_t>(routine, first_call, slot_));
  }
  uint32_t clock_ = 0;
  uint32_t slot_ = 0;
};

TEST_F(WaitConditionsTest, ATimeWaitRunsOutAfterItsSpanOfFrameDeltas) {
  const uint32_t wait = TARN_GUEST_ADDRESS(WaitTimeCondition);
  At<WaitTimeSlot>(slot_).remaining = 0.6f;
  EXPECT_EQ(Poll(wait, 1), 0) << "the first call takes no time off";
  EXPECT_EQ(Poll(wait, 0), 0);  // 0.35 left
  EXPECT_EQ(Poll(wait, 0), 0);  // 0.10
  // The third deduction takes 0.10 to -0.15, and a wait is over once nothing is left.
  EXPECT_EQ(Poll(wait, 0), 1);
  struct Case {
    float span;
    uint8_t over_at_once;
  };
  // Zero, negative and NaN spans end on the first call, so a broken span cannot wait for ever. A
  // tiny positive one still has to wait for a later poll.
  for (const Case& c : {Case{0.0f, 1}, Case{-1.0f, 1}, Case{std::numeric_limits<float>::quiet_NaN(), 1},
                        Case{1.0e-6f, 0}}) {
    At<WaitTimeSlot>(slot_).remaining = c.span;
    EXPECT_EQ(Poll(wait, 1), c.over_at_once) << c.span;
  }
  // Without a game clock no time passes.
  *core::g_game_clock = 0;
  // The poll is not a first call, so the missing clock is the sole reason that remaining stays at
  // 0.5.
  At<WaitTimeSlot>(slot_).remaining = 0.5f;
  EXPECT_EQ(Poll(wait, 0), 0);
  EXPECT_EQ(float(At<WaitTimeSlot>(slot_).remaining), 0.5f);
}

TEST_F(WaitConditionsTest, AFrameCountWaitIsOverOnceItsCountWasAlreadyZero) {
  const uint32_t wait = TARN_GUEST_ADDRESS(WaitFrameCountCondition);
  // The first call counts here, unlike in the time wait: 2 goes to 1, then to 0, and the third
  // poll finds 0 and ends the wait.
  At<WaitFrameCountSlot>(slot_).remaining = 2;
  EXPECT_EQ(Poll(wait, 1), 0);
  EXPECT_EQ(Poll(wait, 0), 0);
  EXPECT_EQ(Poll(wait, 0), 1);
  At<WaitFrameCountSlot>(slot_).remaining = 0;
  EXPECT_EQ(Poll(wait, 1), 1);
}

TEST_F(WaitConditionsTest, ANewVmHasItsRoutinesInSlotsOneTwoAndFive) {
  const uint32_t vm = script::ScriptVmCreate();
  ASSERT_NE(vm, 0u);
  const script::ScriptVm& v = At<script::ScriptVm>(vm);
  EXPECT_EQ(v.wait_routines[kWaitTimeIndex], TARN_GUEST_ADDRESS(WaitTimeCondition));
  EXPECT_EQ(v.wait_routines[kWaitEventIndex], TARN_GUEST_ADDRESS(WaitEventCondition));
  EXPECT_EQ(v.wait_routines[kWaitFrameCountIndex], TARN_GUEST_ADDRESS(WaitFrameCountCondition));
  // The slots between and around the bound ones must stay empty.
  for (const uint32_t w : {0u, 3u, 4u, 6u}) EXPECT_EQ(v.wait_routines[w], 0u) << w;
}

// The event wait, through the VM's own table entry: over only while an event for the running
// object's set with an id in the slot's range is queued, and it leaves the event for the take.
TEST_F(WaitConditionsTest, AnEventWaitIsOverWhileAMatchingEventIsQueuedForTheRunningSet) {
  const uint32_t vm = script::ScriptVmCreate();
  ASSERT_NE(vm, 0u);
  *script::kGameSingleton = vm;
  const uint32_t queue = script::EventQueueCreate();
  ASSERT_NE(queue, 0u);
  *script::g_event_queue = queue;
  const uint32_t set = script::ComponentSetCreate(script::kStreamEntryCount);
  const uint32_t other = script::ComponentSetCreate(script::kStreamEntryCount);
  ASSERT_NE(set, 0u);
  ASSERT_NE(other, 0u);
  // The wait slot holds just an id range, so the set whose events count comes from the VM.
  At<script::ScriptVm>(vm).self_set = set;
  const uint32_t wait = At<script::ScriptVm>(vm).wait_routines[kWaitEventIndex];
  const auto range = [&](int16_t lo, int16_t hi) {
    // The bounds are stored as 16-bit patterns in 32-bit words without sign extension: -3 is kept
    // as 0xFFFD.
    At<WaitEventSlot>(slot_) = {uint32_t(uint16_t(lo)), uint32_t(uint16_t(hi))};
  };
  range(5, 7);
  EXPECT_EQ(Poll(wait, 1), 0) << "an empty queue";
  // Each of these two events fails one condition: id 6 is in range but for the other set, id 9 is
  // for this set but above 7.
  ASSERT_EQ(script::EventPost(queue, other, 0, 6, 0), 1);
  ASSERT_EQ(script::EventPost(queue, set, 0, 9, 0), 1);
  EXPECT_EQ(Poll(wait, 0), 0) << "another set's event, and an id past the range";
  // Id 7 equals the upper bound, so the range includes its ends.
  ASSERT_EQ(script::EventPost(queue, set, 0, 7, 0), 1);
  EXPECT_EQ(Poll(wait, 0), 1);
  EXPECT_EQ(Poll(wait, 0), 1) << "the event stays queued";
  range(-3, -1);
  ASSERT_EQ(script::EventPost(queue, set, 0, uint16_t(-2), 0), 1);
  EXPECT_EQ(Poll(wait, 0), 1) << "ids are signed";
  range(5, 7);
  // The take removes the event with id 7 and returns its id. The events with ids 6, 9 and -2 are
  // still queued, so the next poll is refused by the match and not by an empty queue.
  EXPECT_EQ(script::EventTake(set, 5, 7), 7);
  EXPECT_EQ(Poll(wait, 0), 0) << "taken: nothing left to wait for";
  *script::g_event_queue = 0;
  EXPECT_EQ(Poll(wait, 0), 0) << "no queue, no event";
  *script::kGameSingleton = 0;
}

}  // namespace
}  // namespace tarn::natives
