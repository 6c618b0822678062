// The play records on real nodes: the levels they start their voices at (offsets added and
// floored), heard at the node's output; what they refuse; queueing, pausing and releasing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

#include "game/sound/sound_engine_globals.h"
#include "tests/game/sound/sound_sequence_fixture.h"

namespace tarn::sound::test {
namespace {

// Listens to play records without a device: a record names its voice node, the node gives its
// output stage, and the test pulls samples from that stage itself. Sequences, children and
// parameter records come from the base fixture; each test releases the play records it started.
class SoundPlayRecordsTest : public SequenceTest {
 protected:
  // The loudest sample of the first 50 ms the record's voice delivers.
  int32_t Loudest(uint32_t record) {
    const uint32_t node = PlayRecord(record).voice;
    const uint32_t stage = bridge::GuestInvoke<uint32_t>(SoundOutSlotTarget(node, kSoundNodeSlotTrackOutput), node, 0u);
    const uint32_t rate = At<SoundOutNode>(stage).format.rate;
    // A twentieth of a second: at 48000 that is 2400 frames, and at 4 bytes per stereo 16-bit
    // frame a buffer of 9600 bytes.
    const uint32_t frames = rate / 20;
    const uint32_t out = Record(frames * 4);
    // The extra word, at +8 behind the request, receives the number of frames produced.
    const uint32_t request = Record(sizeof(SoundOutPullRequest) + 4);
    int32_t loudest = 0;
    // Waits for the first pull that delivers anything and measures only that one, even if it is
    // shorter than asked. With a sleep of 1 ms per empty pull, the wait is bounded at 2000 tries.
    for (int tries = 0; tries < 2000 && loudest == 0; ++tries) {
      At<SoundOutPullRequest>(request) = SoundOutPullRequest{frames, out};
      At<be<uint32_t>>(request + 8) = 0;
      // A negative result ends the wait with 0, the same value as silence.
      if (SoundOutCallPull(stage, request, request + 8, 0) < 0) break;
      const uint32_t got = At<be<uint32_t>>(request + 8);
      // Widened to 32 bits before abs, so a sample of -32768 becomes 32768 instead of overflowing.
      for (uint32_t i = 0; i < got * 2; ++i) loudest = std::max(loudest, std::abs(int32_t(At<be<int16_t>>(out + 2 * i))));
      if (got == 0) {
        // File requests are served from this thread; without the call a streamed voice could stay
        // empty until the tries run out.
        SoundAsyncFileService();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (got != 0) break;
    }
    return loudest;
  }
  uint32_t Levelled(int32_t level) {
    const uint32_t p = Params();
    At<SoundPlayParams>(p).level = level;
    At<SoundPlayParams>(p).pan = 64;
    At<SoundPlayParams>(p).flags = kSoundPlayDirect;  // its own values, at the listener
    return p;
  }
  // An otherwise default sequence whose level offset is what the child's voice inherits.
  uint32_t Parent(int32_t offset) {
    const uint32_t s = Sequence({{}});
    At<SoundSequenceDescription>(s).h.level = offset;
    return s;
  }
};

TEST_F(SoundPlayRecordsTest, LevelOffsetsAreAddedAndEachSumIsFlooredBeforeTheVoiceHearsIt) {
  struct Case {
    const char* name;
    // The level of the play parameters, the offset of the parent sequence and the offset of the
    // child's own description.
    int32_t level, parent, own;
    // Both bounds are inclusive and apply to absolute sample values.
    int32_t quietest, loudest;  // the bounds of the loudest sample heard
  };
  // Twice kMin + 1 is -4294967294, which wraps to 2 in 32 bits: a level just above full instead of
  // far below the floor.
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  // The last case shows where the floor applies. Without a floor in between, -0x500000 - 0x500000
  // + 0x400000 gives -0x600000, the sum that the second case expects to be all but silent.
  // Flooring the parent's sum before adding 0x400000 is what brings it to 16 or more.
  const Case cases[] = {
      {"full level", 0, 0, 0, kChildSample / 4, kChildSample},
      {"offsets that sum to the floor", 0, -0x300000, -0x300000, 0, 15},
      {"sums that would wrap to loud", kMin + 1, kMin + 1, 0, 0, 15},
      // floored at the parent's sum first, then raised: heard, if quietly
      {"a low parent sum raised by the description's offset", -0x500000, -0x500000, 0x400000, 16, kChildSample / 4},
  };
  for (const Case& c : cases) {
    const uint32_t child = Child(1.0f, kSoundDescTypeStream, 1, true);
    At<SoundDescription>(child).h.level = c.own;
    const uint32_t r = SoundPlayRecordStart(Parent(c.parent), child, 0, Levelled(c.level), 0, 0, 0x77, 0);
    ASSERT_NE(r, kSoundNoPlayRecord) << c.name;
    // The caller's value must come back from the record unchanged.
    EXPECT_EQ(uint32_t(PlayRecord(r).user), 0x77u) << c.name;
    const int32_t loudest = Loudest(r);
    EXPECT_GE(loudest, c.quietest) << c.name;
    EXPECT_LE(loudest, c.loudest) << c.name;
    SoundPlayRecordRelease(r);
  }
}

// The voice's output is made in the manager's mixing format, the one it took from its device.
TEST_F(SoundPlayRecordsTest, TheVoiceOutputsInTheManagersMixingFormat) {
  SoundEngineManager& m = At<SoundEngineManager>(SoundEngineManagerRecordAddress());
  // Two rates, so that a voice with a fixed output rate would fail one of them.
  for (const uint32_t rate : {48000u, 44100u}) {
    SCOPED_TRACE(rate);
    m.started = 1;
    m.output_format = SoundOutFormat{kSoundOutFormatPcm16, 16, 2, rate};
    const uint32_t r = SoundPlayRecordStart(0, Child(1.0f, kSoundDescTypeStream, 1, true), 0, Levelled(0), 0, 0, 0, 0);
    ASSERT_NE(r, kSoundNoPlayRecord);
    const uint32_t node = PlayRecord(r).voice;
    const uint32_t stage = bridge::GuestInvoke<uint32_t>(SoundOutSlotTarget(node, kSoundNodeSlotTrackOutput), node, 0u);
    EXPECT_EQ(uint32_t(At<SoundOutNode>(stage).format.rate), rate);
    SoundPlayRecordRelease(r);
  }
  // The manager record is reached through a fixed address and is not owned by this test, so its
  // fields are put back.
  m.started = 0;
  m.output_format = SoundOutFormat{};
}

TEST_F(SoundPlayRecordsTest, WhatCannotPlayGivesNoRecordAndAReleasedRecordAnswersNothing) {
  const uint32_t params = Levelled(0);
  EXPECT_EQ(SoundPlayRecordStart(0, Child(1.0f, kSoundDescTypeStream, 0, true), 0, params, 0, 0, 0, 0),
            kSoundNoPlayRecord)
      << "not ready";
  EXPECT_EQ(SoundPlayRecordStart(0, Child(1.0f, kSoundDescTypeSequence), 0, params, 0, 0, 0, 0), kSoundNoPlayRecord)
      << "a sequence is no voice";
  EXPECT_EQ(SoundPlayRecordStart(0, MultiTrack(1.0f, 0, 1), 0, params, 0, 0, 0, 0), kSoundNoPlayRecord)
      << "the node factory refuses a multi-track sound without tracks";
  // Checked before a start that succeeds. The heap count is 0 although params and the descriptions
  // exist, so it does not include them, and what a refused start left behind would show.
  EXPECT_EQ(SoundPlayRecordsInUse(), 0u);
  EXPECT_EQ(uint32_t(*g_sound_heap_bytes), 0u);

  const uint32_t r = SoundPlayRecordStart(0, Child(1.0f, kSoundDescTypeSilence), 0, params, 0, 0, 0, 0);
  ASSERT_NE(r, kSoundNoPlayRecord);
  // Nothing has been pulled from the voice yet, so its time is still at the start.
  EXPECT_NEAR(SoundPlayRecordTime(r), 0.0f, 1e-3f);
  SoundPlayRecordPause(r);
  EXPECT_EQ(uint32_t(PlayRecord(r).paused), 1u);
  SoundPlayRecordResume(r);
  EXPECT_EQ(uint32_t(PlayRecord(r).paused), 0u);
  EXPECT_EQ(SoundPlayRecordEntryDone(r, params), 1);
  EXPECT_EQ(SoundPlayRecordQueueNext(r, Child(1.0f, kSoundDescTypeSilence)), 0u) << "silence queues nothing";
  SoundPlayRecordRelease(r);
  EXPECT_EQ(SoundPlayRecordsInUse(), 0u);
  // The number r is now stale. Time answers with the unset marker, since 0 is a valid time; the
  // other calls answer 0, where EntryDone gave 1 for the live record.
  EXPECT_EQ(SoundPlayRecordTime(r), kSoundUnsetMarker);
  EXPECT_EQ(SoundPlayRecordUpdate(r, params, 0), 0u);
  EXPECT_EQ(SoundPlayRecordCommand(r, params), 0);
  EXPECT_EQ(SoundPlayRecordEntryDone(r, params), 0);
}

TEST_F(SoundPlayRecordsTest, AVoiceIsQueuedNothingOfAnotherType) {
  const uint32_t r = SoundPlayRecordStart(0, Child(1.0f), 0, Levelled(0), 0, 0, 0, 0);
  ASSERT_NE(r, kSoundNoPlayRecord);
  // The voice has delivered samples before anything is queued, so the refusals below concern a
  // voice already playing.
  HearSome(r);
  for (const uint32_t next : {Child(1.0f, kSoundDescTypeSilence), MultiTrack(1.0f, 2, 1, true)}) {
    EXPECT_EQ(SoundPlayRecordQueueNext(r, next), 0u) << "silence has no request; a stream voice reads no tracks";
    // The description changes even when queueing is refused, so only the return value tells
    // whether the sound was queued.
    EXPECT_EQ(uint32_t(PlayRecord(r).description), next) << "the record still names the new description";
  }
  SoundPlayRecordRelease(r);
}

TEST_F(SoundPlayRecordsTest, AnotherMixTableIsReportedButStillQueued) {
  const uint32_t first = MultiTrack(1.0f, 2, 1);
  const uint32_t r = SoundPlayRecordStart(0, first, 0, Levelled(0), 0, 0, 0, 0);
  ASSERT_NE(r, kSoundNoPlayRecord);
  // Both sounds have two tracks and differ in the mix table, which alone must not stop the
  // queueing.
  const uint32_t next = MultiTrack(1.0f, 2, 2, true);  // from a data file beside the memory source
  EXPECT_EQ(SoundPlayRecordQueueNext(r, next), 1u);
  EXPECT_EQ(uint32_t(PlayRecord(r).description), next);
  SoundPlayRecordRelease(r);
}

}  // namespace
}  // namespace tarn::sound::test
