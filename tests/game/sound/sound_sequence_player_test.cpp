// The sequence player through the output layer's entry points: starts, switches at entry
// boundaries and in step, replaced pending handles, reaping, times, commands and restarts.
#include <gtest/gtest.h>

#include "tests/game/sound/fuzz/sound_sequence_input.h"
#include "tests/game/sound/sound_sequence_fixture.h"
#include "tests/support/fuzz_seeds.h"

namespace tarn::sound::test {
namespace {

// Builds sequences in guest memory, starts them with SoundSequencePlay and then takes the voice's
// part by hand. SoundSequenceVoiceNeedsNext makes the player queue its next entry, and
// SoundSequenceVoiceSwitched tells it that the voice has crossed to that entry, so the two are
// called in that order. The helpers look at the first listed player, which suits shareable starts
// for one owner because they join one player. Between the two calls the current handle can already
// be the new one while the primary is still the old one, and many checks are about that gap.
constexpr uint32_t kOwner = 7;

class SequencePlayerTest : public SequenceTest {
 protected:
  uint32_t PlayerCount() { return At<SoundList>(SoundSequencePlayerList()).count; }
  // Gives 0 for an empty list, so a test that expects a player checks PlayerCount or the handle
  // before going through Player().
  uint32_t FirstPlayer() {
    const uint32_t head = At<SoundList>(SoundSequencePlayerList()).head;
    return head == 0 ? 0 : uint32_t(At<SoundListNode>(head).payload);
  }
  // Looks the list head up again at each call, so it follows the list when a player is removed and
  // another takes the first place.
  SoundSequencePlayer& Player() { return At<SoundSequencePlayer>(FirstPlayer()); }
  // Hides the fixture's Record(size), which is why guest memory is asked for as
  // SequenceTest::Record in this class. The result is null when the player has no play record.
  SoundPlayRecord* Record() { return SoundPlayRecordAt(Player().play_record); }
  // With the default shareable word a second start joins the player already listed for kOwner;
  // with 0 it gets a player of its own.
  uint32_t Play(uint32_t d, uint32_t start = kSoundNoSequenceStart, uint32_t shareable = 1) {
    return SoundSequencePlay(d, Params(start), kOwner, shareable, 0, 0, 0);
  }
  // The description the player's voice plays (the last one queued on it).
  uint32_t Heard() { return Record() != nullptr ? uint32_t(Record()->description) : 0u; }
  float TimeOf(uint32_t handle) { return At<SoundSequence>(handle).time; }
  // The command calls take the address of a big-endian word in guest memory, not the word itself.
  uint32_t Command(uint32_t word) {
    const uint32_t arg = SequenceTest::Record(4);
    At<be<uint32_t>>(arg) = word;
    return arg;
  }
};

TEST_F(SequencePlayerTest, AStartIndexBeginsAtItsEntryAndCarriesTheSkippedTime) {
  struct Case {
    const char* name;
    float second;
    float played;
  };
  // Starting at index 2 skips entries 0 and 1, so the carried time is 1.0 + 2.5 = 3.5. When entry
  // 1 has no end it cannot be skipped: the voice gets that entry and the carried time is the
  // sentinel instead of a sum.
  const Case cases[] = {{"lengths", 2.5f, 3.5f}, {"a length without an end", kSequenceTimeNoEnd, kSequenceTimeNoEnd}};
  for (const Case& c : cases) {
    const uint32_t a = Child(1.0f), b = Child(c.second), third = Child(4.0f), d = Child(8.0f);
    const uint32_t h = Play(Sequence({{{a}, {b}, {third}, {d}}}), 2);
    ASSERT_NE(h, 0u) << c.name;
    const uint32_t expected = c.second == kSequenceTimeNoEnd ? b : third;
    EXPECT_EQ(Heard(), expected) << c.name;
    ASSERT_NE(Record()->voice, 0u) << c.name;
    EXPECT_EQ(uint32_t(At<SoundOutVoiceBase>(Record()->voice).sound_ref), expected) << c.name << ": the node made for it";
    // The position is the index asked for in both cases, even where the voice was given entry 1.
    EXPECT_EQ(SequencePosition(h), 2u) << c.name;
    EXPECT_EQ(float(Player().played_time), c.played) << c.name;
    EXPECT_EQ(Player().state, kSequenceStepNext) << c.name;
    EXPECT_EQ(Player().primary, h) << c.name;
    EXPECT_EQ(uint32_t(At<SoundSequence>(h).started), 1u) << c.name;
    // The next case reads the first listed player again, so this one has to be gone by then.
    SoundSequencePlayStop(h);
    EXPECT_EQ(PlayerCount(), 0u) << c.name << ": a stopped player whose handles are reaped is removed";
  }
}

TEST_F(SequencePlayerTest, ASecondStartSwitchesAtTheNextBoundaryAndTheOldHandleIsReaped) {
  const uint32_t a0 = Child(1.0f), a1 = Child(1.0f), b0 = Child(2.0f), b1 = Child(2.0f);
  const uint32_t ha = Play(Sequence({{{a0}, {a1}}}));
  const uint32_t hb = Play(Sequence({{{b0}, {b1}}}));
  ASSERT_EQ(PlayerCount(), 1u) << "a shareable start for the same owner joins its player";
  EXPECT_EQ(Player().pending, hb);
  const uint32_t player = FirstPlayer();
  EXPECT_EQ(Heard(), a0);
  const uint32_t voice = Record()->voice;
  // The voice takes a second streamed request only once its first is complete, so some output is
  // pulled before the next entry is asked for.
  HearSome(Player().play_record);
  // Moves current to the pending handle and queues its first entry, but leaves primary alone until
  // the voice reports the crossing.
  SoundSequenceVoiceNeedsNext(player);
  EXPECT_EQ(Heard(), b0) << "code 3 switches to the pending handle's first entry";
  EXPECT_EQ(uint32_t(Record()->voice), voice) << "queued on the same voice";
  EXPECT_EQ(uint32_t(Record()->queued_slot), b0);
  EXPECT_EQ(Player().current, hb);
  EXPECT_EQ(Player().pending, 0u);
  EXPECT_EQ(Player().primary, ha) << "the voice still plays the old handle's entry";
  // A value set by hand that no entry length here adds up to at this point, so finding it in hb
  // below shows that the crossing moved it.
  Player().played_time = 3.5f;
  SoundSequenceVoiceSwitched(player);
  EXPECT_EQ(TimeOf(ha), kSequenceTimeEnded) << "the old handle stops once the voice crossed";
  EXPECT_EQ(Player().primary, hb);
  EXPECT_EQ(TimeOf(hb), 3.5f) << "the carried time becomes the new primary's";
  EXPECT_EQ(float(Player().played_time), kSequenceTimeZero);
  EXPECT_EQ(Player().next_requested, 0u);
  // The first update finds the handle ended, frees it and answers 0. The second answers 0 because
  // the handle is no longer owned, and the live handle still answers 1.
  EXPECT_EQ(SoundSequencePlayUpdate(ha, Params(), 0), 0) << "the stopped handle is reaped";
  EXPECT_EQ(SoundSequencePlayUpdate(ha, Params(), 0), 0) << "and no player owns it afterwards";
  EXPECT_EQ(SoundSequencePlayUpdate(hb, Params(), 0), 1);
}

TEST_F(SequencePlayerTest, InStepASwitchContinuesAtTheMatchingPosition) {
  std::vector<ItemSpec> items;
  uint32_t b[4] = {};
  for (int i = 0; i < 4; ++i) items.push_back({Child(1.0f)});
  // Only the sequence that is playing carries the in-step mode; the one that replaces it keeps
  // mode 0.
  const uint32_t ha = [&] {
    SequenceSpec plan{items};
    plan.mode = kSequenceSwitchInStepMode;
    return Play(Sequence(plan));
  }();
  // The entry queued second is of the other kind: a voice whose stream still reads its queued
  // request takes no further streamed one.
  for (uint32_t& d : b) d = Child(1.5f, kSoundDescTypeStream, 1, true);
  const uint32_t player = FirstPlayer();
  HearSome(Player().play_record);
  // One full step within the first sequence brings it to position 1, so that the later switch has
  // a position other than the start to match.
  SoundSequenceVoiceNeedsNext(player);
  SoundSequenceVoiceSwitched(player);
  ASSERT_EQ(SequencePosition(ha), 1u);
  const uint32_t hb = Play(Sequence({{{b[0]}, {b[1]}, {b[2]}, {b[3]}}}));
  HearSome(Player().play_record);
  // The old handle is at position 1, so the new one goes on at 1 + 1 = 2. Its entries 0 and 1 are
  // passed over, which carries 2 * 1.5 = 3.0 seconds.
  SoundSequenceVoiceNeedsNext(player);
  EXPECT_EQ(Heard(), b[2]) << "the entry after position 1";
  EXPECT_EQ(SequencePosition(hb), 2u);
  EXPECT_EQ(float(Player().played_time), 3.0f) << "the two entries skipped";
  EXPECT_EQ(Player().current, hb);
}

TEST_F(SequencePlayerTest, AThirdStartReplacesThePendingHandleWhichIsReapedByACommand) {
  // The first handle plays, the second waits as pending, and the third takes the pending place,
  // which ends the second before any of it was heard.
  const uint32_t ha = Play(Sequence({{{Child(1.0f)}}}));
  const uint32_t hb = Play(Sequence({{{Child(1.0f)}}}));
  const uint32_t hc = Play(Sequence({{{Child(1.0f)}}}));
  EXPECT_EQ(Player().pending, hc);
  EXPECT_EQ(TimeOf(hb), kSequenceTimeEnded);
  // The ended handle is still owned until a call names it. This command frees it and is not passed
  // on, hence the 0, while the same call for the playing handle gives 1.
  EXPECT_EQ(SoundSequencePlayCommand(hb, Command(0xFFFFFFFF)), 0) << "reaped without a command";
  EXPECT_EQ(SequencePlayerOwns(FirstPlayer(), hb), 0u);
  EXPECT_EQ(SoundSequencePlayCommand(ha, Command(5)), 1);
  EXPECT_EQ(SoundPlayRecordCommand(kSoundNoPlayRecord, Command(5)), 0) << "no record, no command";
  EXPECT_EQ(SequencePlayerSequenceCommand(FirstPlayer(), 0, Command(5)), 0) << "a null handle";
}

TEST_F(SequencePlayerTest, ThePrimaryHandlesTimeAddsWhatItsVoiceHasPlayed) {
  // Eight seconds of silence outlast the five seconds pulled below, so the voice does not end
  // during the test.
  const uint32_t ha = Play(Sequence({{{Child(8.0f, kSoundDescTypeSilence)}}}));
  const uint32_t hb = Play(Sequence({{{Child(1.0f)}}}));
  // Base times set by hand make the two parts visible: the primary answers its own time plus the
  // voice's, the pending one only its own.
  SequenceSetTime(ha, 20.0f);
  SequenceSetTime(hb, 1.25f);
  EXPECT_NEAR(SoundSequencePlayTime(ha), 20.0f, 1e-3f) << "nothing played yet";
  struct Case {
    float play, expected;
  };
  // The pulls add up on one voice: 20 + 2 = 22, then 3 more seconds give 25.
  for (const Case& c : {Case{2.0f, 22.0f}, Case{3.0f, 25.0f}}) {
    PlayFor(Record()->voice, c.play);
    EXPECT_NEAR(SoundSequencePlayTime(ha), c.expected, 1e-3f) << c.play;
  }
  EXPECT_EQ(SoundSequencePlayTime(hb), 1.25f) << "a handle that is not primary answers its own time";
}

TEST_F(SequencePlayerTest, WithoutAPlayRecordCommandsAndTimesAskNoVoice) {
  const uint32_t ha = Play(Sequence({{{Child(8.0f)}}}));
  // Clearing the active word makes the next update of this record fail. As the handle is the
  // player's only one, the player goes with it.
  Record()->active = 0;
  EXPECT_EQ(SoundSequencePlayUpdate(ha, Params(), 0), 0) << "the failed update drops the record and the handle";
  EXPECT_EQ(PlayerCount(), 0u);
  const uint32_t hb = Play(Sequence({{{Child(8.0f)}}}));
  ASSERT_NE(hb, 0u);
  const uint32_t p = FirstPlayer();
  // The record is released while the player still holds its number. Overwriting the number first
  // would leave the record in use, and TearDown counts records.
  SoundPlayRecordRelease(Player().play_record);
  Player().play_record = kSoundNoPlayRecord;
  EXPECT_EQ(SequencePlayerCommand(p, Command(5)), 0);
  // With no voice to ask, the time is the no-end sentinel and not the handle's own time.
  EXPECT_EQ(SoundSequencePlayTime(hb), kSequenceTimeNoEnd);
}

TEST_F(SequencePlayerTest, AFinishedPlayerStartedAgainPlaysTheWholeNewSequence) {
  const uint32_t only = Child(1.0f), b0 = Child(1.0f), b1 = Child(1.0f, kSoundDescTypeStream, 1, true);
  const uint32_t ha = Play(Sequence({{{only}}}));
  const uint32_t player = FirstPlayer();
  EXPECT_EQ(Heard(), only);
  // There is no second entry to queue, so the player is finished before the voice has crossed or
  // ended.
  SoundSequenceVoiceNeedsNext(player);
  EXPECT_EQ(Player().state, kSequencePlayerFinished) << "nothing follows the only entry";
  SoundSequenceVoiceSwitched(player);
  EXPECT_EQ(TimeOf(ha), kSequenceTimeEnded);
  HearSome(Player().play_record);
  // The player is still listed after its sequence ended, so a shareable start reuses it and has to
  // bring it out of the finished state.
  const uint32_t hb = Play(Sequence({{{b0}, {b1}}}));
  ASSERT_EQ(FirstPlayer(), player) << "the start joins the finished player";
  EXPECT_EQ(Player().state, kSequenceStepNext);
  EXPECT_EQ(Heard(), b0);
  HearSome(Player().play_record);
  // A player still marked finished would queue nothing here; b1 being heard shows that the restart
  // covers the whole sequence, not just its first entry.
  SoundSequenceVoiceNeedsNext(player);
  EXPECT_EQ(Heard(), b1);
  EXPECT_EQ(Player().state, kSequenceStepNext) << "the second entry is queued, the player goes on";
  EXPECT_EQ(Player().current, hb);
}

TEST_F(SequencePlayerTest, ARetiredPrimaryWhoseVoiceFailsIsFreedOnce) {
  const uint32_t ha = Play(Sequence({{{Child(1.0f)}, {Child(1.0f)}}}));
  const uint32_t hb = Play(Sequence({{{Child(1.0f)}}}));
  const uint32_t player = FirstPlayer();
  HearSome(Player().play_record);
  // After this the old handle is both the primary and on the retired list, since the voice has not
  // crossed yet.
  SoundSequenceVoiceNeedsNext(player);
  ASSERT_EQ(Player().primary, ha);
  ASSERT_EQ(SequencePlayerOwns(player, ha), 1u);
  // The failing update has to take the handle out of both places yet free it once, so primary, the
  // retired count and ownership are all checked afterwards.
  Record()->active = 0;
  EXPECT_EQ(SoundSequencePlayUpdate(ha, Params(), 0), 0);
  EXPECT_EQ(SequencePlayerOwns(player, ha), 0u);
  EXPECT_EQ(Player().primary, 0u);
  EXPECT_EQ(Player().play_record, kSoundNoPlayRecord);
  EXPECT_EQ(Player().retired.count, 0u);
  SoundSequencePlayStop(hb);
  EXPECT_EQ(PlayerCount(), 0u);
}

TEST_F(SequencePlayerTest, TheVoiceRefusingTheNextEntryFinishesThePlayer) {
  const uint32_t gone = Child(1.0f);
  const uint32_t ha = Play(Sequence({{{Child(1.0f)}, {gone}}}));
  // Child keeps its ready word in the payload, so 0 makes the entry unplayable although the start
  // accepted it.
  At<SoundDescription>(gone).h.payload = 0;  // its data went away after the start
  SoundSequenceVoiceNeedsNext(FirstPlayer());
  EXPECT_EQ(Player().state, kSequencePlayerFinished);
  EXPECT_EQ(Player().current, 0u);
  EXPECT_EQ(SequencePlayerOwns(FirstPlayer(), ha), 1u) << "retired";
}

TEST_F(SequencePlayerTest, VoiceRequestsNameAListedPlayerAndPausesReachItsVoice) {
  const uint32_t a0 = Child(1.0f), a1 = Child(1.0f);
  const uint32_t h = Play(Sequence({{{a0}, {a1}}}));
  // Set up like a real player but never put on the list, so it can only be told apart by looking
  // through the list, not by its contents.
  const uint32_t stray = SequenceTest::Record(sizeof(SoundSequencePlayer));
  SequencePlayerInit(stray, kOwner, 1);
  for (uint32_t word : {0u, stray, h}) {
    SoundSequenceVoiceNeedsNext(word);
    SoundSequenceVoiceSwitched(word);
  }
  EXPECT_EQ(Heard(), a0) << "words that name no listed player are ignored";
  SoundSequencePlayPause(h);
  EXPECT_EQ(uint32_t(Record()->paused), 1u);
  SoundSequencePlayResume(h);
  EXPECT_EQ(uint32_t(Record()->paused), 0u);
  SoundSequencePlayPause(0x1234);
  EXPECT_EQ(uint32_t(Record()->paused), 0u) << "a word that is no handle pauses nothing";
}

TEST_F(SequencePlayerTest, StartsThatCannotPlayGiveNoHandle) {
  EXPECT_EQ(Play(Sequence({{{Child(1.0f, kSoundDescTypeStream, 0)}}})), 0u) << "nothing ready";
  EXPECT_EQ(PlayerCount(), 0u);
  // Blocks asked for: the handle, its entry and node, the player, the player's list node.
  for (uint32_t refused : {1u, 4u, 5u}) {
    uint32_t asked = 0;
    // Refuses exactly one request, the one whose number equals refused. With 5, the four blocks
    // already given must all be returned for the byte count to be 0.
    SoundHeapSetFailureFilter([&](uint32_t) { return ++asked == refused; });
    EXPECT_EQ(Play(Sequence({{{Child(1.0f)}}})), 0u) << refused;
    // The filter holds a reference to asked, so it is taken out before that counter goes out of
    // scope.
    SoundHeapSetFailureFilter({});
    EXPECT_EQ(PlayerCount(), 0u) << refused;
    EXPECT_EQ(uint32_t(*g_sound_heap_bytes), 0u) << refused << ": nothing is left behind";
  }
  const uint32_t h = Play(Sequence({{{Child(1.0f)}}}), kSoundNoSequenceStart, 0);
  const uint32_t other = Play(Sequence({{{Child(1.0f)}}}), kSoundNoSequenceStart, 0);
  EXPECT_EQ(PlayerCount(), 2u) << "starts that do not share get players of their own";
  SoundSequencePlayStop(h);
  SoundSequencePlayStop(other);
  EXPECT_EQ(PlayerCount(), 0u);
}

}  // namespace
}  // namespace tarn::sound::test

