// The step's choice of the next entry and its code, with the time that a switch skips.
#include <gtest/gtest.h>

#include <functional>

#include "tests/game/sound/sound_sequence_fixture.h"

namespace tarn::sound::test {
namespace {

// Fixture for SoundSequenceStep: six children for the play lists, a seventh for the follow-up, and
// one player record that the tests fill by hand. The tests set state, current, pending and
// last_entry directly, then make a single step and look at the entry, the code and played_time.
class SequenceStepTest : public SequenceTest {
 protected:
  void SetUp() override {
    SequenceTest::SetUp();
    for (uint32_t i = 0; i < 6; ++i) child_[i] = Child(lengths_[i]);
    follow_ = Child(7.0f);
    player_ = Record(sizeof(SoundSequencePlayer));
    SequencePlayerInit(player_, 1, 1);
  }
  SoundSequencePlayer& Player() { return At<SoundSequencePlayer>(player_); }
  // Both the current and the pending sequence come from here and unroll the same six children, so
  // equal indices mean equal lengths. The caller frees the handle it gets.
  uint32_t Seq(int8_t mode, bool follow_up) {
    SequenceSpec plan{{{child_[0]}, {child_[1]}, {child_[2]}, {child_[3]}, {child_[4]}, {child_[5]}}};
    plan.mode = mode;
    plan.follow_up = follow_up ? follow_ : 0;
    return Handle(Sequence(plan));
  }

