// The segment node on guest records, pulling a scripted source through its class table: frames
// pass through across short deliveries, empty pulls end the loop, segment statuses become the
// owner's notifications at the delayed moment, timed plays stop by themselves, and attaching
// takes only a source of the node's own format.
#include "game/sound/output/sound_segment_node.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/sound/manager/sound_voice_services.h"
#include "game/sound/output/sound_out_converter.h"
#include "game/sound/sound_engine_globals.h"
#include "tests/game/guest_kernel_fixture.h"

namespace tarn::sound {

// One answer of the scripted source: at most `frames` frames (all asked for when negative), then
// the status. The last step repeats.
struct SegmentTestStep {
  // A cap, not a promise: a request for fewer frames than this gets just what it asked for.
  int32_t frames;
  int32_t status;
};
struct SegmentTestScript {
  std::vector<SegmentTestStep> steps;
  size_t next = 0;
  // The running count makes a lost, repeated or misplaced frame show up as a break in the sequence
  // that a test compares.
  int16_t sample = 1;  // counts on across pulls
  uint32_t pulls = 0;
};
// The source is called through a guest address and cannot capture test state, so its script is
// global and is reset in SetUp.
SegmentTestScript g_segment_script;
std::string g_segment_events;  // one letter per routine call: End, Stop, Prepare, Finish

// Stands in for a source node's pull routine. It fills the request's destination with big-endian
// samples, stores the number of frames through produced and answers the step's status, which the
// node under test reads together with that number.
int32_t SoundSegmentTestSourcePull(uint32_t, uint32_t request, uint32_t produced, uint32_t) {
  SegmentTestScript& s = g_segment_script;
  const SoundOutPullRequest& r = core::GuestRef<SoundOutPullRequest>(request);
  // The index is held at the last step while next runs on. The script must have at least one step,
  // since size() - 1 wraps round on an empty vector.
  const SegmentTestStep step = s.steps[std::min(s.next, s.steps.size() - 1)];
  ++s.next;
  ++s.pulls;
  // With a step of 3 frames, requests for 8, 5 and 2 frames get 3, 3 and 2.
  const uint32_t frames = step.frames < 0 ? uint32_t(r.frames) : std::min<uint32_t>(r.frames, uint32_t(step.frames));
  for (uint32_t i = 0; i < frames; ++i) core::GuestRef<be<int16_t>>(r.destination + 2 * i) = s.sample++;
  // Stored for 0 frames too, so that the caller does not read the number left by an earlier pull.
  core::GuestRef<be<uint32_t>>(produced) = frames;
  return step.status;
}
TARN_GUEST_FUNCTION(SoundSegmentTestSourcePull);

constexpr uint32_t kSegmentTestContext = 0x5E6;
// Shared by the four notification routines: the context must come back exactly as it was
// registered, and the letter records the order of the calls.
void SoundSegmentTestRoutine(char letter, uint32_t context) {
  EXPECT_EQ(context, kSegmentTestContext);
  g_segment_events += letter;
}
void SoundSegmentTestOnEnd(uint32_t c) { SoundSegmentTestRoutine('E', c); }
void SoundSegmentTestOnStop(uint32_t c) { SoundSegmentTestRoutine('S', c); }
void SoundSegmentTestOnPrepare(uint32_t c) { SoundSegmentTestRoutine('P', c); }
void SoundSegmentTestOnFinish(uint32_t c) { SoundSegmentTestRoutine('F', c); }
TARN_GUEST_FUNCTION(SoundSegmentTestOnEnd);
TARN_GUEST_FUNCTION(SoundSegmentTestOnStop);
TARN_GUEST_FUNCTION(SoundSegmentTestOnPrepare);
TARN_GUEST_FUNCTION(SoundSegmentTestOnFinish);

namespace {

using core::GuestRef;

// 160 frames a second: a device time of 1/16 s is a delay of 10 frames.
constexpr uint32_t kRate = 160;
// Device times count 0x10000 to the second, so 0x1000 is 1/16 s and 160 / 16 = 10 frames.
constexpr int32_t kSixteenth = 0x1000;

struct PullResult {
  int32_t status;
  std::vector<int16_t> samples;
};

// A real segment node is built in the engine heap and fed by sources whose class table is a copy
// with the pull slot replaced. Tests attach a script, call Pull and then read the node's fields,
// the event letters and the count of source pulls.
class SoundSegmentNodeTest : public tarn::test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    *g_sound_heap_bytes = 0;
    // The static tables are filled first, since the copy below is taken from one of them and the
    // node is created afterwards.
    SoundOutNodeTablesStaticInit();
    SoundOutSegmentNodeTableStaticInit();
    g_segment_script = {};
    g_segment_events.clear();
    table_ = Block(sizeof(SoundOutClassTable));
    GuestRef<SoundOutClassTable>(table_) = *g_sound_out_node_table;
    // The other slots keep the plain node's routines, so attaching and removing a scripted source
    // runs the ordinary code.
    GuestRef<SoundOutClassTable>(table_).slots[kSoundOutSlotPull] = TARN_GUEST_ADDRESS(SoundSegmentTestSourcePull);
    // The scratch block is shared out by offset: the created node's address at 0, the format at
    // 16, the pull request at 32 with the produced count at 40, and a second format at 48.
    scratch_ = Block(64);
    // Room for 1024 mono frames of 16 bits. Pull does not check its argument against this.
    out_ = Block(2048);
    GuestRef<SoundOutFormat>(Format()) = SoundOutFormat{kSoundOutFormatPcm16, 16, 1, kRate};
    GuestRef<be<uint32_t>>(scratch_) = 0;
    ASSERT_EQ(SoundOutSegmentNodeCreate(scratch_, Format()), 0);
    node_ = GuestRef<be<uint32_t>>(scratch_);
    SoundOutSegmentNodeSetOnEnd(node_, TARN_GUEST_ADDRESS(SoundSegmentTestOnEnd), kSegmentTestContext);
    SoundOutSegmentNodeSetOnStop(node_, TARN_GUEST_ADDRESS(SoundSegmentTestOnStop), kSegmentTestContext);
    SoundOutSegmentNodeSetOnPrepare(node_, TARN_GUEST_ADDRESS(SoundSegmentTestOnPrepare), kSegmentTestContext);
    SoundOutSegmentNodeSetOnFinish(node_, TARN_GUEST_ADDRESS(SoundSegmentTestOnFinish), kSegmentTestContext);
  }
  void TearDown() override {
    // The node goes first, while a source that it may still hold is allocated. It is not in
    // blocks_, so nothing else frees it.
    if (node_ != 0) SoundOutCallDelete(node_, kSoundOutDeleteFree);
    for (const uint32_t b : blocks_) SoundHeapFree(b);
    // SetUp put the counter at 0, so a block leaked by the node or by a test leaves it above 0.
    EXPECT_EQ(*g_sound_heap_bytes, 0u) << "the engine heap is not back at its start";
    GuestKernelTest::TearDown();
  }
  // Hands out a zeroed block that blocks_ owns. TearDown frees it, so a test must not free it as
  // well.
  uint32_t Block(uint32_t bytes) {
    const uint32_t b = SoundHeapAlloc(bytes);
    for (uint32_t i = 0; i < bytes; ++i) GuestRef<uint8_t>(b + i) = 0;
    blocks_.push_back(b);
    return b;
  }
  uint32_t Format() const { return scratch_ + 16; }
  SoundOutSegmentNode& Seg() { return GuestRef<SoundOutSegmentNode>(node_); }
  uint32_t Source(SoundOutFormat format = {kSoundOutFormatPcm16, 16, 1, kRate}) {
    const uint32_t n = Block(sizeof(SoundOutNode));
    GuestRef<SoundOutNode>(n).vtable = table_;
    GuestRef<SoundOutNode>(n).format = format;
    return n;
  }
  // A source attached with the delay that the device time gives.
  void Attach(std::vector<SegmentTestStep> steps, int32_t device_time = 0) {
    // Set before the source is added, because attaching works out the lead-in from the device
    // time.
    Seg().device_time = device_time;
    g_segment_script.steps = std::move(steps);
    ASSERT_EQ(SoundOutCallAddSource(node_, Source()), 0);
  }
  // The samples are copied out of out_ because the next pull writes over the same buffer. Just the
  // produced count is read back, so frames left there by an earlier call do not appear in the
  // result.
  PullResult Pull(uint32_t frames) {
    const uint32_t request = scratch_ + 32;
    GuestRef<SoundOutPullRequest>(request) = SoundOutPullRequest{frames, out_};
    PullResult r{SoundOutCallPull(node_, request, request + 8, 0), {}};
    for (uint32_t i = 0; i < GuestRef<be<uint32_t>>(request + 8); ++i) r.samples.push_back(GuestRef<be<int16_t>>(out_ + 2 * i));
    return r;
  }
  uint32_t table_ = 0;
  uint32_t scratch_ = 0;
  uint32_t out_ = 0;
  uint32_t node_ = 0;
  std::vector<uint32_t> blocks_;
};

