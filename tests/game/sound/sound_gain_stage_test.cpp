// The channel gain stage on real guest records, driven through its class table: a scripted input
// hands it blocks and statuses, the caller's buffer is read back.
#include "game/sound/voices/sound_gain_stage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/manager/sound_level_maths.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_data_source.h"
#include "orvix/memory/memory.h"
#include "orvix/registration/guest_function.h"
#include "tests/game/guest_kernel_fixture.h"

namespace tarn::sound {

// What the scripted input hands out: its samples, the frame count it claims (-1: the request's,
// -2: leaves the count alone) and its status.
std::vector<int16_t> g_gain_test_samples;
int64_t g_gain_test_claim = -1;
int32_t g_gain_test_status = 0;
// Frame count of the stage's last request to the input. A test sets it to 0 before a pull, and a 0
// afterwards shows that the input was not asked.
uint32_t g_gain_test_asked = 0;

// Stands in the input's pull slot. It copies the whole script into the stage's buffer whatever the
// request or status says, so a script must fit the frames asked for. Samples therefore arrive even
// with a silence status, and a caller's buffer that stays untouched shows that the stage ignored
// them.
int32_t SoundGainTestInputRead(uint32_t, uint32_t request, uint32_t got, uint32_t) {
  const SoundOutPullRequest& r = core::GuestRef<SoundOutPullRequest>(request);
  g_gain_test_asked = r.frames;
  for (size_t i = 0; i < g_gain_test_samples.size(); ++i)
    core::GuestRef<be<int16_t>>(r.destination + 2 * uint32_t(i)) = g_gain_test_samples[i];
  // With a claim of -2 the word keeps what the stage put there before the call, which shows the
  // stage's own starting count. The claim is 64 bits wide so that the negative markers stay apart
  // from real 32-bit counts.
  if (g_gain_test_claim != -2) core::GuestRef<be<uint32_t>>(got) = g_gain_test_claim < 0 ? uint32_t(r.frames) : uint32_t(g_gain_test_claim);
  return g_gain_test_status;
}
TARN_GUEST_FUNCTION(SoundGainTestInputRead);

namespace {

using core::GuestRef;

// Fill pattern for the caller's buffer. No case expects it as an output sample, so finding it
// means that the sample was not written.
constexpr int16_t kUntouched = 0x5A5A;

// Runs one gain stage per test between a scripted input node and a caller's buffer. Connect gives
// the two formats, SetLevels the gains, and Read pulls once and returns the buffer. The scratch
// block is shared: the created stage's address at +0, the request at +16, the returned count at
// +32 and the format at +40.
class SoundGainStageTest : public tarn::test::GuestKernelTest {
 protected:
  void SetUp() override {
    // The byte count is zeroed before the first allocation, so that TearDown can demand exactly 0.
    // The tables are built before the stage is created and used.
    GuestKernelTest::SetUp();
    *g_sound_heap_bytes = 0;
    SoundOutNodeTablesStaticInit();
    SoundOutPanTableStaticInit();
    SoundChannelGainTableStaticInit();
    g_gain_test_samples.clear();
    g_gain_test_claim = -1;
    g_gain_test_status = kSoundOutPullData;
    table_ = Block(sizeof(SoundOutClassTable));
    // The other slots of the table stay zero, so an input node made here can answer pulls and
    // nothing else.
    GuestRef<SoundOutClassTable>(table_).slots[kSoundOutSlotPull] = TARN_GUEST_ADDRESS(SoundGainTestInputRead);
    scratch_ = Block(64);
    out_ = Block(1024);
    ASSERT_EQ(SoundChannelGainStageCreate(scratch_), 0);
    stage_ = GuestRef<be<uint32_t>>(scratch_);
    ASSERT_EQ(SoundOutCallInit(stage_, 0), 1u);
  }
  void TearDown() override {
    // The filter goes first, since a test may end with allocations still failing. The stage is
    // deleted before the blocks are freed because its connected input and that input's table lie
    // in them.
    SoundHeapSetFailureFilter({});
    if (stage_ != 0) SoundOutCallDelete(stage_, kSoundOutDeleteFree);
    for (const uint32_t b : blocks_) SoundHeapFree(b);
    EXPECT_EQ(*g_sound_heap_bytes, 0u) << "the engine heap is not back at its start";
    GuestKernelTest::TearDown();
  }
  // Zeroed engine heap memory that TearDown gives back. The result is used unchecked, so call it
  // while allocations can succeed.
  uint32_t Block(uint32_t bytes) {
    const uint32_t b = SoundHeapAlloc(bytes);
    for (uint32_t i = 0; i < bytes; ++i) GuestRef<uint8_t>(b + i) = 0;
    blocks_.push_back(b);
    return b;
  }
  // An input of the given channels connected, then the stage's own format set to out_channels.
  void Connect(uint32_t in_channels, uint32_t out_channels) {
    // Each call makes a new node, and the earlier ones live until TearDown. A test that connects
    // again removes the old source first.
    const uint32_t n = Block(sizeof(SoundOutNode));
    GuestRef<SoundOutNode>(n).vtable = table_;
    GuestRef<SoundOutNode>(n).format = SoundOutFormat{kSoundOutFormatPcm16, 16, in_channels, 48000};
    ASSERT_EQ(SoundOutCallAddSource(stage_, n), 0);
    const uint32_t format = scratch_ + 40;
    GuestRef<SoundOutFormat>(format) = SoundOutFormat{kSoundOutFormatPcm16, 16, out_channels, 48000};
    ASSERT_EQ(SoundOutCallSetFormat(stage_, format), 1u);
  }
  // Levels are 16.16, with 0x10000 as unity. The call goes through the stage's class table, as the
  // engine's would.
  void SetLevels(int32_t left, int32_t right) {
    bridge::GuestInvoke<void>(SoundOutSlotTarget(stage_, kSoundOutSlotSetLevels), stage_, left, right);
  }
  // Reads frames; the caller's buffer starts filled with kUntouched. Returns samples of out_samples.
  std::vector<int16_t> Read(uint32_t frames, uint32_t out_samples, int32_t* status, uint32_t* got) {
    // 512 samples are the whole 1024-byte buffer, so a write past the requested frames shows up
    // wherever it lands in it.
    for (uint32_t i = 0; i < 512; ++i) GuestRef<be<int16_t>>(out_ + 2 * i) = kUntouched;
    const uint32_t request = scratch_ + 16;
    GuestRef<SoundOutPullRequest>(request) = SoundOutPullRequest{frames, out_};
    // A count that no test expects, so a 0 read back was written by the pull and is not left over.
    GuestRef<be<uint32_t>>(scratch_ + 32) = 0xDEAD;
    *status = SoundOutCallPull(stage_, request, scratch_ + 32, 0);
    *got = GuestRef<be<uint32_t>>(scratch_ + 32);
    std::vector<int16_t> samples;
    for (uint32_t i = 0; i < out_samples; ++i) samples.push_back(GuestRef<be<int16_t>>(out_ + 2 * i));
    return samples;
  }
  SoundChannelGainStage& S() { return GuestRef<SoundChannelGainStage>(stage_); }