namespace tarn::sound::test {
namespace {

// The fuzz target's seeds, whole and cut short, and random descriptions with random scripts.
TEST(SoundSequenceSeedsTest, FuzzSeedsAndRandomScriptsLeaveNothingBehind) {
  const size_t seeds =
      tarn::test::ReplaySeedsAndTheirCuts("sound_sequence_fuzz", 32, 5, [](const uint8_t* data, size_t size) {
        EXPECT_EQ(tarn::test::SoundSequenceInputRun(data, size), "") << size << " bytes";
      });
  // Keeps the test from passing when the seeds are not found and nothing was replayed.
  EXPECT_GE(seeds, 4u);
  // A fixed start value gives the same inputs on every run, so a round number is enough to repeat
  // a failure.
  uint32_t random = 178;
  for (int round = 0; round < 200; ++round) {
    // Sizes run from 48 to 197 bytes; from round 150 on they start again at 48 with other
    // contents.
    std::vector<uint8_t> input(48 + round % 150);
    for (uint8_t& b : input) {
      random = random * 1664525u + 1013904223u;
      // The top byte is used because the low bits of a generator that wraps at 32 bits repeat
      // after short periods.
      b = uint8_t(random >> 24);
    }
    ASSERT_EQ(tarn::test::SoundSequenceInputRun(input.data(), input.size()), "") << "round " << round;
  }
}

}  // namespace
}  // namespace tarn::sound::test
