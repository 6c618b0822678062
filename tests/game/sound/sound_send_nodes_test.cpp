// The send nodes and the distance filter over a test source: the level applied to what came (unit,
// fractions, saturation, and silence for levels at or below 0 or not finite), the output node's
// update step on a change of key, and the filter's coefficient and its low-pass read back from the
// pull.
#include "game/sound/voices/sound_send_nodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_voice_filter.h"
#include "tests/game/guest_kernel_fixture.h"

namespace tarn::sound {

// A source that plays its sample value and answers whether it has finished.
struct TestSendSource {
  // It has to be first, so that the source's address also serves as the address of a node with its
  // class table and format.
  SoundOutNode base;
  be<int16_t> value;
  // Fills the two bytes after value, so that finished starts on a 4-byte boundary.
  be<uint16_t> pad;
  be<uint32_t> finished;
};

// Fills the whole request with the one value and reports every frame as produced. For 16 stereo
// frames that is 32 samples, or 64 bytes, the exact size of the fixture's buffer.
int32_t TestSendSourcePull(uint32_t node, uint32_t request, uint32_t produced, uint32_t) {
  const SoundOutPullRequest& r = core::GuestRef<SoundOutPullRequest>(request);
  const TestSendSource& s = core::GuestRef<TestSendSource>(node);
  for (uint32_t i = 0; i < r.frames * s.base.format.channels; ++i) {
    core::GuestRef<be<int16_t>>(r.destination + 2 * i) = s.value;
  }
  core::GuestRef<be<uint32_t>>(produced) = r.frames;
  return kSoundOutPullData;
}
uint32_t TestSendSourceFinished(uint32_t node) { return core::GuestRef<TestSendSource>(node).finished; }
// Makes the functions callable through guest addresses, which SetUp puts into the class table.
TARN_GUEST_FUNCTION(TestSendSourcePull);
TARN_GUEST_FUNCTION(TestSendSourceFinished);

namespace {

using core::GuestRef;

// The largest pull the buffer can hold; Pull must not be asked for more.
constexpr uint32_t kFrames = 16;
constexpr uint32_t kRate = 48000;

class SoundSendNodesTest : public test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    *g_sound_heap_bytes = 0;
    // The class tables are filled before the nodes are created, since calls to a node go through
    // its table.
    SoundOutNodeTablesStaticInit();
    SoundSendNodeTablesStaticInit();
    SoundVoiceFilterTableStaticInit();
    format_ = Alloc(sizeof(SoundOutFormat));
    // Tests change this record later to ask for other formats; the two nodes made below have been
    // created by then.
    GuestRef<SoundOutFormat>(format_) = {kSoundOutFormatPcm16, 16, 2, kRate};
    slots_ = Alloc(12);
    request_ = Alloc(sizeof(SoundOutPullRequest));
    produced_ = Alloc(4);
    buffer_ = Alloc(kFrames * 4);
    table_ = Alloc(sizeof(SoundOutClassTable));
    // Only the pull and finished slots are filled and the rest stay zero, so a source must not be
    // deleted through its table. TearDown frees it as a plain block instead.
    GuestRef<SoundOutClassTable>(table_).slots[kSoundOutSlotPull] = TARN_GUEST_ADDRESS(TestSendSourcePull);
    GuestRef<SoundOutClassTable>(table_).slots[kSoundOutSlotFinished] = TARN_GUEST_ADDRESS(TestSendSourceFinished);
    ASSERT_EQ(SoundSendOutputCreate(slots_, format_), 0);
    ASSERT_EQ(SoundVoiceFilterCreate(slots_ + 8, format_), 0);
    output_ = GuestRef<be<uint32_t>>(slots_);
    filter_ = GuestRef<be<uint32_t>>(slots_ + 8);
  }
  void TearDown() override {
    SoundHeapSetFailureFilter({});
    // The nodes go before the blocks, because a node may still refer to a source that lives in
    // one. They were allocated by their create calls and are not in blocks_.
    for (const uint32_t node : {output_, filter_}) SoundOutCallDelete(node, kSoundOutDeleteFree);
    for (const uint32_t b : blocks_) SoundHeapFree(b);
    EXPECT_EQ(*g_sound_heap_bytes, 0u) << "the engine heap is not back at its start";
    GuestKernelTest::TearDown();
  }
  // Returns zeroed memory and records it for TearDown, so a test must not free such a block
  // itself.
  uint32_t Alloc(uint32_t bytes) {
    const uint32_t b = SoundHeapAlloc(bytes);
    std::fill_n(&GuestRef<uint8_t>(b), bytes, uint8_t(0));
    blocks_.push_back(b);
    return b;
  }
  uint32_t Source(int16_t value, uint32_t channels = 2) {
    const uint32_t s = Alloc(sizeof(TestSendSource));
    GuestRef<TestSendSource>(s).base.vtable = table_;
    GuestRef<TestSendSource>(s).base.format = {kSoundOutFormatPcm16, 16, channels, kRate};
    GuestRef<TestSendSource>(s).value = value;
    return s;
  }
  // The samples of one pull (two channels).
  std::vector<int16_t> Pull(uint32_t node, int32_t& status, uint32_t frames = kFrames) {
    // The pattern shows which samples a pull left alone: 0x5A5A after the call means that nothing
    // was written there.
    for (uint32_t i = 0; i < kFrames * 2; ++i) GuestRef<be<int16_t>>(buffer_ + 2 * i) = 0x5A5A;
    GuestRef<SoundOutPullRequest>(request_) = {frames, buffer_};
    GuestRef<be<uint32_t>>(produced_) = 0xDEAD;
    status = SoundOutCallPull(node, request_, produced_, 0);
    std::vector<int16_t> got;
    // Reads two samples per frame whatever the node's channel count, so for a mono node only the
    // first sample of a one-frame pull has a meaning.
    for (uint32_t i = 0; i < frames * 2; ++i) got.push_back(GuestRef<be<int16_t>>(buffer_ + 2 * i));
    return got;
  }
  uint32_t Produced() { return GuestRef<be<uint32_t>>(produced_); }
  SoundSendOutput& O() { return GuestRef<SoundSendOutput>(output_); }
  SoundVoiceFilter& F() { return GuestRef<SoundVoiceFilter>(filter_); }