  uint32_t table_ = 0, scratch_ = 0, out_ = 0, stage_ = 0;
  std::vector<uint32_t> blocks_;
};

// A level is used as a quarter of itself and the product is shifted down by 14. For mono at half,
// 0x8000 becomes 0x2000, and 3 * 0x2000 >> 14 is 1, the fraction dropped. For loud products,
// 0x40000 means four times, so 20000 would be 80000 and is held at 32767.
TEST_F(SoundGainStageTest, GainsPerChannelLayout) {
  struct Case {
    const char* what;
    uint32_t in, out;
    int32_t left, right;
    std::vector<int16_t> input, expect;
  } cases[] = {
      {"unity mono copies", 1, 1, 0x10000, 0x10000, {1, -2, 32767, -32768}, {1, -2, 32767, -32768}},
      {"mono at half", 1, 1, 0x8000, 0x8000, {1000, -1000, 3}, {500, -500, 1}},
      {"mono to the left only", 1, 2, 0x10000, 0, {1000, -7, 300}, {1000, 0, -7, 0, 300, 0}},
      {"mono panned", 1, 2, 0x8000, 0x20000, {1000, -400}, {500, 2000, -200, -800}},
      {"stereo at its own gains", 2, 2, 0x4000, 0x10000, {4000, 4000, -4000, 123}, {1000, 4000, -1000, 123}},
      {"loud products are held", 1, 2, 0x40000, 0x40000, {20000, -20000}, {32767, 32767, -32768, -32768}},
      {"loud stereo is held", 2, 2, 0x30000, 0x8000, {-20000, 30000}, {-32768, 15000}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // The stage is kept from case to case, so the last case's input is taken off first. On the
    // first pass there is none.
    if (S().base.source != 0) { ASSERT_EQ(SoundOutCallRemoveSource(stage_, 0), 1u); }
    Connect(k.in, k.out);
    SetLevels(k.left, k.right);
    g_gain_test_samples = k.input;
    const uint32_t frames = uint32_t(k.input.size()) / k.in;
    int32_t status = 0;
    uint32_t got = 0;
    // Two samples more than expected are read. The comparison leaves both out, and the last one
    // must still hold the fill.
    const std::vector<int16_t> samples = Read(frames, uint32_t(k.expect.size()) + 2, &status, &got);
    EXPECT_EQ(status, kSoundOutPullData);
    EXPECT_EQ(got, frames);
    EXPECT_EQ(std::vector<int16_t>(samples.begin(), samples.end() - 2), k.expect);
    EXPECT_EQ(samples.back(), kUntouched) << "nothing past the frames is written";
  }
}

// Blocks of every length around the stage's eight-sample steps, at gains on both sides of the 16-bit
// limit (there the stage takes its one-at-a-time walk): each sample is the 64-bit product, shifted
// and held to 16 bits.
TEST_F(SoundGainStageTest, BlocksOfAnyLengthAndGainMatchTheOneSampleProduct) {
  struct Levels {
    int32_t left, right;  // 16.16; the gains are a quarter of them
  };
  // The quarters sit right at the 16-bit edges: 0x1FFFC gives 0x7FFF and -0x20000 gives -0x8000,
  // which still fit, while 0x20000 gives 0x8000 and -0x20004 gives -0x8001, each one step too far.
  // One such level is enough to put a pair outside the limit.
  const Levels levels[] = {{0x10000, 0x8000}, {0x1FFFC, -0x20000}, {0x20000, 0x4000}, {-0x20004, 0x10000}};
  for (const uint32_t in : {1u, 2u}) {
    for (const Levels& l : levels) {
      // The lengths 1, 5, 9 up to 41 are odd, so neither the frames nor the stereo samples divide
      // by eight and a remainder is left each time. The first two are shorter than one step in
      // frames.
      for (uint32_t frames = 1; frames <= 41; frames += 4) {
        SCOPED_TRACE(testing::Message() << in << " channels in, levels " << l.left << ", " << l.right << ", "
                                        << frames << " frames");
        if (S().base.source != 0) { ASSERT_EQ(SoundOutCallRemoveSource(stage_, 0), 1u); }
        Connect(in, 2);
        SetLevels(l.left, l.right);
        g_gain_test_samples.clear();
        for (uint32_t i = 0; i < in * frames; ++i) {
          const int16_t edges[] = {32767, -32768, -1, 1};
          // Each fifth sample is the next of the edge values, so index 4 is 32767 and index 9 is
          // -32768. The others are spread over the 16-bit range, starting at -32768 and then
          // -24849.
          g_gain_test_samples.push_back(i % 5 == 4 ? edges[i / 5 % 4] : int16_t(int32_t(i * 7919 % 65536) - 32768));
        }
        int32_t status = 0;
        uint32_t got = 0;
        const std::vector<int16_t> samples = Read(frames, 2 * frames + 1, &status, &got);
        ASSERT_EQ(status, kSoundOutPullData);
        ASSERT_EQ(got, frames);
        const int32_t gains[2] = {l.left >> 2, l.right >> 2};
        for (uint32_t f = 0; f < frames; ++f) {
          for (uint32_t c = 0; c < 2; ++c) {
            // A mono input feeds both outputs. The shift rounds down, not toward zero: -1 at gain
            // 0x2000 is -8192, which gives -1 and not 0.
            const int64_t product = (int64_t(g_gain_test_samples[in * f + (in == 2 ? c : 0)]) * gains[c]) >> 14;
            const int16_t expect = int16_t(std::clamp<int64_t>(product, -32768, 32767));
            ASSERT_EQ(samples[2 * f + c], expect) << "frame " << f << ", channel " << c;
          }
        }
        EXPECT_EQ(samples.back(), kUntouched) << "nothing past the frames is written";
      }
    }
  }
}

// A caller's buffer on a read-only or an unmapped page, or running from a writable page onto an
// unmapped one, is refused, not written.
TEST_F(SoundGainStageTest, ACallerBufferThatCannotBeWrittenIsRefused) {
  // Four pages of their own: read-only, reserved only, writable, reserved only.
  const uint32_t pages = memory().ReserveFreeRange(0x10000000, 0x70000000, 0x4000, 0x10000, false);
  ASSERT_NE(pages, 0u);
  const uint32_t kReadOnly = pages, kUnmapped = pages + 0x1000, kWritable = pages + 0x2000;
  ASSERT_TRUE(memory().Commit(kReadOnly, 0x1000, orvix::memory::kProtectRead));
  ASSERT_TRUE(memory().Commit(kWritable, 0x1000));
  for (const uint32_t in : {1u, 2u}) {
    // The last buffer starts 8 bytes before the end of the writable page. 16 stereo frames take 64
    // bytes, so the first two frames would fit and the rest would run onto the reserved page.
    for (const uint32_t destination : {kReadOnly, kUnmapped, kWritable + 0x1000 - 8}) {
      SCOPED_TRACE(testing::Message() << in << " channels in, buffer at " << std::hex << destination);
      if (S().base.source != 0) { ASSERT_EQ(SoundOutCallRemoveSource(stage_, 0), 1u); }
      Connect(in, 2);
      SetLevels(0x8000, 0x8000);
      g_gain_test_samples.assign(in * 16, 1000);
      // The request is built by hand because Read always points it at out_.
      const uint32_t request = scratch_ + 16;
      GuestRef<SoundOutPullRequest>(request) = SoundOutPullRequest{16, destination};
      GuestRef<be<uint32_t>>(scratch_ + 32) = 0xDEAD;
      EXPECT_EQ(SoundOutCallPull(stage_, request, scratch_ + 32, 0), kSoundOutPullError);
      EXPECT_EQ(uint32_t(GuestRef<be<uint32_t>>(scratch_ + 32)), 0u);
    }
  }
  // Freshly committed pages read as zero, and a written frame would hold 500 twice, so a zero word
  // shows that the first frame was not stored. The reserved page cannot be read back.
  EXPECT_EQ(uint32_t(GuestRef<be<uint32_t>>(kReadOnly)), 0u) << "the read-only page kept its bytes";
  EXPECT_EQ(uint32_t(GuestRef<be<uint32_t>>(kWritable + 0x1000 - 8)), 0u)
      << "nothing was written before the refusal";
}

TEST_F(SoundGainStageTest, MasterGainScalesBothLevels) {
  Connect(1, 2);
  bridge::GuestInvoke<void>(SoundOutSlotTarget(stage_, kSoundOutSlotSetVolume), stage_, -0x60000);
  const int32_t master = S().base.voice_gain;
  // At a master gain of unity the products below would equal the plain levels and the test would
  // prove nothing.
  ASSERT_NE(master, 0x10000);
  SetLevels(0x10000, 0x8000);
  g_gain_test_samples = {16000};
  int32_t status = 0;
  uint32_t got = 0;
  const std::vector<int16_t> samples = Read(1, 2, &status, &got);
  // The master multiplies each level before the quarter is taken. If it were 0x8000, the left
  // level would be 0x8000 with gain 0x2000, and 16000 would come out as 8000 on the left and 4000
  // on the right.
  const int32_t left = FixedMul16(master, 0x10000), right = FixedMul16(master, 0x8000);
  EXPECT_EQ(int32_t(S().base.working_level[0]), left);
  EXPECT_EQ(int32_t(S().base.working_gain[1]), right >> 2);
  EXPECT_EQ(samples, (std::vector<int16_t>{int16_t((16000 * (left >> 2)) >> 14), int16_t((16000 * (right >> 2)) >> 14)}));
}

// The stage passes the input's status on but settles the count itself: a claim of 900 is cut to
// the 4 frames asked for, and silence counts as 4 although the input claims 0. An error from the
// input still delivers its frames, unlike a refusal by the stage, which gives 0.
TEST_F(SoundGainStageTest, InputStatusesAndCounts) {
  struct Case {
    const char* what;
    int32_t status;
    int64_t claim;
    int32_t expect_status;
    uint32_t expect_got;
    bool written, ended;
  } cases[] = {
      {"silence counts the whole request", kSoundOutPullSilence, 0, kSoundOutPullSilence, 4, false, false},
      {"an unset count gives no frames", kSoundOutPullData, -2, kSoundOutPullData, 0, false, false},
      {"a claim past the request is held", kSoundOutPullData, 900, kSoundOutPullData, 4, true, false},
      {"a short block", kSoundOutPullData, 2, kSoundOutPullData, 2, true, false},
      {"an error passes its frames on", kSoundOutPullError, 3, kSoundOutPullError, 3, true, false},
      {"the end plays its frames and ends", kSoundOutPullEnded, 4, kSoundOutPullEnded, 4, true, true},
      {"the end of data too", kSoundSourceEndOfData, 1, kSoundSourceEndOfData, 1, true, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    if (S().base.source != 0) { ASSERT_EQ(SoundOutCallRemoveSource(stage_, 0), 1u); }
    // A case that ends leaves the stage ended, and it would then give no frames to the next one.
    S().base.node.hold_state = kSoundOutFlowing;
    Connect(1, 1);
    SetLevels(0x8000, 0x8000);
    g_gain_test_samples = {100, 200, 300, 400};
    g_gain_test_status = k.status;
    g_gain_test_claim = k.claim;
    int32_t status = 0;
    uint32_t got = 0;
    const std::vector<int16_t> samples = Read(4, 1, &status, &got);
    EXPECT_EQ(status, k.expect_status);
    EXPECT_EQ(got, k.expect_got);
    EXPECT_EQ(samples[0], k.written ? 50 : kUntouched);
    EXPECT_EQ(S().base.node.hold_state, k.ended ? kSoundOutEnded : kSoundOutFlowing);
    // The end is kept in the stage: the input offers data again, yet the next pull gives the ended
    // status and no frames. This holds after the end-of-data status too.
    if (k.ended) {
      g_gain_test_status = kSoundOutPullData;
      Read(4, 1, &status, &got);
      EXPECT_EQ(status, kSoundOutPullEnded);
      EXPECT_EQ(got, 0u);
    }
  }
  // A held stage gives its own status and no frames, although the last case's input is still
  // connected.
  S().base.node.hold_state = kSoundOutHeld;
  int32_t status = 0;
  uint32_t got = 0;
  EXPECT_EQ(Read(4, 1, &status, &got)[0], kUntouched);
  EXPECT_EQ(status, kSoundOutPullHeld);
  EXPECT_EQ(got, 0u);
}

// The stage's buffer is sized by the input's block: 2 stereo frames of 16 bits take 8 bytes, 64
// take 256. No levels are set here, and the samples come back unchanged, so a new stage plays at
// unity.
TEST_F(SoundGainStageTest, ABufferThatCannotGrowKeepsTheOldOne) {
  Connect(2, 2);
  g_gain_test_samples = {1, 2, 3, 4};
  int32_t status = 0;
  uint32_t got = 0;
  Read(2, 4, &status, &got);
  ASSERT_EQ(status, kSoundOutPullData);
  const uint32_t buffer = S().sub_request.destination;
  EXPECT_EQ(uint32_t(S().buffer_capacity), 8u);

  SoundHeapSetFailureFilter([](uint32_t) { return true; });
  g_gain_test_asked = 0;
  EXPECT_EQ(Read(64, 1, &status, &got)[0], kUntouched);
  EXPECT_EQ(status, kSoundOutPullError);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(g_gain_test_asked, 0u) << "the input is not read into a missing buffer";
  EXPECT_EQ(uint32_t(S().sub_request.destination), buffer);
  EXPECT_EQ(uint32_t(S().buffer_capacity), 8u);

  // Allocations still fail here. The pull works because 8 bytes fit the kept buffer and nothing
  // has to be allocated.
  EXPECT_EQ(Read(2, 4, &status, &got), (std::vector<int16_t>{1, 2, 3, 4})) << "the old buffer still serves";
  SoundHeapSetFailureFilter({});
  Read(64, 1, &status, &got);
  EXPECT_EQ(status, kSoundOutPullData);
  EXPECT_EQ(uint32_t(S().buffer_capacity), 256u);
}

// Two stereo frames are four samples, but a mono caller has room for two. The stage refuses the
// pull rather than mixing down or writing on.
TEST_F(SoundGainStageTest, AStereoInputNeverOverrunsAMonoCaller) {
  Connect(2, 1);
  g_gain_test_samples = {1, 2, 3, 4};
  int32_t status = 0;
  uint32_t got = 0;
  EXPECT_EQ(Read(2, 3, &status, &got), (std::vector<int16_t>{kUntouched, kUntouched, kUntouched}));
  EXPECT_EQ(status, kSoundOutPullError);
  EXPECT_EQ(got, 0u);
}

TEST_F(SoundGainStageTest, CreateWithoutMemoryLeavesTheSlot) {
  SoundHeapSetFailureFilter([](uint32_t) { return true; });
  // This word lies beyond the scratch offsets the helpers use. The stage from SetUp was made
  // before the filter and is deleted as usual.
  const uint32_t slot = scratch_ + 56;
  GuestRef<be<uint32_t>>(slot) = 0x1234;
  EXPECT_EQ(SoundChannelGainStageCreate(slot), -1);
  EXPECT_EQ(uint32_t(GuestRef<be<uint32_t>>(slot)), 0x1234u);
}

}  // namespace
}  // namespace tarn::sound