TEST_F(SoundSegmentNodeTest, ShortDeliveriesArePulledAgainIntoTheRestOfTheBuffer) {
  Attach({{3, kSoundOutPullData}});
  const PullResult r = Pull(8);
  EXPECT_EQ(r.status, kSoundOutPullData);
  EXPECT_EQ(r.samples, (std::vector<int16_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  // 3 + 3 + 2 = 8, the last pull being asked for the 2 frames still open.
  EXPECT_EQ(g_segment_script.pulls, 3u);
  // Without a delay the first frames count as played at once.
  EXPECT_EQ(Seg().frames_played, 8);
  EXPECT_FLOAT_EQ(SoundOutCallTime(node_), 8.0f / kRate);
}

TEST_F(SoundSegmentNodeTest, AnEmptyPullEndsTheLoopWhateverTheStatus) {
  struct Case {
    const char* name;
    int32_t status;
    uint32_t pulls;
    const char* events;
  };
  const Case cases[] = {
      {"data", kSoundOutPullData, 1, ""},
      {"silence", kSoundOutPullSilence, 1, ""},
      {"wants next", kSoundOutPullWantsNext, 1, "P"},
      // The first empty segment end is given one more pull for the next segment's frames.
      {"segment end", kSoundOutPullSegmentEnd, 2, "PEPEF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_segment_script = {};
    g_segment_events.clear();
    // The same node serves all the cases, so the marks of one segment end are cleared before the
    // next case. Attach then puts a new source in place of the old one.
    Seg().end_pending = 0;
    Seg().prepare_done = 0;
    Seg().source_ended = 0;
    Attach({{0, c.status}});
    const PullResult r = Pull(8);
    EXPECT_TRUE(r.samples.empty());
    EXPECT_EQ(g_segment_script.pulls, c.pulls);
    EXPECT_EQ(g_segment_events, c.events);
  }
}

TEST_F(SoundSegmentNodeTest, TheFinishComesTheDelayAfterTheSourcesEnd) {
  // A delay of 10 frames: the lead-in takes the first 10, the end is heard 10 frames after it left.
  Attach({{16, kSoundOutPullData}, {4, kSoundOutPullSegmentEnd}, {-1, kSoundOutPullData}}, kSixteenth);
  EXPECT_EQ(Seg().lead_in, 10);
  EXPECT_EQ(Pull(16).status, kSoundOutPullData);
  // 16 frames went out and the lead-in of 10 is taken off, which leaves 6 played.
  EXPECT_EQ(Seg().frames_played, 6);
  EXPECT_EQ(Pull(4).status, kSoundOutPullSegmentEnd);
  EXPECT_EQ(g_segment_events, "PE");
  EXPECT_EQ(Seg().frames_played, 10);
  Pull(4);
  EXPECT_EQ(g_segment_events, "PE");
  EXPECT_EQ(Seg().frames_played, 14);
  Pull(4);  // 2 of these frames lie past the end
  EXPECT_EQ(g_segment_events, "PEF");
  // The delay of 10 runs over the 4 frames of the ending pull, the 4 of the next and 2 of this
  // one. The remaining 2 already belong to the next segment, and the played count starts again
  // from them.
  EXPECT_EQ(Seg().frames_played, 2);
  EXPECT_EQ(Seg().end_pending, 0u);
}

TEST_F(SoundSegmentNodeTest, WithDelaysOffAnEndIsDueOnTheSamePull) {
  // Set before Attach, which fixes the lead-in. The device time is still 1/16 s, so the lead-in of
  // 0 below comes from this flag.
  Seg().delay_off = 1;
  Attach({{4, kSoundOutPullData}, {4, kSoundOutPullSegmentEnd}, {-1, kSoundOutPullData}}, kSixteenth);
  EXPECT_EQ(Seg().lead_in, 0);
  Pull(4);
  EXPECT_EQ(Seg().frames_played, 4);
  Pull(4);
  EXPECT_EQ(g_segment_events, "PEF");
  EXPECT_EQ(SoundOutCallTime(node_), SoundTimeToFloat(kSoundFirstSpecialTime));
}

TEST_F(SoundSegmentNodeTest, WhileAnEndIsPendingTheNextRequestWaitsAndTheSourcesEndIsAStop) {
  Attach({{10, kSoundOutPullData}, {2, kSoundOutPullSegmentEnd}, {4, kSoundOutPullWantsNext},
          {4, kSoundOutPullEnded}, {0, kSoundOutPullEnded}},
         kSixteenth);
  Pull(10);  // the lead-in
  // One request takes two steps: 2 frames with the segment end, then 4 frames with the status that
  // wants the next segment. That prepare is put off instead of being reported while the end is
  // pending.
  EXPECT_EQ(Pull(6).status, kSoundOutPullData) << "status 5 while an end is pending reads as data";
  EXPECT_EQ(g_segment_events, "PE");
  EXPECT_EQ(Seg().prepare_after_finish, 1u);
  // The step offers 4 frames but the request takes 2, which also brings the source's end.
  EXPECT_EQ(Pull(2).status, kSoundOutPullStop) << "the source's end while an end is pending";
  EXPECT_EQ(Seg().node.hold_state, kSoundOutFlowing) << "not ended before the pending end is heard";
  EXPECT_EQ(g_segment_events, "PE");
  const uint32_t pulls = g_segment_script.pulls;
  EXPECT_EQ(Pull(4).status, kSoundOutPullEnded);
  EXPECT_EQ(g_segment_script.pulls, pulls) << "an ended source is not pulled";
  EXPECT_EQ(g_segment_events, "PEFP") << "the deferred prepare follows the finish";
  EXPECT_EQ(Seg().node.hold_state, kSoundOutEnded);
  const PullResult after = Pull(4);
  EXPECT_EQ(after.status, kSoundOutPullEnded);
  EXPECT_TRUE(after.samples.empty());
}

TEST_F(SoundSegmentNodeTest, ATimedPlayStopsAfterItsLengthOrAtOnceWithoutASource) {
  Attach({{-1, kSoundOutPullData}}, kSixteenth);
  // 0x10000 * 160 / 0x10000 = 160 frames. The first 100 fall short of that, and the second 100 go
  // past it even with the 10 frames of lead-in taken off.
  SoundOutSegmentNodeStart(node_, 0x10000, 77);  // one second: 160 frames
  EXPECT_EQ(Seg().timed_length, 160);
  EXPECT_EQ(Seg().start_argument, 77u);
  Pull(100);
  EXPECT_EQ(g_segment_events, "");
  Pull(100);
  EXPECT_EQ(g_segment_events, "S");
  EXPECT_EQ(Seg().timed_running, 0u);
  EXPECT_EQ(Seg().lead_in_pending, 1u);
  EXPECT_EQ(Seg().lead_in, 10) << "the lead-in is armed again";
  EXPECT_EQ(Seg().frames_played, 0);

  SoundOutCallRemoveSource(node_, 0);
  // With no source to play, the next pull reports the stop at once instead of counting out the
  // second.
  SoundOutSegmentNodeStart(node_, 0x10000, 0);
  const PullResult r = Pull(8);
  EXPECT_EQ(r.status, kSoundOutPullEnded);
  EXPECT_TRUE(r.samples.empty());
  EXPECT_EQ(g_segment_events, "SS");
}

TEST_F(SoundSegmentNodeTest, HeldEndedAndEmptyRequests) {
  Attach({{-1, kSoundOutPullData}});
  EXPECT_EQ(Pull(0).status, kSoundOutPullEnded) << "nothing asked: no source pull";
  EXPECT_EQ(g_segment_script.pulls, 0u);
  // The pending end is set by hand, so a request for nothing can be seen to answer differently
  // while 5 frames are still to come.
  Seg().end_pending = 1;
  Seg().frames_to_end = 5;
  EXPECT_EQ(Pull(0).status, kSoundOutPullStop) << "an end still to come";
  Seg().end_pending = 0;
  SoundOutNodeHold(node_);
  EXPECT_EQ(Pull(4).status, kSoundOutPullHeld);
  SoundOutNodeUnhold(node_);
  EXPECT_EQ(Pull(4).samples.size(), 4u);
  Seg().node.hold_state = kSoundOutEnded;
  EXPECT_EQ(Pull(4).status, kSoundOutPullEnded);
  EXPECT_EQ(SoundOutCallTime(node_), kSoundEndMarker);
  // The single unheld request reached the source. The empty, held and ended ones were answered by
  // the node itself.
  EXPECT_EQ(g_segment_script.pulls, 1u);
}

TEST_F(SoundSegmentNodeTest, OnlyAPcmSourceOfTheNodesOwnFormatIsAttached) {
  const uint32_t kept = Source();
  ASSERT_EQ(SoundOutCallAddSource(node_, kept), 0);
  struct Case {
    const char* name;
    SoundOutFormat format;
  };
  const Case cases[] = {
      {"code", {2, 16, 1, kRate}},
      {"bits", {kSoundOutFormatPcm16, 8, 1, kRate}},
      {"channels", {kSoundOutFormatPcm16, 16, 2, kRate}},
      {"rate", {kSoundOutFormatPcm16, 16, 1, kRate * 2}},
  };
  // Each case differs from the node's format in one field, so a comparison that skipped that field
  // would let its source in.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SoundOutCallAddSource(node_, Source(c.format)), -1);
    // A refused source must not push out the one already attached.
    EXPECT_EQ(Seg().source, kept);
    const uint32_t format = scratch_ + 48;
    GuestRef<SoundOutFormat>(format) = c.format;
    EXPECT_EQ(SoundOutSegmentNodeSameFormat(node_, format), 0u);
  }
  EXPECT_EQ(SoundOutSegmentNodeSameFormat(node_, Format()), 1u);
  EXPECT_EQ(SoundOutCallRemoveSource(node_, 99), 1u) << "the id is not examined";
  // The answer tells whether a source was there to remove, and the call before took the last one.
  EXPECT_EQ(SoundOutCallRemoveSource(node_, 0), 0u);
}

}  // namespace
}  // namespace tarn::sound
