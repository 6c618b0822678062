// The tone generator made by its creator and pulled through its class table, its samples read
// back from the guest buffer: the strict threshold, the 12-sample pulse (in one block and carried
// across short ones), the decaying tone with its peak and its end at the envelope floor, a tone
// below the floor from its first sample, hold states, stop, time, NaN envelopes and samples held
// at the 16-bit limits.
#include "game/sound/output/sound_tone_generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/manager/sound_voice_services.h"
#include "game/sound/output/sound_out_converter.h"
#include "game/sound/sound_engine_globals.h"
#include "tests/game/guest_kernel_fixture.h"

namespace tarn::sound {
namespace {

using core::GuestRef;

constexpr uint32_t kRate = 48000;
constexpr uint32_t kBufferFrames = 512;
// Marks the buffer before a pull, so that samples written as zero can be told from samples not
// written.
constexpr int16_t kUntouched = 0x5A5A;

// The second parameter that selects the pulse: the one whose scaled frequency is the unit.
float PulseFrequency() {
  // The division rounds, so multiplying back can miss the unit by a step. The loops then move the
  // quotient one float at a time until the product, formed in double and rounded to float, matches
  // exactly.
  float f = kSoundToneUnit / kSoundToneFrequencyScale;
  while (float(double(f) * double(kSoundToneFrequencyScale)) < kSoundToneUnit) f = std::nextafter(f, 1.0f);
  while (float(double(f) * double(kSoundToneFrequencyScale)) > kSoundToneUnit) f = std::nextafter(f, 0.0f);
  // Without an exact match the generator would play a tone instead of the pulse, so the tests that
  // use this value would fail in a confusing way.
  EXPECT_EQ(float(double(f) * double(kSoundToneFrequencyScale)), kSoundToneUnit);
  return f;
}

class SoundToneGeneratorTest : public test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    *g_sound_heap_bytes = 0;
    SoundOutNodeTablesStaticInit();
    SoundOutToneGenTableStaticInit();
    format_ = Alloc(sizeof(SoundOutFormat));
    SetFormat({kSoundOutFormatPcm16, 16, 1, kRate});
    slot_ = Alloc(4);
    request_ = Alloc(sizeof(SoundOutPullRequest));
    produced_ = Alloc(4);
    buffer_ = Alloc(kBufferFrames * 2);
    // Creation comes after both table set-ups, as the tests reach the generator through its class
    // table.
    ASSERT_EQ(SoundOutToneGenCreate(slot_, format_), 0);
    tone_ = GuestRef<be<uint32_t>>(slot_);
  }
  void TearDown() override {
    // The creation test ends with its filter still set, so it is cleared here before the generator
    // and the blocks are released.
    SoundHeapSetFailureFilter({});
    if (tone_ != 0) SoundOutCallDelete(tone_, kSoundOutDeleteFree);
    for (const uint32_t b : blocks_) SoundHeapFree(b);
    EXPECT_EQ(*g_sound_heap_bytes, 0u) << "the engine heap is not back at its start";
    GuestKernelTest::TearDown();
  }
  // Zeroes the block and records it for TearDown. The generator itself is not in this list and is
  // deleted separately.
  uint32_t Alloc(uint32_t bytes) {
    const uint32_t b = SoundHeapAlloc(bytes);
    std::fill_n(&GuestRef<uint8_t>(b), bytes, uint8_t(0));
    blocks_.push_back(b);
    return b;
  }
  // Changes the shared format record that the next creation reads.
  void SetFormat(SoundOutFormat f) { GuestRef<SoundOutFormat>(format_) = f; }
  SoundOutToneGen& G() { return GuestRef<SoundOutToneGen>(tone_); }

  // Pulls frames into a buffer marked untouched; the samples of the whole buffer.
  std::vector<int16_t> Pull(uint32_t frames, int32_t& status) {
    // The whole buffer is marked, but the result holds just the requested frames, which must not
    // exceed kBufferFrames. To look past them a test reads the buffer itself.
    for (uint32_t i = 0; i < kBufferFrames; ++i) GuestRef<be<int16_t>>(buffer_ + 2 * i) = kUntouched;
    GuestRef<SoundOutPullRequest>(request_) = {frames, buffer_};
    GuestRef<be<uint32_t>>(produced_) = 0xDEAD;
    status = SoundOutCallPull(tone_, request_, produced_, 0);
    std::vector<int16_t> got;
    for (uint32_t i = 0; i < frames; ++i) got.push_back(GuestRef<be<int16_t>>(buffer_ + 2 * i));
    return got;
  }
  uint32_t Produced() { return GuestRef<be<uint32_t>>(produced_); }

  uint32_t format_ = 0, slot_ = 0, request_ = 0, produced_ = 0, buffer_ = 0, tone_ = 0;
  std::vector<uint32_t> blocks_;
};