  uint32_t format_ = 0, slots_ = 0, request_ = 0, produced_ = 0, buffer_ = 0, table_ = 0;
  uint32_t output_ = 0, filter_ = 0;
  std::vector<uint32_t> blocks_;
};

TEST_F(SoundSendNodesTest, TheOutputNodeScalesWhatItsSourceDeliversByItsLevel) {
  int32_t status = 0;
  // Silence is reported through the status and the frame count alone; the caller's buffer keeps
  // its old content.
  EXPECT_EQ(Pull(output_, status)[0], 0x5A5A) << "no source: silence, nothing written";
  EXPECT_EQ(status, kSoundOutPullSilence);
  EXPECT_EQ(Produced(), kFrames);
  ASSERT_EQ(SoundOutCallAddSource(output_, Source(1000)), 0);
  EXPECT_EQ(SoundOutCallAddSource(output_, Source(1000)), -1) << "one source only";
  // 40.0 x 1000 = 40000 is clamped to 32767, whereas an infinite level is treated as invalid and
  // gives 0, not the clamp.
  const struct {
    float level;
    int16_t heard;
  } cases[] = {
      {1.0f, 1000},  {0.5f, 500}, {0.25f, 250}, {40.0f, 32767}, {0.0f, 0}, {-1.0f, 0},
      {std::numeric_limits<float>::quiet_NaN(), 0}, {std::numeric_limits<float>::infinity(), 0},
  };
  for (const auto& c : cases) {
    // The key stays at 7 throughout, so the level has to take effect without a change of key.
    SoundSendOutputSet(output_, 7, c.level);
    const std::vector<int16_t> got = Pull(output_, status);
    EXPECT_EQ(status, kSoundOutPullData) << c.level;
    EXPECT_EQ(Produced(), kFrames) << c.level;
    for (const int16_t s : got) EXPECT_EQ(s, c.heard) << c.level;
  }
  GuestRef<TestSendSource>(O().base.source).value = -1000;
  SoundSendOutputSet(output_, 7, 40.0f);
  // -1000 x 40 = -40000 is clamped to -32768; index 31 is the last of the 16 x 2 samples.
  EXPECT_EQ(Pull(output_, status)[31], -32768) << "saturated below too";
}

TEST_F(SoundSendNodesTest, TheOutputNodeRunsItsUpdateStepOnlyForANewKey) {
  EXPECT_EQ(float(O().level), kSoundSendUnitLevel);
  SoundSendOutputSet(output_, 5, 0.5f);
  // The same key again replaces the level but leaves the update count at 1.
  SoundSendOutputSet(output_, 5, 0.25f);
  EXPECT_EQ(O().key, 5u);
  EXPECT_EQ(O().updates, 1u);
  EXPECT_EQ(float(O().level), 0.25f);
  SoundSendOutputSet(output_, 6, 0.75f);
  EXPECT_EQ(O().key, 6u);
  EXPECT_EQ(O().updates, 2u);
}

TEST_F(SoundSendNodesTest, CreationIsRefusedForAFormatTheNodesCannotTake) {
  // Changed after SetUp has made its own nodes, so only the creations below see 8 bits.
  GuestRef<SoundOutFormat>(format_).bits = 8;
  const uint32_t slot = Alloc(4);
  GuestRef<be<uint32_t>>(slot) = 0xABCD;
  EXPECT_EQ(SoundSendOutputCreate(slot, format_), -1);
  // A refused creation must leave the caller's slot as it was.
  EXPECT_EQ(GuestRef<be<uint32_t>>(slot), 0xABCDu);
  EXPECT_EQ(SoundVoiceFilterCreate(slot, format_), -1);
  EXPECT_EQ(GuestRef<be<uint32_t>>(slot), 0xABCDu);
}

