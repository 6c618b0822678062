// The effect chain's head and stages on their own: the head's noise burst (its decay to silence
// against a host reference of the same arithmetic, holding, triggers and time), a stage passing
// its one source's pull through (as the requester), refusing a second or an unfit source and
// holding, and creation refused for a format it cannot take.
#include "game/sound/voices/sound_chain_nodes.h"
#include "game/sound/voices/sound_noise_burst.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/sound_engine_globals.h"
#include "tests/game/guest_kernel_fixture.h"

namespace tarn::sound {

// A source that writes its frame count as samples and answers its code.
struct TestChainSource {
  // Must stay the first member: the engine gets this object's address as a plain node, and the
  // callbacks turn the same address back into a TestChainSource.
  SoundOutNode base;
  be<int32_t> code;
  be<uint32_t> finished;
  be<uint32_t> requester;
};

// Fills the requested frames with 100, 101 and so on, so a six-frame pull ends with 105. It
// reports all frames as produced whatever code it returns, and notes who asked.
int32_t TestChainSourcePull(uint32_t node, uint32_t request, uint32_t produced, uint32_t requester) {
  TestChainSource& s = core::GuestRef<TestChainSource>(node);
  const SoundOutPullRequest& r = core::GuestRef<SoundOutPullRequest>(request);
  for (uint32_t i = 0; i < r.frames; ++i) core::GuestRef<be<int16_t>>(r.destination + 2 * i) = int16_t(100 + i);
  core::GuestRef<be<uint32_t>>(produced) = r.frames;
  s.requester = requester;
  return s.code;
}
uint32_t TestChainSourceFinished(uint32_t node) { return core::GuestRef<TestChainSource>(node).finished; }
TARN_GUEST_FUNCTION(TestChainSourcePull);
TARN_GUEST_FUNCTION(TestChainSourceFinished);

namespace {

using core::GuestRef;

constexpr uint32_t kBurstFrames = 256;

class SoundChainNodesTest : public test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    *g_sound_heap_bytes = 0;
    // The class tables are set up before any node is created, because the SoundOutCall functions
    // reach a node's behaviour through its table.
    SoundOutNodeTablesStaticInit();
    SoundChainNodeTablesStaticInit();
    SoundNoiseBurstTableStaticInit();
    format_ = Alloc(sizeof(SoundOutFormat));
    GuestRef<SoundOutFormat>(format_) = {kSoundOutFormatPcm16, 16, 1, 48000};
    slots_ = Alloc(8);
    request_ = Alloc(sizeof(SoundOutPullRequest));
    produced_ = Alloc(4);
    // Room for 512 mono 16-bit samples, twice kBurstFrames. The largest pull in these tests is 480
    // frames; a longer one needs a larger buffer.
    buffer_ = Alloc(2 * 2 * kBurstFrames);
    table_ = Alloc(sizeof(SoundOutClassTable));
    GuestRef<SoundOutClassTable>(table_).slots[kSoundOutSlotPull] = TARN_GUEST_ADDRESS(TestChainSourcePull);
    GuestRef<SoundOutClassTable>(table_).slots[kSoundOutSlotFinished] = TARN_GUEST_ADDRESS(TestChainSourceFinished);
    // Each creation writes the new node's address into the slot it is given: the head into the
    // first word, the stage into the second.
    ASSERT_EQ(SoundNoiseBurstCreate(slots_, format_), 0);
    ASSERT_EQ(SoundChainStageCreate(slots_ + 4, format_), 0);
    head_ = GuestRef<be<uint32_t>>(slots_);
    stage_ = GuestRef<be<uint32_t>>(slots_ + 4);
  }
  void TearDown() override {
    // The last test leaves a filter that fails every allocation, so it is cleared before anything
    // else is torn down.
    SoundHeapSetFailureFilter({});
    SoundOutCallDelete(head_, kSoundOutDeleteFree);
    SoundOutCallDelete(stage_, kSoundOutDeleteFree);
    // Once both nodes and every tracked block are gone, the byte total must be back at the zero
    // set in SetUp, so a leak in any test shows up here.
    for (const uint32_t b : blocks_) SoundHeapFree(b);
    EXPECT_EQ(*g_sound_heap_bytes, 0u) << "the engine heap is not back at its start";
    GuestKernelTest::TearDown();
  }
  // Returns zeroed engine-heap memory that TearDown frees. The address is used without a null
  // check, so call this before installing a failure filter, as the last test does.
  uint32_t Alloc(uint32_t bytes) {
    const uint32_t b = SoundHeapAlloc(bytes);
    std::fill_n(&GuestRef<uint8_t>(b), bytes, uint8_t(0));
    blocks_.push_back(b);
    return b;
  }
  // The 22050 rate differs on purpose from the stage's 48000, so a stage that takes over its
  // source's format can be told from one that keeps its own.
  uint32_t Source(uint32_t bits = 16) {
    const uint32_t s = Alloc(sizeof(TestChainSource));
    GuestRef<TestChainSource>(s).base.vtable = table_;
    GuestRef<TestChainSource>(s).base.format = {kSoundOutFormatPcm16, bits, 1, 22050};
    return s;
  }
  // Produced is preset to 0xDEAD, so a later reading of 0 means the node wrote 0 rather than left
  // the word alone. The requester passed is 0.
  int32_t Pull(uint32_t node, uint32_t frames) {
    GuestRef<SoundOutPullRequest>(request_) = {frames, buffer_};
    GuestRef<be<uint32_t>>(produced_) = 0xDEAD;
    return SoundOutCallPull(node, request_, produced_, 0);
  }
  uint32_t Produced() { return GuestRef<be<uint32_t>>(produced_); }
  int16_t Sample(uint32_t i) { return GuestRef<be<int16_t>>(buffer_ + 2 * i); }

