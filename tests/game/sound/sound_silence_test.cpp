// The silence voice and the silence node of type-8 sounds on guest records: the statuses and
// frames of reads against the length, the near-end status once, the mark, pause and the ended
// state; the node made through the node creation by type, its length from the description, its
// switch and what it answers without a voice.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/manager/sound_voice_services.h"
#include "game/sound/output/sound_node_calls.h"
#include "tests/game/sound/sound_node_interface.h"
#include "game/sound/output/sound_output_device.h"
#include "game/sound/output/sound_segment_records.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_codec_stage.h"
#include "game/sound/voices/sound_silence.h"
#include "tests/game/guest_kernel_fixture.h"

namespace tarn::sound {
namespace {

using core::GuestRef;

// Plays silence voices and nodes by pulling frames from them and comparing the status, the frame
// count and the voice's own fields after each step. Lengths and positions are kept in time units
// of 65536 a second, and frames are converted to them with truncation, which is why some expected
// counts fall a little short. The fixture sets up the tables before it makes anything, keeps one
// format, one result slot and one request block for a whole test, and lists its helper blocks.
// Voices and nodes are not listed: a test has to release or destroy them itself.
class SoundSilenceTest : public tarn::test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    *g_sound_heap_bytes = 0;
    SoundOutNodeTablesStaticInit();
    SoundOutBaseTablesStaticInit();
    SoundCodecStageTableStaticInit();
    SoundSilenceTablesStaticInit();
    format_ = Block(sizeof(SoundOutFormat));
    GuestRef<SoundOutFormat>(format_) = SoundOutFormat{kSoundOutFormatPcm16, 16, 1, 48000};
    slot_ = Block(4);
    request_ = Block(16);
  }
  void TearDown() override {
    // The listed blocks go first, so whatever the counter still holds belongs to a voice or node
    // that was not released, or that did not free its own parts.
    for (const uint32_t b : blocks_) SoundHeapFree(b);
    EXPECT_EQ(*g_sound_heap_bytes, 0u) << "the engine heap is not back at its start";
    GuestKernelTest::TearDown();
  }
  uint32_t Block(uint32_t bytes) {
    const uint32_t b = SoundHeapAlloc(bytes);
    for (uint32_t i = 0; i < bytes; ++i) GuestRef<uint8_t>(b + i) = 0;
    // Listing the block hands it to TearDown; a test must not free it itself, or it would be freed
    // twice.
    blocks_.push_back(b);
    return b;
  }
  // A voice of frames frames at the format's rate; 0 when refused.
  uint32_t Voice(int32_t frames) {
    const uint32_t length = Block(sizeof(SoundSilenceLength));
    GuestRef<SoundSilenceLength>(length).frames = frames;
    // The slot is emptied first, so it never shows the voice of an earlier call. Voices are
    // released through this same slot, so only one made here can be held at a time.
    GuestRef<be<uint32_t>>(slot_) = 0;
    if (SoundSilenceVoiceCreate(slot_, format_, length, GuestRef<SoundOutFormat>(format_).rate) != 0) return 0;
    return GuestRef<be<uint32_t>>(slot_);
  }
  int32_t Read(uint32_t stage, uint32_t frames, uint32_t* produced) {
    GuestRef<SoundOutPullRequest>(request_) = SoundOutPullRequest{frames, 0};
    // The request takes the first 8 bytes of the block and the produced count the word after it.
    // Starting that word at 0xDEAD makes a pull that never writes its count fail, even where 0 is
    // expected. The output address is 0 because these reads deliver no samples.
    GuestRef<be<uint32_t>>(request_ + 8) = 0xDEAD;
    const int32_t status = SoundOutCallPull(stage, request_, request_ + 8, 0);
    *produced = GuestRef<be<uint32_t>>(request_ + 8);
    return status;
  }
  // A type-8 description of the length, in a new slot.
  uint32_t Description(float seconds) {
    const uint32_t d = Block(sizeof(SoundMgrNodeType8));
    GuestRef<SoundMgrNodeType8>(d).h.type = kSoundMgrNodeNoSegment;
    GuestRef<SoundMgrNodeType8>(d).length = seconds;
    const uint32_t s = Block(4);
    GuestRef<be<uint32_t>>(s) = d;
    return s;
  }
  uint32_t Node(uint32_t description_slot) {
    GuestRef<be<uint32_t>>(slot_) = 0;
    if (SoundOutVoiceCreateForNode(slot_, 0, format_, description_slot, 0) != 0) return 0;
    return GuestRef<be<uint32_t>>(slot_);
  }
  uint32_t format_ = 0;
  uint32_t slot_ = 0;
  uint32_t request_ = 0;
  std::vector<uint32_t> blocks_;
};

