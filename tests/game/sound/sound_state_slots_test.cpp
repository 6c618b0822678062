// State slots and global state requests: the slots' reference counts (the default record never
// counted, a re-assigned record never ended), the broadcast's mode and value rules over slots 0 to
// 3, and global state requests that wait for the frame step.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "game/core/heap.h"
#include "game/objects/sound_records.h"
#include "game/sound/sound_frame_process.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_state_slots.h"
#include "tests/support/heap_fixture.h"
#include "tests/support/sound_engine_objects.h"

namespace tarn::sound {
namespace {

using objects::SoundLevelSet;
using Sent = test::SoundChannelObjects::Sent;

// The manager is zeroed for each test and published through the global pointer; the slot and
// request functions work on its fields, which the tests then read back through M().
class SoundStateSlotsTest : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    SoundLockStaticInit();
    manager_ = core::NewLockedZeroed(sizeof(SoundManager));
    ASSERT_NE(manager_, 0u);
    *g_sound_manager = manager_;
    M().enabled = 1;
    M().started = 1;
    // Minus one stands for no state. The zeroed allocation would otherwise leave both fields
    // reading as state 0.
    M().current_state = -1;
    M().requested_state = -1;
  }
  void TearDown() override {
    // The channels were started on this manager, so they stop before the global pointer and the
    // heap beneath it go away.
    channels_.Stop();
    *g_sound_manager = 0;
    GameHeapTest::TearDown();
  }
  SoundManager& M() { return At<SoundManager>(manager_); }
  SoundLevelSet& S(uint32_t set) { return At<SoundLevelSet>(set); }
  // A set of one reference (its holder's), its two state bytes set.
  uint32_t NewSet(uint8_t layer) {
    const uint32_t set = core::NewLockedZeroed(sizeof(SoundLevelSet));
    // This reference is never given up, so a slot letting go brings the count back to 1, not 0,
    // and the test can still read the set.
    S(set).count = 1;
    S(set).layer = layer;
    // Both bytes start non-zero so that a later 0 proves they were cleared.
    S(set).active = 1;
    S(set).suspended = 1;
    return set;
  }

  uint32_t manager_ = 0;
  test::SoundChannelObjects channels_;
};

TEST_F(SoundStateSlotsTest, SlotsCountTheirRecordsButNeverTheDefaultOne) {
  const uint32_t a = NewSet(1);
  SoundStateSlotAssign(0, 1, a);
  EXPECT_EQ(M().layers[1], a);
  EXPECT_EQ(S(a).count, 2);
  // The count goes 2, 1, 2 here. An unchanged count alone could also mean an early return, so the
  // cleared bytes below are what prove that the record left the slot.
  SoundStateSlotAssign(0, 1, a);
  EXPECT_EQ(S(a).count, 2) << "re-assigned: released and taken back";
  EXPECT_EQ(S(a).active, 0) << "its bytes were cleared as it left";
  EXPECT_EQ(S(a).suspended, 0);
  SoundStateSlotAssign(0, 1, 0);
  EXPECT_EQ(M().layers[1], 0u);
  EXPECT_EQ(S(a).count, 1);

  const uint32_t fallback = NewSet(2);
  M().default_set = fallback;
  SoundStateSlotAssign(0, 2, fallback);
  EXPECT_EQ(S(fallback).count, 1) << "not counted";
  // Raised again so that the check after the next assignment can be credited to the fallback
  // leaving slot 2.
  S(fallback).active = 1;
  SoundStateSlotAssign(0, 2, a);
  EXPECT_EQ(S(fallback).count, 1) << "not released";
  EXPECT_EQ(S(fallback).active, 0) << "but its bytes were cleared";
  EXPECT_EQ(M().layers[2], a);

  // kSoundLayerCount is one past the last valid index. The 2 expected below is the holder's
  // reference plus the one slot 2 has just taken.
  SoundStateSlotAssign(0, kSoundLayerCount, a);
  EXPECT_EQ(S(a).count, 2) << "a slot past the array is refused";
}

TEST_F(SoundStateSlotsTest, ABroadcastSendsItsModeAndValueOrMode0AndTheEpsilonToSlots0To3) {
  M().channel_count = 19;
  channels_.Start(manager_, 19);
  const uint32_t set = NewSet(2);
  for (auto& level : S(set).levels) level = 1.0f;
  // Channel 18 is the one level that is not 1.0, and the expected list holds it alone: the 1.0
  // entries send nothing.
  S(set).levels[18] = -2.0f;
  S(set).suspended = 0;  // a suspended set reads the game clock, which there is none of here
  M().layers[2] = set;
  struct Case {
    const char* name;
    uint8_t mode;
    float value;
    uint32_t sent_mode;
    float sent_value;
  } cases[] = {
      {"kept", 1, 0.5f, 1, 0.5f},
      {"a mode above 1", 2, 0.5f, 0, kSoundStateEpsilon},
      {"a negative value", 1, -1.0f, 0, kSoundStateEpsilon},
      {"a negative mode byte is kept", 0xFF, 0.5f, 0xFF, 0.5f},
  };
  // A mode of 2 or a value of -1.0 replaces both arguments, not just the bad one. 0xFF passes the
  // test for above 1 because the byte compares as -1, yet it is sent on as 255.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The result is dropped on purpose: reading takes out what earlier broadcasts sent, so the
    // comparison below sees this one alone.
    channels_.Levels();
    M().top_layer = 0;
    M().master_target = 0.0f;
    M().master_rate = 0.0f;
    SoundStateSlotsBroadcast(manager_, c.mode, c.value);
    EXPECT_EQ(channels_.Levels(), (std::vector<Sent>{{18, int32_t(c.sent_mode), -2.0f}}));
    // Channel 18's level is the master level: it ramps there over the sent value.
    EXPECT_EQ(float(M().master_target), -2.0f);
    // With a master level of 0 and a sent value of 0.5 the rate is -2.0 / 0.5 = -4.0, provided the
    // floor is below 0.5. The floor bounds the divisor when the epsilon is sent.
    EXPECT_EQ(float(M().master_rate), (-2.0f - float(M().master_level)) / std::max(c.sent_value, kSoundRampMinTime));
  }
  M().layers[2] = 0;
  // The same set moves to slot 4, so the slot number is the one thing that can explain the
  // silence.
  M().layers[4] = set;
  channels_.Levels();
  SoundStateSlotsBroadcast(manager_, 1, 0.5f);
  EXPECT_TRUE(channels_.Levels().empty()) << "slot 4 is not visited";
}

TEST_F(SoundStateSlotsTest, GlobalStateRequestsKeepTheLatestNewStateOfAStartedManager) {
  M().current_state = 3;
  SoundGlobalStateRequest(manager_, 3);
  EXPECT_EQ(M().requested_state, -1) << "the current state is not requested again";
  SoundGlobalStateRequest(manager_, 5);
  // There is one pending word and no queue, so 7 overwrites 5.
  SoundGlobalStateRequest(manager_, 7);
  EXPECT_EQ(M().requested_state, 7);
  // One flag is lowered at a time. Had either request for 9 been accepted, the single check at the
  // end would read 9.
  M().started = 0;
  SoundGlobalStateRequest(manager_, 9);
  M().started = 1;
  M().enabled = 0;
  SoundGlobalStateRequest(manager_, 9);
  EXPECT_EQ(M().requested_state, 7) << "dropped while not started or not enabled";
}

}  // namespace
}  // namespace tarn::sound