  uint32_t format_ = 0, slots_ = 0, request_ = 0, produced_ = 0, buffer_ = 0, table_ = 0, head_ = 0, stage_ = 0;
  std::vector<uint32_t> blocks_;
};

// The burst's samples as its arithmetic gives them, from a seed, over n frames.
struct Reference {
  uint32_t seed;
  float level, rate;
  uint32_t t = 0;
  bool active = true;
  // The samples are compared for exact equality, so the order of operations and the float and
  // double steps must match the burst's own arithmetic.
  std::vector<int16_t> Run(uint32_t n) {
    std::vector<int16_t> out;
    for (uint32_t i = 0; i < n; ++i) {
      float amp = 0;
      if (active) {
        // Time is counted in frames at 48000 per second. With rate -3000 the exponent is 0 at
        // frame 0 and -1 at frame 16, so the amplitude drops by a factor of e every 16 frames.
        const float x = rate * (float(t) / 48000.0f);
        amp = float(std::exp(double(x))) * level * kSoundNoiseFullScale;
        // A rate of zero or more holds the level instead of growing, so the exponential is
        // discarded.
        if (rate >= 0.0f) amp = level * kSoundNoiseFullScale;
        // The frame that first falls below one is already silent, and nothing switches the burst
        // on again within the run.
        if (amp < 1.0f) active = false;
      }
      if (!active) {
        out.push_back(0);
        continue;
      }
      // The seed steps before it is used and wraps at 32 bits. Silent frames skip this, so they
      // consume no random numbers.
      seed = seed * 1664525u + 1013904223u;
      const float u = float(seed) * kSoundRandomScale;
      // A u of 0 gives the full positive amplitude, 0.5 gives zero and 1 the full negative
      // amplitude.
      out.push_back(int16_t(uint16_t(uint32_t(math::TruncateToInt32Saturated(double((1.0f - u * 2.0f) * amp))))));
      ++t;
    }
    return out;
  }
};

TEST_F(SoundChainNodesTest, ADecayingBurstFallsToSilenceAsItsArithmeticSays) {
  *g_sound_modulation_seed = 0;
  EXPECT_EQ(SoundModulationSeedStep(), 1013904223u) << "seed 0 steps to the increment";
  *g_sound_modulation_seed = 0;
  // This silent pull comes after the seed was set back to 0, and the reference below also starts
  // from 0, so the comparison holds only if silence leaves the seed untouched.
  EXPECT_EQ(Pull(head_, 8), kSoundOutPullSilence) << "silent after creation";
  EXPECT_EQ(Produced(), 8u);
  EXPECT_EQ(SoundOutCallFinished(head_), 1u);
  EXPECT_EQ(SoundOutCallTime(head_), kSoundUnsetMarker);
  SoundNoiseBurstTrigger(head_, 1.0f, -3000.0f);
  EXPECT_EQ(SoundOutCallFinished(head_), 0u);
  Reference ref{0, 1.0f, -3000.0f};
  const std::vector<int16_t> want = ref.Run(kBurstFrames);
  // The burst dies inside this request, yet the answer is still data; only the next pull reports
  // silence.
  EXPECT_EQ(Pull(head_, kBurstFrames), kSoundOutPullData);
  EXPECT_EQ(Produced(), kBurstFrames);
  std::vector<int16_t> got;
  for (uint32_t i = 0; i < kBurstFrames; ++i) got.push_back(Sample(i));
  EXPECT_EQ(got, want);
  EXPECT_GT(std::abs(int(got[0])), 1000) << "the first sample has the full level";
  EXPECT_EQ(got.back(), 0) << "the rest of the request is silent";
  EXPECT_EQ(GuestRef<SoundNoiseBurst>(head_).active, 0u);
  EXPECT_EQ(GuestRef<SoundNoiseBurst>(head_).frames_since_trigger, 0u);
  EXPECT_EQ(Pull(head_, 16), kSoundOutPullSilence);
  EXPECT_EQ(Produced(), 16u);
}