TEST_F(SoundSilenceTest, ReadsAccountTimeAgainstTheLengthAndEndWithWhatWasLeft) {
  struct Step {
    uint32_t frames;
    int32_t status;
    uint32_t produced;
  };
  struct Case {
    const char* what;
    int32_t length;
    std::vector<Step> reads;
  };
  const Case cases[] = {
      // 0.1 s is 6553 time units and the length 32768: less than half a second is left at once.
      {"24000 frames in reads of 4800",
       24000,
       {{4800, kSoundSilenceNearEnd, 4800},
        {4800, kSoundOutPullSilence, 4800},
        {4800, kSoundOutPullSilence, 4800},
        {4800, kSoundOutPullSilence, 4800},
        {4800, kSoundOutPullSilence, 4800},
        {4800, kSoundSilenceLengthEnded, 2},
        {4800, kSoundOutPullEnded, 0}}},
      {"a read that uses the length up exactly is not its end",
       4800,
       {{4800, kSoundSilenceNearEnd, 4800}, {1, kSoundSilenceLengthEnded, 0}, {1, kSoundOutPullEnded, 0}}},
      {"a long length warns only near its end",
       96000,
       {{48000, kSoundOutPullSilence, 48000}, {24000, kSoundOutPullSilence, 24000},
        {12000, kSoundSilenceNearEnd, 12000}, {6000, kSoundOutPullSilence, 6000}}},
      // A negative frame count gives a length below zero: the first read ends with no frames.
      {"a negative length", -24000, {{100, kSoundSilenceLengthEnded, 0}, {100, kSoundOutPullEnded, 0}}},
  };
  // The first row in numbers: five reads of 6553 units use 32765 of 32768, and the 3 units left
  // are 2 frames at 48000, the sixth read's count. In the long row the second read leaves exactly
  // 32768 units, half a second, and does not warn yet; the third leaves 16384 and does, and the
  // fourth shows that the warning is not repeated.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t voice = Voice(c.length);
    ASSERT_NE(voice, 0u);
    for (size_t i = 0; i < c.reads.size(); ++i) {
      SCOPED_TRACE(i);
      uint32_t produced = 0;
      EXPECT_EQ(Read(voice, c.reads[i].frames, &produced), c.reads[i].status);
      EXPECT_EQ(produced, c.reads[i].produced);
    }
    SoundReleaseObjectRef(slot_);
  }
}

TEST_F(SoundSilenceTest, AnEndedVoiceStaysEndedWhateverItIsAsked) {
  const uint32_t voice = Voice(480);
  ASSERT_NE(voice, 0u);
  uint32_t produced = 0;
  EXPECT_EQ(SoundSilenceVoiceGetTime(voice), 0.0f);
  EXPECT_EQ(Read(voice, 1000, &produced), kSoundSilenceLengthEnded);
  // 480 frames are 655.36 units, cut to 655, and 655 units are 479.7 frames, cut to 479.
  EXPECT_EQ(produced, 479u) << "what the truncated time conversions leave of 480 frames";
  EXPECT_EQ(SoundSilenceVoiceGetTime(voice), kSoundEndMarker);
  EXPECT_EQ(SoundSilenceVoicePauseUnlessEnded(voice), 0u);
  EXPECT_EQ(SoundSilenceVoiceResumeUnlessEnded(voice), 0u);
  EXPECT_EQ(GuestRef<SoundSilenceVoice>(voice).stage.hold_state, kSoundOutEnded);
  // Moving the position back to the start must not revive the voice: the ended state is final, and
  // the next read still answers ended with no frames.
  SoundOutCallSetPosition(voice, 0);
  EXPECT_EQ(Read(voice, 10, &produced), kSoundOutPullEnded);
  EXPECT_EQ(produced, 0u);
  SoundReleaseObjectRef(slot_);
}

