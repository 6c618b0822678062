// The effect chain's head on its own: the noise burst's decay to silence against a host reference
// of the same arithmetic, holding, triggers and time, and creation without memory.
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


namespace {

using core::GuestRef;

// Drives one head node through the SoundOutCall entries and reads its 16-bit samples back from
// guest memory. SetUp runs the two table initialisers, then creates the node, and TearDown demands
// that the engine heap count is back at zero. Triggers set a level and a decay rate, which later
// pulls turn into samples. Expected samples come from Reference, which repeats the arithmetic on
// the host, so the shared modulation seed must hold the same start value before the two are
// compared.
constexpr uint32_t kBurstFrames = 256;

class SoundNoiseBurstTest : public test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    *g_sound_heap_bytes = 0;
    SoundOutNodeTablesStaticInit();
    SoundNoiseBurstTableStaticInit();
    format_ = Alloc(sizeof(SoundOutFormat));
    // Mono at 48000 frames per second; the rate is the divisor that turns a frame count into
    // seconds in Reference.
    GuestRef<SoundOutFormat>(format_) = {kSoundOutFormatPcm16, 16, 1, 48000};
    slots_ = Alloc(8);
    request_ = Alloc(sizeof(SoundOutPullRequest));
    produced_ = Alloc(4);
    // 1024 bytes, room for two channels of 256 frames. The longest pull here is 480 mono frames,
    // which takes 960 of them.
    buffer_ = Alloc(2 * 2 * kBurstFrames);
    ASSERT_EQ(SoundNoiseBurstCreate(slots_, format_), 0);
    head_ = GuestRef<be<uint32_t>>(slots_);
  }
  void TearDown() override {
    // The creation test ends with its refuse-all filter still set, so it is cleared here before
    // anything else is torn down.
    SoundHeapSetFailureFilter({});
    // The node came from the create call and not from Alloc, so it is not in blocks_ and needs its
    // own delete for the heap count to reach zero.
    SoundOutCallDelete(head_, kSoundOutDeleteFree);
    for (const uint32_t b : blocks_) SoundHeapFree(b);
    EXPECT_EQ(*g_sound_heap_bytes, 0u) << "the engine heap is not back at its start";
    GuestKernelTest::TearDown();
  }
  uint32_t Alloc(uint32_t bytes) {
    const uint32_t b = SoundHeapAlloc(bytes);
    std::fill_n(&GuestRef<uint8_t>(b), bytes, uint8_t(0));
    blocks_.push_back(b);
    return b;
  }
  int32_t Pull(uint32_t node, uint32_t frames) {
    GuestRef<SoundOutPullRequest>(request_) = {frames, buffer_};
    // The marker tells a count the pull wrote, zero included, from one it left alone.
    GuestRef<be<uint32_t>>(produced_) = 0xDEAD;
    return SoundOutCallPull(node, request_, produced_, 0);
  }
  uint32_t Produced() { return GuestRef<be<uint32_t>>(produced_); }
  int16_t Sample(uint32_t i) { return GuestRef<be<int16_t>>(buffer_ + 2 * i); }

  uint32_t format_ = 0, slots_ = 0, request_ = 0, produced_ = 0, buffer_ = 0, head_ = 0;
  std::vector<uint32_t> blocks_;
};

// The burst's samples as its arithmetic gives them, from a seed, over n frames.
struct Reference {
  uint32_t seed;
  float level, rate;
  uint32_t t = 0;
  bool active = true;
  std::vector<int16_t> Run(uint32_t n) {
    std::vector<int16_t> out;
    for (uint32_t i = 0; i < n; ++i) {
      float amp = 0;
      if (active) {
        const float x = rate * (float(t) / 48000.0f);
        amp = float(std::exp(double(x))) * level * kSoundNoiseFullScale;
        // A rate of zero or more replaces the exponential, so a positive rate holds the level and
        // never grows it.
        if (rate >= 0.0f) amp = level * kSoundNoiseFullScale;
        if (amp < 1.0f) active = false;
      }
      // The frame whose amplitude drops below one is already silent. Silent frames step neither
      // the seed nor t.
      if (!active) {
        out.push_back(0);
        continue;
      }
      // The seed is stepped before it is used and wraps modulo 2^32, so from seed 0 the first
      // sample is made from 1013904223.
      seed = seed * 1664525u + 1013904223u;
      const float u = float(seed) * kSoundRandomScale;
      out.push_back(int16_t(uint16_t(uint32_t(math::TruncateToInt32Saturated(double((1.0f - u * 2.0f) * amp))))));
      ++t;
    }
    return out;
  }
};

