// The sequence cursor over a fixture sequence (base index 10): a part followed by a last one, a
// part of length 0 that names itself, a part that plays again from its start, a cycle of two parts
// that run out at once, an empty slot and a part of length 1. Each part is a clip of one entry
// whose segment has the part's length in frames, played through the clip seek and advance.
#include "game/objects/sequence_cursor.h"

#include <gtest/gtest.h>

#include "game/characters/character_eval_record.h"
#include "game/characters/clip_playback_state.h"
#include "game/characters/playback/anim_segment.h"
#include "tests/game/objects/anim_test_support.h"

namespace tarn::objects {
namespace {

using orvix::be;

constexpr uint32_t kContext = 0;  // nothing collected
constexpr uint16_t kBase = 10;
constexpr uint16_t kFirst = 10, kLast = 11, kSelfZero = 12, kReplays = 13, kCycle = 14, kEmpty = 16, kShort = 17;
constexpr uint32_t kParts = 8;
constexpr uint8_t kNone = kAnimNoNextPart;

class SequenceCursorTest : public test::AnimTest {
 protected:
  void SetUp() override {
    AnimTest::SetUp();
    owner_ = Zeroed(sizeof(characters::CharacterEvalRecord));
    parts_ = {Clip(5, 1), Clip(3, kNone), Clip(0, 2), Clip(3, 3), Clip(4, 5), NewPart(4, 4, {}), 0, Clip(1, kNone)};
    // The cycle: 14 has length 0 at 15, 15 has no entries and names 14.
    At<AnimSequencePart>(parts_[4]).length = 0;
    seq_ = NewSequence(kBase, parts_);
    cursor_ = Zeroed(sizeof(SequenceCursor));
    time_ = Zeroed(4);
  }
  // A part of length frames: one entry, played once, whose segment has that many frames.
  uint32_t Clip(uint16_t length, uint8_t next) {
    const uint32_t segment = Zeroed(characters::AnimSegmentSize(0));
    At<characters::AnimSegment>(segment).frame_count = length;
    const uint32_t part = NewPart(length, next, {segment});
    AnimPartEntry& e = At<AnimPartEntry>(AnimPartEntryAt(part, 0));
    e.repeat = 1;
    e.next_step = kAnimStepChainEnd;
    return part;
  }
  SequenceCursor& C() { return At<SequenceCursor>(cursor_); }
  // Where the current part's clip stands, in frames.
  float ClipTime() {
    const uint32_t leaf = C().part_state.leaf_playback;
    EXPECT_NE(leaf, 0u);
    return leaf != 0 ? float(At<characters::AnimLeafPlayback>(leaf).time) : -1.0f;
  }
  void Begin(uint16_t index, float t) {
    At<be<float>>(time_) = t;
    SequenceCursorBegin(seq_, owner_, cursor_, time_, 0, index, kContext, 0);
  }
  void Advance(float dt, uint32_t mode) {
    At<be<float>>(time_) = dt;
    SequenceCursorAdvance(seq_, owner_, cursor_, time_, mode, kContext);
  }
  void Put(uint16_t current, uint16_t next, float position) {
    C().current = current;
    C().next = next;
    C().position = position;
  }
  uint8_t State() { return C().state & SequenceCursorState::kMask; }
  uint32_t Part(uint16_t index) { return parts_[index - kBase]; }