TEST_F(SoundSilenceTest, PauseHoldsTheTimeAndTheMarkCountsDownWithoutAReport) {
  const uint32_t voice = Voice(48000);
  ASSERT_NE(voice, 0u);
  uint32_t produced = 0;
  EXPECT_EQ(SoundSilenceVoicePauseUnlessEnded(voice), 1u);
  EXPECT_EQ(Read(voice, 480, &produced), kSoundOutPullHeld);
  EXPECT_EQ(produced, 0u);
  EXPECT_EQ(SoundSilenceVoiceResumeUnlessEnded(voice), 1u);
  // 480 frames are 655 time units: a mark of 1000 runs through two reads.
  SoundSilenceVoiceSetMark(voice, 1000);
  EXPECT_EQ(Read(voice, 480, &produced), kSoundOutPullSilence);
  EXPECT_EQ(GuestRef<SoundSilenceVoice>(voice).mark_active, 1u);
  // 1000 less 655 leaves 345. The second read is longer than that, so it switches the mark off,
  // while its status stays plain silence.
  EXPECT_EQ(GuestRef<SoundSilenceVoice>(voice).mark_left, 345);
  EXPECT_EQ(Read(voice, 480, &produced), kSoundOutPullSilence);
  EXPECT_EQ(GuestRef<SoundSilenceVoice>(voice).mark_active, 0u);
  SoundSilenceVoiceSetMark(voice, 5000);
  SoundSilenceVoiceClearMark(voice);
  EXPECT_EQ(GuestRef<SoundSilenceVoice>(voice).mark_active, 0u);
  // Two reads of 655 units make 1310, or 0.01999 s. Had the held read counted as well, the time
  // would be near 0.03 s.
  EXPECT_NEAR(SoundSilenceVoiceGetTime(voice), 0.02f, 1e-4f);
  SoundReleaseObjectRef(slot_);
}

// Times in 32 bits would wrap past the length and never end the voice; nor may the frames it
// reports exceed the request or fall below none.
TEST_F(SoundSilenceTest, PositionsAndRequestsFarPastTheLengthEndTheVoiceWithinTheRequest) {
  struct Case {
    const char* what;
    int32_t position;
    uint32_t frames;
    uint32_t produced;
  };
  const Case cases[] = {
      {"a position just below the largest time", 0x7FFFFFF0, 4800, 0},
      {"a position past the length", 40000, 4800, 0},
      {"a request far past the length", 0, 0x7FFFFFFF, 24000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t voice = Voice(24000);
    ASSERT_NE(voice, 0u);
    // The position is given in time units, and this voice is 32768 long. From 40000 the remainder
    // is -7232 units, about -5297 frames, which must come out as 0. From 0x7FFFFFF0 one read of
    // 6553 units passes the largest signed 32-bit value.
    SoundOutCallSetPosition(voice, uint32_t(c.position));
    uint32_t produced = 0;
    EXPECT_EQ(Read(voice, c.frames, &produced), kSoundSilenceLengthEnded);
    EXPECT_EQ(produced, c.produced);
    EXPECT_EQ(Read(voice, 4800, &produced), kSoundOutPullEnded);
    SoundReleaseObjectRef(slot_);
  }
}

TEST_F(SoundSilenceTest, ANodeGetsItsLengthFromTheDescriptionAtItsOwnRate) {
  struct Case {
    float seconds;
    bool made;
    int32_t length_time;
  };
  const Case cases[] = {
      {0.5f, true, 0x8000},     // 24000 frames
      {2.0f, true, 0x20000},    // 96000 frames
      {0.0f, false, 0},         // no frames: refused
      {-0.5f, true, -0x8000},   // the negative count passes on
  };
  const uint32_t heap = *g_sound_heap_bytes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    const uint32_t description = Description(c.seconds);
    // Taken after the description is allocated, because its blocks stay until TearDown; a refused
    // creation has to bring the counter back to exactly this value.
    const uint32_t records = *g_sound_heap_bytes;
    // A marker that a refused creation must leave alone: the slot is written only on success.
    GuestRef<be<uint32_t>>(slot_) = 0xABCD;
    const int32_t made = SoundOutVoiceCreateForNode(slot_, 0, format_, description, 0);
    ASSERT_EQ(made == 0, c.made);
    if (!c.made) {
      EXPECT_EQ(GuestRef<be<uint32_t>>(slot_), 0xABCDu);
      EXPECT_EQ(*g_sound_heap_bytes, records);
      continue;
    }
    const uint32_t node = GuestRef<be<uint32_t>>(slot_);
    const uint32_t voice = SoundNodeCallTrackOutput(node, 3);  // the track is not read
    EXPECT_EQ(voice, GuestRef<SoundSilenceNode>(node).voice);
    EXPECT_EQ(GuestRef<SoundSilenceVoice>(voice).length_time, c.length_time);
    EXPECT_EQ(GuestRef<SoundSilenceVoice>(voice).sample_rate, 48000u);
    // Destroying the node has to free its voice too, as the test never releases the voice itself.
    SoundNodeCallDestroy(node, kSoundOutDeleteFree);
  }
  EXPECT_GE(*g_sound_heap_bytes, heap);
  // The same slot serves as result and as description slot here, so its zero stands for a missing
  // description.
  GuestRef<be<uint32_t>>(slot_ + 0) = 0;
  EXPECT_EQ(SoundSilenceNodeCreate(slot_, format_, slot_, 0), -1) << "an empty description slot";
  GuestRef<SoundOutFormat>(format_).channels = 6;
  EXPECT_EQ(SoundSilenceNodeCreate(slot_, format_, Description(1.0f), 0), -1) << "six channels";
}

