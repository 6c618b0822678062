// Stem fades of multi-track entries at switches in step, through the sequence entry points: the
// fades are read back from the ramp stages of the playing multi-track node's tracks.
#include <gtest/gtest.h>

#include <ostream>

#include "game/sound/voices/sound_track_mix_node.h"
#include "tests/game/sound/sound_sequence_fixture.h"

namespace tarn::sound::test {
namespace {

// Starts pairs of stem sequences for one owner, so that the second becomes the pending handle and
// triggers the stem fade of the first. The tests then move time on by pulling output, by ticking
// the players or by reporting voice requests, and compare each track's ramp with the expected one.
// The player's faded, waiting and held words show which stage a fade has reached.
constexpr uint32_t kOwner = 3;
constexpr uint32_t kMix = 0x55;
// Times are 16.16 fixed-point seconds: this is 4 seconds, and the fade-in of 0x8000 is half a
// second.
constexpr int32_t kLead = 4 * 0x10000;
constexpr int32_t kFadeIn = 0x8000;
constexpr int8_t kCurve = 2;

// A track's output ramp: where it goes, and over what time and curve while it runs (0, 0 once
// the level is set at once).
struct Ramp {
  int32_t target, duration, curve;
  bool operator==(const Ramp&) const = default;
};
// Lets gtest print the ramps of a failed comparison in readable form.
std::ostream& operator<<(std::ostream& o, const Ramp& r) {
  return o << "{" << r.target << ", " << r.duration << ", " << r.curve << "}";
}
// Level 0 is full and -0x10000 is out, so an untouched track and one set back at once look the
// same.
constexpr Ramp kFull{0, 0, 0};
constexpr Ramp kOut{-0x10000, kLead, kCurve};
constexpr Ramp kIn{0, kFadeIn, kCurve};

class SequenceStemsTest : public SequenceTest {
 protected:
  // A mode-3 sequence of two multi-track entries with the stem settings.
  uint32_t StemSequence(uint32_t immediate, uint32_t mask, uint16_t tracks = 4, float length = 7.0f,
                        uint32_t type = kSoundDescTypeMultiTrack) {
    const uint32_t e0 = type == kSoundDescTypeMultiTrack ? MultiTrack(length, tracks, kMix) : Child(length, type);
    // The second entry is read from a data file: the voice queues it beside its memory source.
    const uint32_t e1 = type == kSoundDescTypeMultiTrack ? MultiTrack(length, tracks, kMix, true) : Child(length, type);
    SequenceSpec plan{{{e0}, {e1}}};
    plan.mode = kSequenceSwitchInStepMode;
    const uint32_t d = Sequence(plan);
    SoundSequenceDescription& s = At<SoundSequenceDescription>(d);
    // Written after Sequence has built the description, because SequenceSpec has no stem fields.
    s.stem_immediate = immediate;
    s.stem_mask = mask;
    s.curve = kCurve;
    s.lead = kLead;
    s.fade_in = kFadeIn;
    return d;
  }
  uint32_t Play(uint32_t d) { return SoundSequencePlay(d, Params(), kOwner, 1, 0, 0, 0); }
  // Reads the list head without a check, so it needs a listed player.
  uint32_t Player() { return At<SoundListNode>(At<SoundList>(SoundSequencePlayerList()).head).payload; }
  SoundSequencePlayer& P() { return At<SoundSequencePlayer>(Player()); }
  uint32_t Voice() { return PlayRecord(P().play_record).voice; }
  // The output ramp of every track of the playing node.
  std::vector<Ramp> Ramps() {
    // The node's connections are an array of big-endian guest addresses, 4 bytes per track, each
    // leading to that track's output stage.
    const SoundMultiTrackMixNode& n = At<SoundMultiTrackMixNode>(Voice());
    std::vector<Ramp> out;
    for (uint32_t i = 0; i < n.track_count; ++i) {
      const SoundOutOutputStage& s = At<SoundOutOutputStage>(At<be<uint32_t>>(n.connections + 4 * i));
      // A stage that is not ramping reports 0 for duration and curve, so values left from an
      // earlier ramp cannot upset a comparison.
      out.push_back(s.ramp_running != 0 ? Ramp{s.target_level, s.ramp_duration, s.ramp_curve}
                                        : Ramp{s.target_level, 0, 0});
    }
    return out;
  }
  const std::vector<Ramp> untouched_{kFull, kFull, kFull, kFull};
};

TEST_F(SequenceStemsTest, AnImmediateFadeTakesTheChosenStemsOutAndTheCrossingBringsAllBack) {
  Play(StemSequence(1, 0b101));
  // The second start is what sends the fade. Mask 0b101 chooses tracks 0 and 2, and the immediate
  // setting sends it although 7 seconds are left.
  Play(StemSequence(1, 0b101));
  EXPECT_EQ(Ramps(), (std::vector<Ramp>{kOut, kFull, kOut, kFull})) << "the lead time is the duration whatever the time left";
  EXPECT_EQ(P().stems_faded, 1u);
  SoundSequenceVoiceNeedsNext(Player());
  SoundSequenceVoiceSwitched(Player());
  EXPECT_EQ(Ramps(), (std::vector<Ramp>{kIn, kFull, kIn, kFull})) << "chosen stems fade in, the others are set";
  EXPECT_EQ(P().stems_faded, 0u);
}

TEST_F(SequenceStemsTest, AWaitingFadeIsSentByTheTickThatFindsTheLeadTimeReached) {
  Play(StemSequence(0, 0b101));
  Play(StemSequence(0, 0b101));
  EXPECT_EQ(Ramps(), untouched_) << "seven seconds left, four of lead";
  EXPECT_EQ(P().stem_fade_waiting, 1u);
  SoundSequencePlayersTick();
  EXPECT_EQ(Ramps(), untouched_);
  // Leaves 7 - 3.5 = 3.5 seconds, which is under the 4 of lead, but the ramps change only at the
  // next tick.
  PlayFor(Voice(), 3.5f);
  SoundSequencePlayersTick();
  const std::vector<Ramp> ramps = Ramps();
  ASSERT_EQ(ramps.size(), 4u);
  for (uint32_t track : {0u, 2u}) {
    EXPECT_EQ(ramps[track].target, -0x10000) << track;
    // The fade is shortened to end with the entry: 3.5 * 0x10000 = 229376, with about 0.05 seconds
    // of tolerance.
    EXPECT_NEAR(ramps[track].duration, 3.5 * 0x10000, 0x10000 / 20) << track << ": the time left is the duration";
    EXPECT_EQ(ramps[track].curve, kCurve) << track;
  }
  EXPECT_EQ(ramps[1], kFull);
  EXPECT_EQ(ramps[3], kFull);
  EXPECT_EQ(P().stem_fade_waiting, 0u);
  EXPECT_EQ(P().stems_faded, 1u);
}

TEST_F(SequenceStemsTest, ATimeSentinelLeavesNothingAndTheFadeWaitsForTheNextQueuedEntry) {
  Play(StemSequence(0, 0b1));
  // Asks for more than the 7 seconds there are; PlayFor returns early when the node reports its
  // end.
  PlayFor(Voice(), 8.0f);
  ASSERT_EQ(SoundPlayRecordTime(P().play_record), kSequenceTimeEnded) << "the voice played to its end";
  Play(StemSequence(0, 0b1));
  EXPECT_EQ(Ramps(), untouched_) << "an entry is queued on the voice: the fade is held";
  EXPECT_EQ(P().stem_fade_held, 1u);
  SoundSequencePlayersTick();
  EXPECT_EQ(Ramps(), untouched_);
  // Asking for the next entry lifts the hold. The following tick finds the ended sentinel instead
  // of a time, so the fade goes out with duration 0.
  SoundSequenceVoiceNeedsNext(Player());
  SoundSequencePlayersTick();
  EXPECT_EQ(Ramps(), (std::vector<Ramp>{{-0x10000, 0, 0}, kFull, kFull, kFull})) << "nothing left: out at once";
}

TEST_F(SequenceStemsTest, EntriesWithoutStemsSendNothing) {
  struct Case {
    const char* name;
    uint32_t type;
    uint16_t tracks;
    float length;  // below the lead time: a tick ends a wait at once
    uint32_t faded_after_crossing;
  };
  // A multi-track sound without tracks gets no voice, so nothing crosses.
  const Case cases[] = {{"single-stream entries", kSoundDescTypeStream, 4, 3.0f, 1},
                        {"no tracks", kSoundDescTypeMultiTrack, 0, 3.0f, 1}};
  for (const Case& c : cases) {
    const uint32_t a = Play(StemSequence(1, 0xFFFFFFFF, c.tracks, c.length, c.type));
    const uint32_t b = Play(StemSequence(1, 0xFFFFFFFF, c.tracks, c.length, c.type));
    EXPECT_EQ(P().stems_faded, 0u) << c.name;
    // Both words are set by hand, since the starts sent no fade: the tick must clear the wait, and
    // the crossing must leave stems_faded at 1 because there are no stems to bring back.
    P().stems_faded = 1;
    P().stem_fade_waiting = 1;
    SoundSequencePlayersTick();
    EXPECT_EQ(P().stem_fade_waiting, 0u) << c.name << ": a tick still ends the wait";
    // Entries without tracks get no voice, so there may be no record to pull output from.
    if (SoundPlayRecordAt(P().play_record) != nullptr) HearSome(P().play_record);
    SoundSequenceVoiceNeedsNext(Player());
    SoundSequenceVoiceSwitched(Player());
    EXPECT_EQ(P().stems_faded, c.faded_after_crossing) << c.name;
    // Both handles are stopped so that the next case starts with a player of its own.
    SoundSequencePlayStop(a);
    SoundSequencePlayStop(b);
  }
}

TEST_F(SequenceStemsTest, ABroadcastReachesOnlyTheTracksOfLiveOutputsWithItsMixTable) {
  const uint32_t h = Play(StemSequence(0, 0));
  SoundStemBroadcast(-0x10000, kLead, kCurve, 1, kMix + 1);
  // Tracks count from 0, so 4 is one past the last of this node's four.
  SoundStemBroadcast(-0x10000, kLead, kCurve, 4, kMix);
  EXPECT_EQ(Ramps(), untouched_) << "another mix table, a track the node does not have";
  SoundStemBroadcast(-0x10000, kLead, kCurve, 1, kMix);
  EXPECT_EQ(Ramps(), (std::vector<Ramp>{kFull, kOut, kFull, kFull}));
  ASSERT_TRUE(SoundLockB());
  // A duration of 0 sets the level at once, which puts track 1 back to full with no ramp running.
  SoundStemBroadcast(0, 0, kCurve, 1, kMix);
  SoundUnlockB();
  EXPECT_EQ(Ramps(), untouched_) << "lock B is recursive: a holder can broadcast";
  SoundSequencePlayStop(h);
}

}  // namespace
}  // namespace tarn::sound::test