TEST_F(SoundChainNodesTest, TriggersHoldingAndTime) {
  SoundNoiseBurst& b = GuestRef<SoundNoiseBurst>(head_);
  SoundNoiseBurstTrigger(head_, 0.0f, -1.0f);
  EXPECT_EQ(b.active, 0u) << "a level of zero stays silent";

  // A holding rate plays at its level; time grows by a frame's worth per frame.
  SoundNoiseBurstTrigger(head_, 0.25f, 0.0f);
  // An empty request does not end the burst: the pull after it still plays.
  EXPECT_EQ(Pull(head_, 0), kSoundOutPullData);
  EXPECT_EQ(Produced(), 0u) << "a request of no frames";
  EXPECT_EQ(Pull(head_, 480), kSoundOutPullData);
  // 480 frames at 48000 per second are 0.01 seconds.
  EXPECT_FLOAT_EQ(SoundOutCallTime(head_), 0.01f);
  // A quarter of the 16-bit range of 32768 is 8192, the most a held level of 0.25 may reach.
  for (uint32_t i = 0; i < 480; ++i) ASSERT_LE(std::abs(int(Sample(i))), 8192) << i;

  // A second trigger while active adds to the decayed level, at most one, and restarts the time.
  SoundNoiseBurstTrigger(head_, 0.9f, -10.0f);
  // The held 0.25 has not decayed, so adding 0.9 gives 1.15, which is capped at 1.
  EXPECT_FLOAT_EQ(float(b.level), 1.0f);
  EXPECT_EQ(b.frames_since_trigger, 0u);
  EXPECT_EQ(float(b.decay_rate), -10.0f);
  EXPECT_EQ(Pull(head_, 48), kSoundOutPullData);
  SoundNoiseBurstTrigger(head_, 0.1f, -10.0f);
  // 48 frames are 0.001 seconds, so the level 1 has decayed to exp(-0.01), about 0.990. Adding 0.1
  // gives 1.09, and the expected value is the capped 1.
  const float decayed = float(std::exp(double(-10.0f * (48.0f / 48000.0f))));
  EXPECT_FLOAT_EQ(float(b.level), std::fma(decayed, 1.0f, 0.1f) < 1.0f ? std::fma(decayed, 1.0f, 0.1f) : 1.0f);

  // A holding level whose amplitude is below one silences the whole request at once.
  SoundNoiseBurstReset(head_);
  EXPECT_EQ(SoundOutCallTime(head_), kSoundUnsetMarker);
  SoundNoiseBurstTrigger(head_, 1.0f / 65536.0f, 1.0f);
  // The buffer is filled with a nonzero pattern first, so the zeros read below must have been
  // written by the pull.
  for (uint32_t i = 0; i < 8; ++i) GuestRef<be<int16_t>>(buffer_ + 2 * i) = 0x5A5A;
  EXPECT_EQ(Pull(head_, 8), kSoundOutPullData);
  EXPECT_EQ(Produced(), 8u);
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(Sample(i), 0);
  EXPECT_EQ(Pull(head_, 8), kSoundOutPullSilence);

  // Formats: the channel count is not compared; held and ended pass through.
  const uint32_t stereo = Alloc(sizeof(SoundOutFormat));
  GuestRef<SoundOutFormat>(stereo) = {kSoundOutFormatPcm16, 16, 2, 48000};
  EXPECT_EQ(SoundOutCallIsFormatSupported(head_, stereo), 1u);
  GuestRef<SoundOutFormat>(stereo).rate = 44100;
  EXPECT_EQ(SoundOutCallIsFormatSupported(head_, stereo), 0u);
  SoundOutNodeHold(head_);
  // The burst has already gone silent here, so this also shows that a hold takes precedence over
  // the silence answer and produces no frames.
  EXPECT_EQ(Pull(head_, 8), kSoundOutPullHeld);
  EXPECT_EQ(Produced(), 0u);
}

