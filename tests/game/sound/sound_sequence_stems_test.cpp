// Stem fades of multi-track entries at switches in step, through the sequence entry points.
#include <gtest/gtest.h>

#include "tests/game/sound/sound_sequence_fixture.h"

namespace tarn::sound::test {
namespace {

constexpr uint32_t kOwner = 3;
constexpr uint32_t kMix = 0x55;
constexpr int32_t kLead = 4 * 0x10000;
constexpr int32_t kFadeIn = 0x8000;
constexpr int8_t kCurve = 2;

struct Broadcast {
  int32_t target, duration, curve;
  uint32_t track, id;
  bool operator==(const Broadcast&) const = default;
};

class SequenceStemsTest : public SequenceTest {
 protected:
  // A mode-3 sequence of two multi-track entries with the stem settings.
  uint32_t StemSequence(uint32_t immediate, uint32_t mask, uint16_t tracks = 4, float length = 7.0f,
                        uint32_t type = kSoundDescTypeMultiTrack) {
    const uint32_t e0 = type == kSoundDescTypeMultiTrack ? MultiTrack(length, tracks, kMix) : Child(length, type);
    const uint32_t e1 = type == kSoundDescTypeMultiTrack ? MultiTrack(length, tracks, kMix) : Child(length, type);
    SequenceSpec plan{{{e0}, {e1}}};
    plan.mode = kSequenceSwitchInStepMode;
    const uint32_t d = Sequence(plan);
    SoundSequenceDescription& s = At<SoundSequenceDescription>(d);
    s.stem_immediate = immediate;
    s.stem_mask = mask;
    s.curve = kCurve;
    s.lead = kLead;
    s.fade_in = kFadeIn;
    return d;
  }
  uint32_t Play(uint32_t d) { return SoundSequencePlay(d, Params(), kOwner, 1, 0, 0, 0); }
  uint32_t Player() { return At<SoundListNode>(At<SoundList>(SoundSequencePlayerList()).head).payload; }
  SoundSequencePlayer& P() { return At<SoundSequencePlayer>(Player()); }
  SoundPlayRecord& Voice() { return *SoundPlayRecordAt(P().play_record); }
  std::vector<Broadcast> Sent() {
    std::vector<Broadcast> out;
    for (size_t i = 0; i + 1 < calls_.size(); ++i) {
      if (calls_[i].routine != "SoundStemBroadcast") continue;
      const core::LeastFormCall& t = calls_[i + 1];
      out.push_back({int32_t(calls_[i].words[0]), int32_t(calls_[i].words[1]), int32_t(calls_[i].words[2]),
                     t.words[0], t.words[1]});
    }
    calls_.clear();
    return out;
  }
};

TEST_F(SequenceStemsTest, AnImmediateFadeTakesTheChosenStemsOutAndTheCrossingBringsAllBack) {
  Play(StemSequence(1, 0b101));
  Play(StemSequence(1, 0b101));
  EXPECT_EQ(Sent(), (std::vector<Broadcast>{{-0x10000, kLead, kCurve, 0, kMix}, {-0x10000, kLead, kCurve, 2, kMix}}))
      << "the lead time is the duration whatever the time left";
  EXPECT_EQ(P().stems_faded, 1u);
  SoundSequenceVoiceNeedsNext(Player());
  SoundSequenceVoiceSwitched(Player());
  EXPECT_EQ(Sent(), (std::vector<Broadcast>{{0, kFadeIn, kCurve, 0, kMix},
                                            {0, 0, kCurve, 1, kMix},
                                            {0, kFadeIn, kCurve, 2, kMix},
                                            {0, 0, kCurve, 3, kMix}}));
  EXPECT_EQ(P().stems_faded, 0u);
}

TEST_F(SequenceStemsTest, AWaitingFadeIsSentByTheTickThatFindsTheLeadTimeReached) {
  Play(StemSequence(0, 0b101));
  Voice().time = 0.0f;
  Play(StemSequence(0, 0b101));
  EXPECT_TRUE(Sent().empty()) << "seven seconds left, four of lead";
  EXPECT_EQ(P().stem_fade_waiting, 1u);
  SoundSequencePlayersTick();
  EXPECT_TRUE(Sent().empty());
  Voice().time = 3.5f;
  SoundSequencePlayersTick();
  const int32_t left = int32_t(3.5f * 0x10000);
  EXPECT_EQ(Sent(), (std::vector<Broadcast>{{-0x10000, left, kCurve, 0, kMix}, {-0x10000, left, kCurve, 2, kMix}}));
  EXPECT_EQ(P().stem_fade_waiting, 0u);
  EXPECT_EQ(P().stems_faded, 1u);
}

TEST_F(SequenceStemsTest, ATimeSentinelLeavesNothingAndTheFadeWaitsForTheNextQueuedEntry) {
  Play(StemSequence(0, 0b1));
  Voice().time = kSequenceTimeEnded;
  Play(StemSequence(0, 0b1));
  EXPECT_TRUE(Sent().empty()) << "an entry is queued on the voice: the fade is held";
  EXPECT_EQ(P().stem_fade_held, 1u);
  SoundSequencePlayersTick();
  EXPECT_TRUE(Sent().empty());
  SoundSequenceVoiceNeedsNext(Player());
  Voice().time = kSequenceTimeEnded;
  SoundSequencePlayersTick();
  EXPECT_EQ(Sent(), (std::vector<Broadcast>{{-0x10000, 0, kCurve, 0, kMix}}));
}

TEST_F(SequenceStemsTest, EntriesWithoutStemsSendNothing) {
  struct Case {
    const char* name;
    uint32_t type;
    uint16_t tracks;
    uint32_t faded_after_crossing;
  };
  const Case cases[] = {{"single-stream entries", kSoundDescTypeStream, 4, 1},
                        {"no tracks", kSoundDescTypeMultiTrack, 0, 0}};
  for (const Case& c : cases) {
    const uint32_t a = Play(StemSequence(1, 0xFFFFFFFF, c.tracks, 7.0f, c.type));
    const uint32_t b = Play(StemSequence(1, 0xFFFFFFFF, c.tracks, 7.0f, c.type));
    EXPECT_TRUE(Sent().empty()) << c.name;
    EXPECT_EQ(P().stems_faded, 0u) << c.name;
    P().stems_faded = 1;
    P().stem_fade_waiting = 1;
    Voice().time = 5.0f;
    SoundSequencePlayersTick();
    EXPECT_EQ(P().stem_fade_waiting, 0u) << c.name << ": a tick still ends the wait";
    SoundSequenceVoiceNeedsNext(Player());
    SoundSequenceVoiceSwitched(Player());
    EXPECT_TRUE(Sent().empty()) << c.name;
    EXPECT_EQ(P().stems_faded, c.faded_after_crossing) << c.name;
    SoundSequencePlayStop(a);
    SoundSequencePlayStop(b);
  }
}

}  // namespace
}  // namespace tarn::sound::test