TEST_F(SoundSendNodesTest, TheFilterCoefficientFollowsTheCutoff) {
  const float inf = std::numeric_limits<float>::infinity();
  // A coefficient of 1 passes the input unchanged and 0 holds the last output. In between it is 1
  // - exp(-2 pi x cutoff / rate): 1000 Hz at 48000 gives about 0.123. A rate of 0 has to give 1
  // without a division.
  const struct {
    float cutoff;
    uint32_t rate;
    float coefficient;
  } cases[] = {
      {inf, kRate, 1.0f},
      {std::numeric_limits<float>::quiet_NaN(), kRate, 1.0f},
      {1000.0f, 0, 1.0f},
      {0.0f, kRate, 0.0f},
      {-5.0f, kRate, 0.0f},
      {1000.0f, kRate, float(1.0 - std::exp(-2.0 * M_PI * 1000.0 / kRate))},
      {24000.0f, kRate, float(1.0 - std::exp(-M_PI))},
  };
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(SoundVoiceFilterCoefficient(c.cutoff, c.rate), c.coefficient) << c.cutoff << " " << c.rate;
  }
}

TEST_F(SoundSendNodesTest, TheFilterLowPassesAStepPerChannelAcrossPulls) {
  int32_t status = 0;
  ASSERT_EQ(SoundOutCallAddSource(filter_, Source(10000)), 0);
  EXPECT_EQ(F().base.node.format.channels, 2u);
  for (const int16_t s : Pull(filter_, status)) EXPECT_EQ(s, 10000) << "no cutoff set: unchanged";
  // The first pull left the filter settled at the source's value; from zero, the constant 10000
  // acts as a step.
  F().state[0] = 0.0f;
  F().state[1] = 0.0f;
  const float cutoff = 500.0f;
  SoundVoiceFilterSetCutoff(filter_, cutoff);
  const double a = SoundVoiceFilterCoefficient(cutoff, kRate);
  std::vector<int16_t> got = Pull(filter_, status, 4);
  EXPECT_EQ(status, kSoundOutPullData);
  double y = 0.0;
  for (uint32_t i = 0; i < 4; ++i) {
    // The model of a one-pole low-pass: each frame covers the fraction a of the distance left. At
    // 500 Hz a is about 0.0634, so y runs 633.5, 1226.9 and so on.
    y += a * (10000.0 - y);
    // A tolerance of 1 allows for the conversion to whole samples.
    EXPECT_NEAR(got[2 * i], y, 1.0) << i;
    EXPECT_EQ(got[2 * i], got[2 * i + 1]) << "both channels alike";
  }
  EXPECT_LT(got[0], got[6]) << "rising toward the step";
  // The fifth frame of the same curve, taken by a separate pull; a filter that restarted would be
  // back near 633.
  got = Pull(filter_, status, 1);
  y += a * (10000.0 - y);
  EXPECT_NEAR(got[0], y, 1.0) << "the state carries over to the next pull";
  SoundVoiceFilterSetCutoff(filter_, 0.0f);
  got = Pull(filter_, status, 1);
  EXPECT_NEAR(got[0], y, 1.0) << "a cutoff of 0 holds the output where it is";
}

TEST_F(SoundSendNodesTest, ALowerCutoffPassesLessOfAHighTone) {
  // An alternating full-scale tone at the Nyquist rate, one channel.
  GuestRef<SoundOutFormat>(format_).channels = 1;
  const uint32_t slot = Alloc(4);
  double peaks[2] = {0, 0};
  const float cutoffs[2] = {8000.0f, 1000.0f};
  for (int k = 0; k < 2; ++k) {
    // A new filter for each cutoff, so the second run does not inherit the state of the first.
    ASSERT_EQ(SoundVoiceFilterCreate(slot, format_), 0);
    const uint32_t filter = GuestRef<be<uint32_t>>(slot);
    const uint32_t source = Source(0, 1);
    ASSERT_EQ(SoundOutCallAddSource(filter, source), 0);
    SoundVoiceFilterSetCutoff(filter, cutoffs[k]);
    int32_t status = 0;
    for (uint32_t i = 0; i < 64; ++i) {
      // Pulling one frame at a time lets the source change sign between frames, which makes the
      // fastest tone the rate can carry.
      GuestRef<TestSendSource>(source).value = (i & 1) != 0 ? -20000 : 20000;
      const int16_t s = Pull(filter, status, 1)[0];
      // The first 32 frames are skipped while the filter settles. For this tone the gain tends to
      // a / (2 - a): about 0.48 at 8000 Hz and 0.065 at 1000 Hz, so peaks near 9600 and 1300.
      if (i >= 32) peaks[k] = std::max(peaks[k], std::abs(double(s)));
    }
    // TearDown knows only the fixture's own two nodes, so this filter is freed here, before the
    // slot is reused.
    SoundOutCallDelete(filter, kSoundOutDeleteFree);
  }
  EXPECT_GT(peaks[0], 2 * peaks[1]);
  EXPECT_LT(peaks[0], 20000.0);
}

}  // namespace
}  // namespace tarn::sound