  std::vector<uint32_t> parts_;
  uint32_t owner_ = 0, seq_ = 0, cursor_ = 0, time_ = 0;
};

TEST_F(SequenceCursorTest, PartLookupAndNextIndex) {
  EXPECT_EQ(SequencePartAt(seq_, kFirst), Part(kFirst));
  EXPECT_EQ(SequencePartAt(seq_, kShort), Part(kShort));
  for (const uint16_t outside : {uint16_t(9), kEmpty, uint16_t(kBase + kParts), uint16_t(kBase + 256)}) {
    EXPECT_EQ(SequencePartAt(seq_, outside), 0u) << outside;
  }
  EXPECT_EQ(SequenceNextIndex(seq_, Part(kFirst)), kLast);
  EXPECT_EQ(SequenceNextIndex(seq_, Part(kLast)), kNoSequencePart);
}

TEST_F(SequenceCursorTest, BeginWalksTheChainByTheTimeGiven) {
  struct Case {
    const char* name;
    uint16_t index;
    float t;
    uint8_t state;
    uint16_t current, next;
    float position;
  };
  const Case cases[] = {
      {"within the first part", kFirst, 2.0f, SequenceCursorState::kRunning, kFirst, kLast, 2.0f},
      {"on into the last part", kFirst, 5.0f, SequenceCursorState::kRunning, kLast, kNoSequencePart, 1.0f},
      {"past the last part", kFirst, 7.0f, SequenceCursorState::kEnded, kLast, kNoSequencePart, 1.0f},
      {"a part that plays again", kReplays, 5.0f, SequenceCursorState::kRunning, kReplays, kReplays, 1.0f},
      {"a self-looping part of length 0", kSelfZero, 1.0f, SequenceCursorState::kEnded, kSelfZero, kSelfZero, 1.0f},
      {"a cycle of parts that run out at once", kCycle, 1.0f, SequenceCursorState::kEnded, kCycle, kCycle + 1, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls_.clear();
    C().state = 0xF0;
    Begin(c.index, c.t);
    EXPECT_EQ(State(), c.state);
    EXPECT_EQ(C().state & 0xFC, 0xF0) << "the other bits stay";
    EXPECT_EQ(C().current, c.current);
    EXPECT_EQ(C().next, c.next);
    EXPECT_EQ(float(C().position), c.position);
    if (c.state == SequenceCursorState::kRunning) {
      EXPECT_EQ(ClipTime(), c.position) << "the clip stands there";
    }
  }
}

TEST_F(SequenceCursorTest, BeginAtAnIndexWithoutAPartEndsTheChainAndChangesNothingElse) {
  for (const uint16_t index : {uint16_t(9), kEmpty, uint16_t(kBase + kParts)}) {
    C().state = SequenceCursorState::kRunning;
    Put(0x55, 0x66, 42.0f);
    Begin(index, 1.0f);
    EXPECT_EQ(State(), SequenceCursorState::kEnded) << index;
    EXPECT_EQ(C().current, 0x55);
    EXPECT_EQ(C().next, 0x66);
    EXPECT_EQ(float(C().position), 42.0f);
  }
}

TEST_F(SequenceCursorTest, AdvanceMovesWithinAPartRestartsItAndCrossesIntoTheNext) {
  Begin(kFirst, 1.0f);
  Advance(2.0f, 0);
  EXPECT_EQ(float(C().position), 3.0f);
  EXPECT_EQ(ClipTime(), 3.0f);
  EXPECT_EQ(State(), SequenceCursorState::kRunning);

  Advance(1.0f, 1);
  EXPECT_EQ(float(C().position), 1.0f) << "restarted at one";
  EXPECT_EQ(ClipTime(), 1.0f);

  Advance(2.0f, 0);
  EXPECT_EQ(float(C().position), 3.0f);
  Advance(2.0f, 0);  // one to the first part's end, one left over for the next part
  EXPECT_EQ(C().current, kLast);
  EXPECT_EQ(C().next, kNoSequencePart);
  EXPECT_EQ(State(), SequenceCursorState::kRunning);
  EXPECT_EQ(ClipTime(), 1.0f) << "the last part entered at the time left over";
  EXPECT_EQ(float(C().position), 2.0f) << "the part's own position plus the starting time";
}

TEST_F(SequenceCursorTest, AdvancePastTheLastPartEndsTheChain) {
  Begin(kLast, 0.0f);
  Advance(5.0f, 0);
  EXPECT_EQ(State(), SequenceCursorState::kEnded);
  EXPECT_EQ(float(C().position), 7.0f);
}

TEST_F(SequenceCursorTest, AdvanceEndsAZeroLengthSelfLoopAndACurrentIndexWithoutAPart) {
  Put(kSelfZero, kSelfZero, 0.0f);
  Advance(1.0f, 0);
  EXPECT_EQ(State(), SequenceCursorState::kEnded);

  C().state = SequenceCursorState::kRunning;
  Put(kEmpty, kNoSequencePart, 0.0f);
  Advance(1.0f, 0);
  EXPECT_EQ(State(), SequenceCursorState::kEnded);
}

TEST_F(SequenceCursorTest, SeekGoesBackByARestartForwardByTheDifferenceAndElsewhereByABegin) {
  Begin(kFirst, 3.0f);
  SequenceCursorSeek(seq_, owner_, cursor_, kFirst, 0, kContext, 0.25f);  // behind 3/4
  EXPECT_EQ(float(C().position), 1.0f);
  EXPECT_EQ(ClipTime(), 1.0f);

  SequenceCursorSeek(seq_, owner_, cursor_, kFirst, 0, kContext, 0.75f);  // ahead of 1/4 by 2
  EXPECT_EQ(float(C().position), 3.0f);
  EXPECT_EQ(ClipTime(), 3.0f);

  SequenceCursorSeek(seq_, owner_, cursor_, kLast, 0, kContext, 0.5f);
  EXPECT_EQ(C().current, kLast);
  EXPECT_EQ(float(C().position), 1.0f);
  EXPECT_EQ(ClipTime(), 1.0f);
  EXPECT_EQ(State(), SequenceCursorState::kRunning);

  SequenceCursorSeek(seq_, owner_, cursor_, kEmpty, 0, kContext, 0.5f);
  EXPECT_EQ(C().current, kLast) << "no part to seek in";
  EXPECT_EQ(ClipTime(), 1.0f);
}

TEST_F(SequenceCursorTest, SeekInAPartShorterThanTwoTakesTheConstantAsItsFraction) {
  // A one-frame part spans nothing: a restart puts the position at 0, an advance leaves it.
  Put(kShort, kNoSequencePart, 0.7f);
  SequenceCursorSeek(seq_, owner_, cursor_, kShort, 0, kContext, kShortPartFraction - 0.1f);
  EXPECT_EQ(float(C().position), 0.0f) << "restarted";
  Put(kShort, kNoSequencePart, 0.7f);
  SequenceCursorSeek(seq_, owner_, cursor_, kShort, 0, kContext, kShortPartFraction + 0.1f);
  EXPECT_EQ(float(C().position), 0.7f) << "advanced by nothing";
}

}  // namespace
}  // namespace tarn::objects