  // Each sum of leading lengths is different and exact in a float, so played_time can be compared
  // with EXPECT_EQ and tells how many entries were skipped: 3.5 is 1.0 + 2.5, two entries.
  const float lengths_[6] = {1.0f, 2.5f, 4.0f, 8.0f, 16.0f, 32.0f};
  uint32_t child_[6] = {};
  uint32_t follow_ = 0;
  uint32_t player_ = 0;
};

TEST_F(SequenceStepTest, EachWayOnGivesItsCodeEntryAndTime) {
  // Each value is an index into expected[] in the loop below, so the two orders must stay the
  // same. The cases cannot hold entry addresses because their sequences do not exist yet.
  enum Pick { kNone, kCurrentFirst, kCurrentSecond, kFollowUp, kPendingThird, kPendingFirst, kPendingSixth };
  struct Case {
    const char* name;
    int8_t mode;
    bool follow_up;
    bool with_pending;
    uint32_t start;  // the pending sequence's start index
    std::function<void(uint32_t current)> set;
    int32_t code;
    Pick pick;
    float played;
  };
  // Entry 5 is the last of the six, so nothing follows it on the list.
  auto last = [this](uint32_t current) { Player().last_entry = EntryAt(current, 5); };
  auto first = [this](uint32_t current) { Player().last_entry = EntryAt(current, 0); };
  auto none = [](uint32_t) {};
  // With a switch, played is the sum of the pending entries passed over. Start index 2 skips 1.0
  // and 2.5 and gives 3.5 at the third entry; a switch from the start skips nothing and gives 0.
  const Case cases[] = {
      {"nothing played yet", 0, false, false, 0, none, kSequenceStepNext, kCurrentFirst, 0.0f},
      {"the next entry", 0, false, false, 0, first, kSequenceStepNext, kCurrentSecond, 0.0f},
      {"past the last entry into the follow-up", 0, true, false, 0, last, kSequenceStepFollowUp, kFollowUp, 0.0f},
      {"past the last entry without a follow-up", 0, false, false, 0, last, kSequenceStepEnd, kNone, 0.0f},
      {"a stop word ends even with a follow-up", 0, true, false, 0,
       [this](uint32_t current) {
         // Same last entry as in the two cases above; the stop word alone turns the follow-up into
         // an end.
         Player().last_entry = EntryAt(current, 5);
         SequenceSetStopWord(current);
       },
       kSequenceStepEnd, kNone, 0.0f},
      {"a switch at start index 2", 0, false, true, 2, first, kSequenceStepSwitch, kPendingThird, 3.5f},
      {"the follow-up before a switch at an index", 0, true, true, 2, first, kSequenceStepFollowUp, kFollowUp, 0.0f},
      {"the switch at an index once the follow-up played", 0, true, true, 2,
       [this](uint32_t current) { Player().last_entry = SequenceFollowUp(current); },
       kSequenceStepSwitch, kPendingThird, 3.5f},
      {"in step at an index", 3, true, true, 2, first, kSequenceStepSwitchInStep, kPendingThird, 3.5f},
      {"in step after position 4", 3, false, true, kSoundNoSequenceStart,
       [this](uint32_t current) {
         // The current sequence stands at position 4, so the step joins the pending one at entry
         // 5. The five lengths before it, 1 + 2.5 + 4 + 8 + 16, give 31.5.
         Player().last_entry = EntryAt(current, 4);
         SequenceSetPosition(current, 4);
       },
       kSequenceStepSwitchInStep, kPendingSixth, 31.5f},
      {"the follow-up before a switch from the start", 0, true, true, kSoundNoSequenceStart, first,
       kSequenceStepFollowUp, kFollowUp, 0.0f},
      {"a switch from the start", 0, false, true, kSoundNoSequenceStart, first, kSequenceStepSwitch, kPendingFirst,
       0.0f},
  };
  for (const Case& c : cases) {
    const uint32_t current = Seq(c.mode, c.follow_up);
    const uint32_t pending = c.with_pending ? Seq(0, false) : 0;
    if (pending != 0) SequenceSetStartIndex(pending, c.start);
    // The one player serves all cases, so it is initialised again before each; the words set below
    // must come after this call.
    SequencePlayerInit(player_, 1, 1);
    Player().state = kSequenceStepNext;
    Player().current = current;
    Player().pending = pending;
    // Runs last before the step, since the setters write into the player and the current sequence
    // prepared above.
    c.set(current);
    int32_t code = 0;
    const uint32_t e = SoundSequenceStep(player_, &code);
    // Built per case, because the entries belong to the sequences just made. Without a pending
    // sequence its three slots are 0, and EntryAt is not called on handle 0.
    const uint32_t expected[] = {0, EntryAt(current, 0), EntryAt(current, 1), SequenceFollowUp(current),
                                 pending != 0 ? EntryAt(pending, 2) : 0, pending != 0 ? EntryAt(pending, 0) : 0,
                                 pending != 0 ? EntryAt(pending, 5) : 0};
    EXPECT_EQ(code, c.code) << c.name;
    EXPECT_EQ(e, expected[c.pick]) << c.name;
    EXPECT_EQ(float(Player().played_time), c.played) << c.name;
    Free(current);
    if (pending != 0) Free(pending);
  }
}

TEST_F(SequenceStepTest, ASkippedLengthWithoutAnEndMakesThePlayedTimeS1) {
  // Changed before the sequences are made. Both share the child, so the pending list has the
  // length without an end at entry 2.
  At<SoundDescription>(child_[2]).length = kSequenceTimeNoEnd;
  const uint32_t current = Seq(3, false), pending = Seq(0, false);
  SequenceSetPosition(current, 4);
  Player().state = kSequenceStepNext;
  Player().current = current;
  Player().pending = pending;
  Player().last_entry = EntryAt(current, 4);
  // A nonzero start shows that the time is replaced: the expected result is exactly
  // kSequenceTimeNoEnd, with nothing of the 2.0 left.
  Player().played_time = 2.0f;
  int32_t code = 0;
  // From position 4 the walk would aim at entry 5, as in the table above. It may pass entries 0
  // and 1 but cannot time anything beyond entry 2.
  EXPECT_EQ(SoundSequenceStep(player_, &code), EntryAt(pending, 2)) << "the walk stops at the entry without an end";
  EXPECT_EQ(code, kSequenceStepSwitchInStep);
  EXPECT_EQ(float(Player().played_time), kSequenceTimeNoEnd);
  Free(current);
  Free(pending);
}

TEST_F(SequenceStepTest, AFinishedPlayerAnswersNothingAndLeavesTheCodeAlone) {
  const uint32_t current = Seq(0, false);
  Player().current = current;
  Player().state = kSequencePlayerFinished;
  // An arbitrary value that shows any write to the code. The current sequence has entries to play,
  // so only the finished state can explain the answer 0.
  int32_t code = 77;
  EXPECT_EQ(SoundSequenceStep(player_, &code), 0u);
  EXPECT_EQ(code, 77);
  Free(current);
}

}  // namespace
}  // namespace tarn::sound::test