TEST_F(SoundChainNodesTest, AStagePassesItsOneSourceThrough) {
  EXPECT_EQ(Pull(stage_, 4), kSoundOutPullSilence) << "no source yet";
  EXPECT_EQ(Produced(), 4u);
  EXPECT_EQ(SoundOutCallFinished(stage_), 1u);
  // The refused source does not occupy the stage's single place, since the 16-bit one is accepted
  // right after.
  EXPECT_EQ(SoundOutCallAddSource(stage_, Source(8)), -1) << "an 8-bit source";
  const uint32_t source = Source();
  ASSERT_EQ(SoundOutCallAddSource(stage_, source), 0);
  EXPECT_EQ(SoundOutCallAddSource(stage_, Source()), -1) << "a second source";
  const SoundChainStage& s = GuestRef<SoundChainStage>(stage_);
  EXPECT_EQ(s.node.format.rate, 22050u) << "the source's format";
  EXPECT_EQ(s.node.source_count, 1u);

  // The stage hands back its source's code unchanged along with the samples. Pull passes requester
  // 0, but the source sees the stage's address, so the stage names itself when it asks.
  for (const int32_t code : {kSoundOutPullData, kSoundOutPullEnded}) {
    GuestRef<TestChainSource>(source).code = code;
    EXPECT_EQ(Pull(stage_, 6), code);
    EXPECT_EQ(Produced(), 6u);
    EXPECT_EQ(Sample(0), 100);
    EXPECT_EQ(Sample(5), 105);
    EXPECT_EQ(GuestRef<TestChainSource>(source).requester, stage_);
  }
  for (const uint32_t finished : {0u, 1u}) {
    GuestRef<TestChainSource>(source).finished = finished;
    EXPECT_EQ(SoundOutCallFinished(stage_), finished);
  }
  SoundChainStageUpdate(stage_, 0x1234);
  EXPECT_EQ(s.control, 0x1234u);
  EXPECT_EQ(s.updates, 1u);

  SoundOutNodeHold(stage_);
  // The source is still attached and set to answer ended, so the held answer comes from the stage
  // itself.
  EXPECT_EQ(Pull(stage_, 6), kSoundOutPullHeld);
  EXPECT_EQ(Produced(), 0u);
  SoundOutNodeUnhold(stage_);
  // Sources are removed by index, not by address. Index 1 does not exist, index 0 succeeds once,
  // and a repeat on the empty stage returns 0.
  EXPECT_EQ(SoundOutCallRemoveSource(stage_, 1), 0u);
  EXPECT_EQ(SoundOutCallRemoveSource(stage_, 0), 1u);
  EXPECT_EQ(s.node.source_count, 0u);
  EXPECT_EQ(SoundOutCallRemoveSource(stage_, 0), 0u);
}

TEST_F(SoundChainNodesTest, CreationRefusesAFormatItCannotTakeAndTakesNothingWithoutMemory) {
  const uint32_t slot = Alloc(4);
  // A marker value in the slot shows that a failed creation writes nothing there, not even a null.
  GuestRef<be<uint32_t>>(slot) = 0xABCD;
  GuestRef<SoundOutFormat>(format_) = {kSoundOutFormatPcm16, 8, 1, 48000};
  EXPECT_EQ(SoundChainStageCreate(slot, format_), -1);
  EXPECT_EQ(GuestRef<be<uint32_t>>(slot), 0xABCDu);
  // The valid format is restored so that the two failures below can only come from the
  // allocations.
  GuestRef<SoundOutFormat>(format_) = {kSoundOutFormatPcm16, 16, 1, 48000};
  SoundHeapSetFailureFilter([](uint32_t) { return true; });
  EXPECT_EQ(SoundNoiseBurstCreate(slot, format_), -1);
  EXPECT_EQ(SoundChainStageCreate(slot, format_), -1);
  EXPECT_EQ(GuestRef<be<uint32_t>>(slot), 0xABCDu);
}

}  // namespace
}  // namespace tarn::sound