TEST_F(SoundNoiseBurstTest, ADecayingBurstFallsToSilenceAsItsArithmeticSays) {
  *g_sound_modulation_seed = 0;
  EXPECT_EQ(SoundModulationSeedStep(), 1013904223u) << "seed 0 steps to the increment";
  *g_sound_modulation_seed = 0;
  // The seed is back at zero after the step above. This silent pull must not step it, or the
  // samples below would part from a reference that starts at 0.
  EXPECT_EQ(Pull(head_, 8), kSoundOutPullSilence) << "silent after creation";
  EXPECT_EQ(Produced(), 8u);
  EXPECT_EQ(SoundOutCallFinished(head_), 1u);
  EXPECT_EQ(SoundOutCallTime(head_), kSoundUnsetMarker);
  SoundNoiseBurstTrigger(head_, 1.0f, -3000.0f);
  EXPECT_EQ(SoundOutCallFinished(head_), 0u);
  // At -3000 each frame multiplies the amplitude by exp(-3000 / 48000), about 0.939. Over 256
  // frames that is exp(-16), so the burst ends inside the request.
  Reference ref{0, 1.0f, -3000.0f};
  const std::vector<int16_t> want = ref.Run(kBurstFrames);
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

TEST_F(SoundNoiseBurstTest, TriggersHoldingAndTime) {
  SoundNoiseBurst& b = GuestRef<SoundNoiseBurst>(head_);
  SoundNoiseBurstTrigger(head_, 0.0f, -1.0f);
  EXPECT_EQ(b.active, 0u) << "a level of zero stays silent";

  // A holding rate plays at its level; time grows by a frame's worth per frame.
  SoundNoiseBurstTrigger(head_, 0.25f, 0.0f);
  EXPECT_EQ(Pull(head_, 0), kSoundOutPullData);
  EXPECT_EQ(Produced(), 0u) << "a request of no frames";
  EXPECT_EQ(Pull(head_, 480), kSoundOutPullData);
  // 480 / 48000 is 0.01 seconds; the empty pull before it added nothing.
  EXPECT_FLOAT_EQ(SoundOutCallTime(head_), 0.01f);
  for (uint32_t i = 0; i < 480; ++i) ASSERT_LE(std::abs(int(Sample(i))), 8192) << i;

  // A second trigger while active adds to the decayed level, at most one, and restarts the time.
  SoundNoiseBurstTrigger(head_, 0.9f, -10.0f);
  // Rate 0 left the level at 0.25, so 0.25 + 0.9 = 1.15 is cut to one.
  EXPECT_FLOAT_EQ(float(b.level), 1.0f);
  EXPECT_EQ(b.frames_since_trigger, 0u);
  EXPECT_EQ(float(b.decay_rate), -10.0f);
  EXPECT_EQ(Pull(head_, 48), kSoundOutPullData);
  SoundNoiseBurstTrigger(head_, 0.1f, -10.0f);
  // 48 frames are 0.001 seconds, so the old level decays to exp(-0.01), about 0.99. Adding 0.1
  // passes one, and the cap is what gets compared.
  const float decayed = float(std::exp(double(-10.0f * (48.0f / 48000.0f))));
  EXPECT_FLOAT_EQ(float(b.level), std::fma(decayed, 1.0f, 0.1f) < 1.0f ? std::fma(decayed, 1.0f, 0.1f) : 1.0f);

  // A holding level whose amplitude is below one silences the whole request at once.
  SoundNoiseBurstReset(head_);
  EXPECT_EQ(SoundOutCallTime(head_), kSoundUnsetMarker);
  SoundNoiseBurstTrigger(head_, 1.0f / 65536.0f, 1.0f);
  // The fill shows that the zeros are written by the pull. That pull still answers data because
  // the burst was active when it began; the next one answers silence.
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
  EXPECT_EQ(Pull(head_, 8), kSoundOutPullHeld);
  EXPECT_EQ(Produced(), 0u);
}

TEST_F(SoundNoiseBurstTest, CreationTakesNothingWithoutMemory) {
  const uint32_t slot = Alloc(4);
  GuestRef<be<uint32_t>>(slot) = 0xABCD;
  // The filter goes on after the slot is allocated, since Alloc takes from the same heap. A failed
  // creation must leave the slot's marker in place.
  SoundHeapSetFailureFilter([](uint32_t) { return true; });
  EXPECT_EQ(SoundNoiseBurstCreate(slot, format_), -1);
  EXPECT_EQ(GuestRef<be<uint32_t>>(slot), 0xABCDu);
}

}  // namespace
}  // namespace tarn::sound