TEST_F(SoundToneGeneratorTest, AFreshGeneratorIsSilentAndAnswersEveryPullWithSilence) {
  EXPECT_EQ(G().active, 0u);
  EXPECT_EQ(G().counter, 0u);
  EXPECT_EQ(float(G().amplitude), kSoundToneUnit);
  EXPECT_EQ(float(G().frequency), kSoundToneUnit);
  EXPECT_EQ(float(G().envelope_rate), kSoundToneUnit);
  EXPECT_EQ(G().node.format.rate, kRate);
  EXPECT_EQ(SoundOutCallFinished(tone_), 1u);
  // An idle generator answers a special time here, not a position of zero. While it plays, its
  // time is the counter divided by the rate.
  EXPECT_EQ(SoundOutCallTime(tone_), SoundTimeToFloat(kSoundFirstSpecialTime));
  int32_t status = 0;
  const std::vector<int16_t> got = Pull(64, status);
  EXPECT_EQ(status, kSoundOutPullSilence);
  // Silence still accounts for the frames asked for, unlike a held pull, which produces none.
  EXPECT_EQ(Produced(), 64u);
  EXPECT_EQ(got, std::vector<int16_t>(64, kUntouched)) << "a silent block is not written";
}

TEST_F(SoundToneGeneratorTest, CreationRefusesAnythingButMono16BitPcmAndTakesNothingWithoutMemory) {
  // Each entry differs from the accepted format in one field: the channels, the format code, then
  // the bits.
  const SoundOutFormat refused[] = {{kSoundOutFormatPcm16, 16, 2, kRate}, {2, 16, 1, kRate}, {kSoundOutFormatPcm16, 8, 1, kRate}};
  const uint32_t slot = Alloc(4);
  for (const SoundOutFormat& f : refused) {
    SetFormat(f);
    GuestRef<be<uint32_t>>(slot) = 0xABCD;
    EXPECT_EQ(SoundOutToneGenCreate(slot, format_), -1) << f.channels << " " << f.code << " " << f.bits;
    EXPECT_EQ(GuestRef<be<uint32_t>>(slot), 0xABCDu);
  }
  // Back to the accepted format, so that the refusal below can come from the failed allocation
  // alone.
  SetFormat({kSoundOutFormatPcm16, 16, 1, kRate});
  SoundHeapSetFailureFilter([](uint32_t size) { return size == sizeof(SoundOutToneGen); });
  EXPECT_EQ(SoundOutToneGenCreate(slot, format_), -1);
  EXPECT_EQ(GuestRef<be<uint32_t>>(slot), 0xABCDu);
}