TEST_F(SoundSilenceTest, TheNodeForwardsToItsVoiceAndAnswersWithoutOneAfterAFailedSwitch) {
  const uint32_t node = Node(Description(0.5f));
  ASSERT_NE(node, 0u);
  const uint32_t gains = Block(8);
  SoundNodeCallGainPair(node, gains, gains + 4, 0);
  EXPECT_EQ(GuestRef<be<uint32_t>>(gains), 0x10000u);
  EXPECT_EQ(GuestRef<be<uint32_t>>(gains + 4), 0x10000u);
  EXPECT_EQ(SoundSilenceNodeReportsOne(node), 1u);
  uint32_t produced = 0;
  const uint32_t first = SoundNodeCallTrackOutput(node, 0);
  // The whole length is half a second, so the very first read already leaves less than that and
  // reports the near end.
  EXPECT_EQ(Read(first, 4800, &produced), kSoundSilenceNearEnd);
  EXPECT_NEAR(SoundNodeCallGetTime(node), 0.1f, 1e-4f);
  SoundNodeCallPause(node);
  EXPECT_EQ(Read(first, 4800, &produced), kSoundOutPullHeld);
  SoundNodeCallResume(node);
  SoundSilenceNodeSetMark(node, 700);
  EXPECT_EQ(GuestRef<SoundSilenceVoice>(first).mark_active, 1u);
  SoundSilenceNodeClearMark(node);
  EXPECT_EQ(GuestRef<SoundSilenceVoice>(first).mark_active, 0u);

  // A switch makes a fresh voice for the new description; the owner asks for it again.
  const uint32_t next = Description(1.0f);
  EXPECT_EQ(SoundNodeCallSwitch(node, 0, next), 1u);
  // The voice fetched before the switch must not be used from here on; the node's answer is the
  // only valid address.
  const uint32_t second = SoundNodeCallTrackOutput(node, 0);
  ASSERT_NE(second, 0u);
  EXPECT_EQ(GuestRef<SoundSilenceVoice>(second).length_time, 0x10000);
  EXPECT_EQ(SoundNodeCallGetTime(node), 0.0f);

  // A description of no length is refused, but the old voice is already gone by then: a failed
  // switch leaves the node empty instead of playing on. The checks below fix what each call
  // answers in that state, and the node must still be destroyed.
  EXPECT_EQ(SoundNodeCallSwitch(node, 0, Description(0.0f)), 0u);
  EXPECT_EQ(GuestRef<SoundSilenceNode>(node).voice, 0u);
  EXPECT_EQ(SoundNodeCallTrackOutput(node, 0), 0u);
  EXPECT_EQ(SoundNodeCallGetTime(node), kSoundUnsetMarker);
  EXPECT_EQ(SoundSilenceNodeResume(node), 0u);
  EXPECT_EQ(SoundSilenceNodeForwardToVoice(node, 1, 2, 3), 0u);
  EXPECT_EQ(SoundSilenceNodeReportsOne(node), 1u);
  SoundNodeCallDestroy(node, kSoundOutDeleteFree);
}

}  // namespace
}  // namespace tarn::sound