TEST_F(SoundToneGeneratorTest, OnlyALevelAboveTheThresholdStartsIt) {
  // The comparison is strict, so a level equal to the threshold does not start the tone. NaN
  // compares false with everything and is turned away by the same test.
  for (const float level : {kSoundToneThreshold, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
    SoundOutToneGenSetParams(tone_, level, 2.0f);
    EXPECT_EQ(G().active, 0u) << level;
    EXPECT_EQ(float(G().frequency), kSoundToneUnit) << "nothing else changes";
  }
  SoundOutToneGenSetParams(tone_, 0.5f, 2.0f);
  EXPECT_EQ(G().active, 1u);
  EXPECT_EQ(float(G().frequency), float(2.0 * double(kSoundToneFrequencyScale)));
  // The envelope's rate is the negated frequency, so a higher tone also dies away faster.
  EXPECT_EQ(float(G().envelope_rate), -float(G().frequency));
  EXPECT_EQ(float(G().level), 0.5f);
  EXPECT_EQ(SoundOutCallFinished(tone_), 0u);
  int32_t status = 0;
  // Moves the counter to 16, so that the next check can tell a counter left alone from one that
  // was reset.
  Pull(16, status);
  // The frequency argument of 5 is ignored along with the level, and the counter keeps its 16.
  // SoundOutToneGenStop differs here, as it resets the counter.
  SoundOutToneGenSetParams(tone_, kSoundToneThreshold, 5.0f);
  EXPECT_EQ(G().active, 0u);
  EXPECT_EQ(G().counter, 16u) << "a level at the threshold silences and changes nothing else";
  EXPECT_EQ(float(G().frequency), float(2.0 * double(kSoundToneFrequencyScale)));
}

TEST_F(SoundToneGeneratorTest, APulseIsFiveHighAndSevenLowSamplesThenSilence) {
  SoundOutToneGenSetParams(tone_, 0.5f, PulseFrequency());
  int32_t status = -5;
  // The pulse is 5 + 7 = 12 samples, each scaled by the level and cut to an integer. The other 20
  // of the 32 frames must be written as zero, since untouched ones would show the mark.
  std::vector<int16_t> want(5, int16_t(0.5f * kSoundTonePulseHigh));
  want.insert(want.end(), 7, int16_t(0.5f * kSoundTonePulseLow));
  want.insert(want.end(), 20, 0);
  EXPECT_EQ(Pull(32, status), want);
  EXPECT_EQ(status, kSoundOutPullData);
  EXPECT_EQ(Produced(), 32u);
  EXPECT_EQ(G().active, 0u);
  // The end of the pulse resets the counter, so a later start begins at the first high sample.
  EXPECT_EQ(G().counter, 0u);
  Pull(32, status);
  EXPECT_EQ(status, kSoundOutPullSilence);

  // Exactly twelve frames: nothing left over to clear.
  SoundOutToneGenSetParams(tone_, 1.0f, PulseFrequency());
  EXPECT_EQ(Pull(12, status)[11], int16_t(kSoundTonePulseLow));
  EXPECT_EQ(status, kSoundOutPullData);
  // The pulse ends within the pull that delivers its twelfth sample, so no further pull is needed
  // before it counts as finished.
  EXPECT_EQ(SoundOutCallFinished(tone_), 1u);
}

TEST_F(SoundToneGeneratorTest, APulseCarriesOnAcrossBlocksShorterThanIt) {
  SoundOutToneGenSetParams(tone_, 1.0f, PulseFrequency());
  const int16_t hi = int16_t(kSoundTonePulseHigh), lo = int16_t(kSoundTonePulseLow);
  int32_t status = 0;
  // The first block holds the 5 high samples and 3 of the 7 low ones. The counter stays at 8, and
  // the next block goes on with the 4 low samples left, then zeros.
  EXPECT_EQ(Pull(8, status), (std::vector<int16_t>{hi, hi, hi, hi, hi, lo, lo, lo}));
  EXPECT_EQ(status, kSoundOutPullData);
  EXPECT_EQ(G().active, 1u);
  EXPECT_EQ(SoundOutCallTime(tone_), 8.0f / float(kRate));
  EXPECT_EQ(Pull(8, status), (std::vector<int16_t>{lo, lo, lo, lo, 0, 0, 0, 0}));
  EXPECT_EQ(status, kSoundOutPullData);
  EXPECT_EQ(G().active, 0u);
  Pull(8, status);
  EXPECT_EQ(status, kSoundOutPullSilence);
}

TEST_F(SoundToneGeneratorTest, AToneRisesToItsLevelAndDecaysUntilTheFloorEndsIt) {
  // 1 kHz at 48 kHz peaks a quarter of a radian-turn in: at sample 6.
  for (const float level : {1.0f, 0.25f}) {
    SoundOutToneGenSetParams(tone_, level, 1.0f);
    int32_t status = 0;
    const std::vector<int16_t> got = Pull(256, status);
    EXPECT_EQ(status, kSoundOutPullData);
    EXPECT_EQ(Produced(), 256u);
    const auto peak = std::max_element(got.begin(), got.end());
    // One turn is 48000 / 1000 = 48 samples, so a steady sine would peak at sample 12. The decay
    // acts from the start and brings the peak forward to 6, whatever the level.
    EXPECT_EQ(peak - got.begin(), 6) << level;
    // The peak reaches the full level in spite of the decay, so the amplitude makes up for what
    // the envelope has taken by then. The tolerance of 2 leaves room for rounding.
    EXPECT_NEAR(*peak, level * kSoundToneAmplitudeScale, 2.0) << level;
    EXPECT_EQ(got[0], 0);
    for (size_t i = 1; i < 6; ++i) EXPECT_LT(got[i], got[i + 1]) << i;
    // The envelope falls below the floor within the block, and from there on the block is zero.
    const auto last = std::find_if(got.rbegin(), got.rend(), [](int16_t s) { return s != 0; });
    // Gives the index just after the last sample that is not zero. A block of zeros gives 0 and
    // fails the lower bound below.
    const size_t end = size_t(got.rend() - last);
    EXPECT_GT(end, 20u);
    EXPECT_LT(end, 100u);
    // The first half-turn is above zero, the second at or below it.
    for (size_t i = 1; i < 24; ++i) EXPECT_GT(got[i], 0) << i;
    // Zero is allowed here because the tone can pass the floor within this half-turn, and small
    // negative values become 0 as integers. Sample 30 is checked apart to show that the tone does
    // go negative.
    for (size_t i = 24; i < 48; ++i) EXPECT_LE(got[i], 0) << i;
    EXPECT_LT(got[30], 0);
    EXPECT_EQ(G().active, 0u);
    EXPECT_EQ(G().counter, 0u);
    Pull(256, status);
    EXPECT_EQ(status, kSoundOutPullSilence);
  }
}

TEST_F(SoundToneGeneratorTest, AToneBelowTheFloorFromItsFirstSampleWritesAZeroBlockThenSilence) {
  SoundOutToneGenSetParams(tone_, 1.0e-6f, 1.0f);
  // Makes sure that this level really gives an amplitude below the floor, otherwise the test would
  // cover an ordinary tone. The level is still above the start threshold, so the generator does
  // start.
  ASSERT_LT(float(G().amplitude), kSoundToneEnvelopeFloor);
  int32_t status = 0;
  EXPECT_EQ(Pull(40, status), std::vector<int16_t>(40, 0));
  // The block in which the tone ends counts as data even though it is all zeros. Silence is
  // reported from the next pull on.
  EXPECT_EQ(status, kSoundOutPullData);
  EXPECT_EQ(Produced(), 40u);
  // 40 frames of 2 bytes end at offset 80, so this is the first sample after the request.
  EXPECT_EQ(GuestRef<be<int16_t>>(buffer_ + 80), kUntouched) << "nothing past the request";
  Pull(40, status);
  EXPECT_EQ(status, kSoundOutPullSilence);
}

TEST_F(SoundToneGeneratorTest, ANaNEnvelopeEndsTheToneInsteadOfPlayingOn) {
  struct Case {
    const char* name;
    float frequency;
    uint32_t rate;
  } cases[] = {{"NaN frequency", std::numeric_limits<float>::quiet_NaN(), kRate},
               {"zero frequency", 0.0f, kRate},
               {"no sample rate", 1.0f, 0}};
  // A check that asks whether the envelope is below the floor is false for NaN and would let the
  // tone run on without end. The tone must end at its first sample instead and give one block of
  // zeros.
  for (const Case& k : cases) {
    // The rate is written straight into the live node, which lets the last case reach a rate of
    // zero.
    G().node.format.rate = k.rate;
    SoundOutToneGenSetParams(tone_, 1.0f, k.frequency);
    int32_t status = 0;
    EXPECT_EQ(Pull(16, status), std::vector<int16_t>(16, 0)) << k.name;
    EXPECT_EQ(status, kSoundOutPullData) << k.name;
    EXPECT_EQ(SoundOutCallFinished(tone_), 1u) << k.name;
  }
}

TEST_F(SoundToneGeneratorTest, SamplesPastSixteenBitsAreHeldAtTheLimits) {
  SoundOutToneGenSetParams(tone_, 4.0f, 1.0f);
  int32_t status = 0;
  const std::vector<int16_t> tone = Pull(128, status);
  // Four times full scale: the whole rise and the peak are past the limit, and none wraps.
  for (size_t i = 1; i <= 16; ++i) EXPECT_EQ(tone[i], 32767) << i;

  SoundOutToneGenSetParams(tone_, 3.0f, PulseFrequency());
  const std::vector<int16_t> pulse = Pull(12, status);
  EXPECT_EQ(pulse[0], 32767);
  // At level 3 the high part passes the limit and is held, while the low part comes to -30000.
  // That is still inside the range, so it is delivered unchanged.
  EXPECT_EQ(pulse[11], -30000);
}

TEST_F(SoundToneGeneratorTest, HeldEndedAndUnknownStatesGiveNothingAndStopSilences) {
  // The pulse is started first, so that the results below come from the hold state and not from an
  // idle generator.
  SoundOutToneGenSetParams(tone_, 1.0f, PulseFrequency());
  const struct {
    uint32_t state;
    int32_t status;
  } cases[] = {{kSoundOutHeld, kSoundOutPullHeld}, {kSoundOutEnded, kSoundOutPullEnded}, {3, kSoundOutPullError}};
  for (const auto& k : cases) {
    G().node.hold_state = k.state;
    int32_t status = 0;
    EXPECT_EQ(Pull(16, status), std::vector<int16_t>(16, kUntouched)) << k.state;
    EXPECT_EQ(status, k.status);
    // The count is written as 0 even in the error case, so the 0xDEAD set before the pull does not
    // survive.
    EXPECT_EQ(Produced(), 0u);
    EXPECT_EQ(G().active, 1u);
  }
  G().node.hold_state = kSoundOutFlowing;
  int32_t status = 0;
  Pull(4, status);
  // The three refused pulls have not moved the pulse on: the counter shows just the 4 frames of
  // this one.
  EXPECT_EQ(G().counter, 4u);
  SoundOutToneGenStop(tone_);
  EXPECT_EQ(G().active, 0u);
  EXPECT_EQ(G().counter, 0u);
  EXPECT_EQ(SoundOutCallFinished(tone_), 1u);
  Pull(4, status);
  EXPECT_EQ(status, kSoundOutPullSilence);
}

}  // namespace
}  // namespace tarn::sound
