// The second-order filter of the sound effects: both designs against a double-precision reference
// of their bilinear-transform forms (the stored coefficients' response and a sine run through the
// filter), the identity design at and past the ratio limit, designs that stay finite for rates,
// bandwidths and cutoffs out of their range, the output limits against the unlimited history,
// impulse responses of one to six channels bit for bit, a block split in pieces, and the blocks
// that are refused or do nothing.
#include "game/sound/effects/biquad_filter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "tests/game/sound/effect_block_fixture.h"

namespace tarn::sound {
namespace {

// Checks a biquad filter by designing coefficients into a state, filtering planar blocks with it
// and comparing the results with double-precision formulas, pinned hashes or a second run. A state
// is a zeroed guest-heap record that holds both the coefficients and the last two input and output
// values of each channel. Because that history carries over from call to call, a test that needs
// an independent response takes a new state and designs it before running a block. The filter
// writes its results over the block's samples, so a block holds input before the run and output
// after it.
constexpr double kPi = std::numbers::pi;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

enum class Design { kBandPass, kLowPass };

// The bilinear transform of the analogue prototypes, in double precision: the gain at f.
double ReferenceGain(Design design, double rate, double p1, double p2, double f) {
  const double w = 2.0 * kPi * f / rate;
  if (design == Design::kLowPass) {  // p1 = cutoff: Butterworth, |H| = 1 / sqrt(1 + W^4)
    // Both tangents undo the frequency warping of the bilinear transform, so the cutoff stays
    // exact: at f = p1 the ratio is 1 and the gain is 1 / sqrt(2), about 0.7071.
    const double ratio = std::tan(kPi * f / rate) / std::tan(kPi * p1 / rate);
    return 1.0 / std::sqrt(1.0 + std::pow(ratio, 4));
  }
  // p1 = bandwidth, p2 = centre: constant peak gain.
  const double k = 1.0 / std::tan(kPi * p1 / rate);
  const double d = 2.0 * std::cos(2.0 * kPi * p2 / rate);
  // The denominator equals (1 - z2) + k * (1 - d * z1 + z2) once b0 is factored out. At the centre
  // the second bracket is zero, so the gain there is exactly 1 for any bandwidth. With 200 Hz at a
  // rate of 48000, k is about 76.4 and b0 about 0.0129.
  const double b0 = 1.0 / (1.0 + k), a1 = -k * d * b0, a2 = (k - 1.0) * b0;
  const std::complex<double> z1 = std::polar(1.0, -w), z2 = z1 * z1;
  return std::abs(b0 * (1.0 - z2) / (1.0 + a1 * z1 + a2 * z2));
}

class BiquadFilterTest : public test::EffectBlockTest {
 protected:
  // The base set-up comes first because NewState allocates from the heap. gtest builds a new
  // fixture for each test, so state_ never carries history from one test to another.
  void SetUp() override {
    EffectBlockTest::SetUp();
    state_ = NewState();
  }
  uint32_t NewState() { return core::NewLockedZeroed(sizeof(BiquadState)); }
  BiquadState& S(uint32_t state) { return At<BiquadState>(state); }
  // The low-pass ignores p2. Inside the fixture and its tests this method hides the enum of the
  // same name, which is why the case tables write "enum Design" for the type.
  void Design(uint32_t state, Design design, uint32_t rate, float p1, float p2) {
    if (design == Design::kBandPass) {
      BiquadSetBandPass(state, rate, p1, p2);
    } else {
      BiquadSetLowPass(state, rate, p1);
    }
  }
  int32_t Run(uint32_t state, uint32_t buffer) {
    const SoundEffectBuffer& b = At<SoundEffectBuffer>(buffer);
    return BiquadProcess(state, b.channels, b.frames, b.samples);
  }
  // The response of the stored single-precision coefficients at f.
  double StoredGain(uint32_t state, double rate, double f) {
    const BiquadState& s = S(state);
    const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * f / rate), z2 = z1 * z1;
    return std::abs((double(s.b0) + double(s.b1) * z1 + double(s.b2) * z2) /
                    (1.0 + double(s.a1) * z1 + double(s.a2) * z2));
  }
  // Takes a raw copy of guest memory, so a later comparison notices a change to any bit, including
  // the sign of a zero or a NaN, which float comparison would miss.
  std::vector<uint8_t> Bytes(uint32_t address, uint32_t size) {
    std::vector<uint8_t> out(size);
    std::memcpy(out.data(), &At<uint8_t>(address), size);
    return out;
  }

  uint32_t state_ = 0;
};

TEST_F(BiquadFilterTest, ResponsesMatchTheDoublePrecisionDesigns) {
  struct Case {
    const char* name;
    enum Design design;
    float p1, p2;  // bandwidth and centre, or cutoff
    std::vector<double> frequencies;  // multiples of 10 Hz: whole cycles in a tenth of a second
  };
  const Case cases[] = {
      {"band-pass 1000 Hz, 200 wide", Design::kBandPass, 200.0f, 1000.0f,
       {100, 500, 900, 1000, 1100, 2000, 8000, 20000}},
      {"band-pass 8000 Hz, 2000 wide", Design::kBandPass, 2000.0f, 8000.0f, {1000, 7000, 8000, 9000, 16000}},
      {"low-pass 1000 Hz", Design::kLowPass, 1000.0f, 0.0f, {100, 500, 1000, 2000, 5000, 12000}},
      {"low-pass 20 kHz", Design::kLowPass, 20000.0f, 0.0f, {1000, 15000, 20000, 22000}},
  };
  // The stored coefficients' response within 1e-4 of the reference, the filtered sine's gain
  // within 2e-3 (single-precision running sums over 9,600 frames).
  constexpr double kDesignTolerance = 1e-4, kRunTolerance = 2e-3;
  // The first tenth of a second is discarded to let the start-up transient die. The slowest case,
  // the 200 Hz band-pass, has poles of radius about 0.987, so its transient shrinks by a factor of
  // about e^-63 over 4800 frames.
  constexpr uint32_t kSettle = 4800, kMeasured = 4800;
  // Both designs peak at a gain of 1, so the settled sine stays near 0.5 and the output limit of
  // one cannot flatten it and spoil the measured gain.
  constexpr float kAmplitude = 0.5f;
  for (const Case& c : cases) {
    for (const double f : c.frequencies) {
      SCOPED_TRACE(testing::Message() << c.name << " at " << f << " Hz");
      const uint32_t state = NewState();
      Design(state, c.design, kRate, c.p1, c.p2);
      const double reference = ReferenceGain(c.design, kRate, c.p1, c.p2, f);
      EXPECT_NEAR(StoredGain(state, kRate, f), reference, kDesignTolerance);
      if (c.design == Design::kBandPass) {
        // The band-pass numerator is b0 * (1 - z2), which puts exact zeros at 0 Hz and half the
        // rate. These are exact comparisons because neither value needs rounding.
        EXPECT_EQ(float(S(state).b1), 0.0f);
        EXPECT_EQ(float(S(state).b2), -float(S(state).b0));
      }
      const double w = 2.0 * kPi * f / kRate;
      const uint32_t block = NewBlock(1, kSettle + kMeasured, [&](uint32_t, uint32_t n) {
        return kAmplitude * float(std::sin(w * n));
      });
      ASSERT_EQ(Run(state, block), 0);
      double in_phase = 0.0, quadrature = 0.0;
      for (uint32_t n = kSettle; n < kSettle + kMeasured; ++n) {
        in_phase += Sample(block, 0, n) * std::sin(w * n);
        quadrature += Sample(block, 0, n) * std::cos(w * n);
      }
      // Over whole cycles the two sums are A * N / 2 times the cosine and sine of the phase shift,
      // so hypot removes the phase. At a gain of 1 it gives 0.5 * 4800 / 2 = 1200, and 2 / 4800 *
      // 1200 / 0.5 = 1.
      const double gain = 2.0 / kMeasured * std::hypot(in_phase, quadrature) / kAmplitude;
      EXPECT_NEAR(gain, reference, kRunTolerance);
    }
  }
}

TEST_F(BiquadFilterTest, ALowPassAtOrPastTheRatioLimitPassesTheBlockWithinTheOutputLimits) {
  struct Case {
    const char* name;
    uint32_t rate;
    float cutoff;
  };
  // Half the rate would ask for the tangent of a quarter turn, where it has its pole. NaN has its
  // own row because every ordered comparison with it is false, so a plain "at or past the limit"
  // check would not catch it.
  const Case cases[] = {
      {"at the limit", kRate, kDesignRatioLimit * kRate},
      {"half the rate", kRate, kRate / 2.0f},
      {"infinite", kRate, kInf},
      {"NaN", kRate, kNaN},
      {"no rate", 0, 1000.0f},
  };
  const float in[] = {0.25f, 1.5f, -2.0f, -0.5f, 1.0f, -1.0f};
  // Identity coefficients still go through the output limits: 1.5 becomes 1 and -2 becomes -1,
  // while exactly 1 and -1 stay as they are.
  const float out[] = {0.25f, 1.0f, -1.0f, -0.5f, 1.0f, -1.0f};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t state = NewState();
    BiquadSetLowPass(state, c.rate, c.cutoff);
    EXPECT_EQ(float(S(state).b0), 1.0f);
    for (const float k : {float(S(state).b1), float(S(state).b2), float(S(state).a1), float(S(state).a2)}) {
      EXPECT_EQ(k, 0.0f);
    }
    const uint32_t block = NewBlock(1, 6, [&](uint32_t, uint32_t f) { return in[f]; });
    ASSERT_EQ(Run(state, block), 0);
    for (uint32_t f = 0; f < 6; ++f) EXPECT_EQ(Sample(block, 0, f), out[f]) << f;
  }
  const uint32_t band = NewState();
  BiquadSetBandPass(band, 0, 200.0f, 1000.0f);
  EXPECT_EQ(float(S(band).b0), 1.0f) << "a band-pass without a rate is the identity too";
  EXPECT_EQ(float(S(band).a1), 0.0f);
}

// Values that would put the tangent at or past a quarter turn, or its reciprocal's square past
// the float range, are held to the design range: every coefficient is finite and a long block of
// noise comes out finite.
TEST_F(BiquadFilterTest, DesignsOutsideTheirRangeStayFiniteAndStable) {
  struct Case {
    const char* name;
    enum Design design;
    uint32_t rate;
    float p1, p2;
  };
  // Put straight into the formulas, these rows break them in different ways. A width of 0 makes k
  // infinite; a width of -50 gives a2 of about 1.0066, a pole outside the unit circle that grows
  // without end; a cutoff of 1e-30 has a reciprocal tangent near 1.5e34, whose square is past the
  // largest float.
  const Case cases[] = {
      {"band-pass wider than half the rate", Design::kBandPass, kRate, 30000.0f, 1000.0f},
      {"band-pass at a rate of 1", Design::kBandPass, 1, 200.0f, 1000.0f},
      {"band-pass of infinite width", Design::kBandPass, kRate, kInf, 1000.0f},
      {"band-pass of NaN width", Design::kBandPass, kRate, kNaN, 1000.0f},
      {"band-pass of no width", Design::kBandPass, kRate, 0.0f, 1000.0f},
      {"band-pass of negative width", Design::kBandPass, kRate, -50.0f, 1000.0f},
      {"low-pass at 0 Hz", Design::kLowPass, kRate, 0.0f, 0.0f},
      {"low-pass below 0 Hz", Design::kLowPass, kRate, -100.0f, 0.0f},
      {"low-pass at a tiny cutoff", Design::kLowPass, kRate, 1e-30f, 0.0f},
  };
  // The seed is fixed so runs repeat. One generator serves all the cases in turn, so adding or
  // moving a row changes the noise that later rows receive.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t state = NewState();
    Design(state, c.design, c.rate, c.p1, c.p2);
    const BiquadState& s = S(state);
    for (const float k : {float(s.b0), float(s.b1), float(s.b2), float(s.a1), float(s.a2)}) {
      EXPECT_TRUE(std::isfinite(k)) << k;
    }
    const uint32_t block = NewBlock(1, 48000, [&](uint32_t, uint32_t) { return noise(random); });
    ASSERT_EQ(Run(state, block), 0);
    bool finite = true;
    for (const float v : Plane(block, 0)) finite = finite && std::isfinite(v);
    EXPECT_TRUE(finite);
    // The written samples are limited to one, so they could look finite while the filter diverges.
    // The history is not limited, and its last value shows whether the output has grown.
    EXPECT_TRUE(std::isfinite(float(s.output[0].last)) && std::fabs(float(s.output[0].last)) < 1e3f)
        << float(s.output[0].last);
  }
}

TEST_F(BiquadFilterTest, TheSampleIsLimitedWhileTheHistoryKeepsTheFilteredValue) {
  BiquadState& s = S(state_);
  // The other coefficients stay zero from the allocation, so each output is twice the current
  // input and finite history adds nothing.
  s.b0 = 2.0f;  // a gain of two, nothing else
  // The NaN comes last because the history is multiplied in even with zero coefficients, and zero
  // times NaN is NaN, which would spoil the frames after it.
  const float in[] = {0.75f, -0.75f, 0.25f, kNaN};
  const uint32_t block = NewBlock(1, 4, [&](uint32_t, uint32_t f) { return in[f]; });
  ASSERT_EQ(Run(state_, block), 0);
  EXPECT_EQ(Sample(block, 0, 0), 1.0f);
  EXPECT_EQ(Sample(block, 0, 1), -1.0f);
  EXPECT_EQ(Sample(block, 0, 2), 0.5f);
  EXPECT_TRUE(std::isnan(float(Sample(block, 0, 3)))) << "a NaN passes";
  EXPECT_TRUE(std::isnan(float(s.output[0].last)));
  // After four frames the history holds only frames 3 and 2, so this is frame 2: 0.25 doubled.
  EXPECT_EQ(float(s.output[0].before_last), 0.5f);
  EXPECT_EQ(float(s.input[0].before_last), 0.25f);

  // A second run stops after two frames, because in the first one the limited frames 0 and 1 had
  // already been pushed out of the history.
  const uint32_t again = NewState();
  S(again).b0 = 2.0f;
  const uint32_t one = NewBlock(1, 2, [&](uint32_t, uint32_t f) { return in[f]; });
  ASSERT_EQ(Run(again, one), 0);
  EXPECT_EQ(float(S(again).output[0].last), -1.5f);
  EXPECT_EQ(float(S(again).output[0].before_last), 1.5f) << "the history holds the value above one";
}

// The same arithmetic in the same order on every host and for every channel: each channel's plane
// equals the one-channel response bit for bit, runs repeat it, and the response's bits are pinned.
TEST_F(BiquadFilterTest, ImpulseResponsesOfOneToSixChannelsAreBitIdentical) {
  struct Case {
    const char* name;
    enum Design design;
    float p1, p2;
    uint64_t pinned;  // FNV-1a of the one-channel response's 256 words
  };
  const Case cases[] = {
      {"band-pass", Design::kBandPass, 200.0f, 1000.0f, 10502663678117837217ull},
      {"low-pass", Design::kLowPass, 1000.0f, 0.0f, 10409580551523890540ull},
  };
  constexpr uint32_t kFrames = 256;
  // Every channel gets the same impulse, so each plane can be compared with the single mono
  // response.
  auto impulse = [](uint32_t, uint32_t f) { return f == 0 ? 1.0f : 0.0f; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t mono_state = NewState();
    Design(mono_state, c.design, kRate, c.p1, c.p2);
    const uint32_t mono = NewBlock(1, kFrames, impulse);
    ASSERT_EQ(Run(mono_state, mono), 0);
    const std::vector<float> response = Plane(mono, 0);
    uint64_t hash = 0xCBF29CE484222325ull;
    // Each step takes a whole 32-bit word where the usual FNV-1a takes one byte, so a stock
    // routine gives a different value. The words are host floats, so the byte order in guest
    // memory does not affect the hash.
    for (const float v : response) hash = (hash ^ std::bit_cast<uint32_t>(v)) * 0x100000001B3ull;
    EXPECT_EQ(hash, c.pinned);
    for (uint32_t channels = 1; channels <= kBiquadChannels; ++channels) {
      for (int run = 0; run < 2; ++run) {
        // A state used before would add the tail of its earlier impulse to this response.
        const uint32_t state = NewState();
        Design(state, c.design, kRate, c.p1, c.p2);
        const uint32_t block = NewBlock(channels, kFrames, impulse);
        ASSERT_EQ(Run(state, block), 0);
        for (uint32_t ch = 0; ch < channels; ++ch) {
          EXPECT_EQ(std::memcmp(Plane(block, ch).data(), response.data(), kFrames * sizeof(float)), 0)
              << channels << " channels, channel " << ch << ", run " << run;
        }
      }
    }
  }
}

TEST_F(BiquadFilterTest, ABlockFilteredInPiecesEqualsItFilteredWhole) {
  std::mt19937 random(3);
  std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
  std::vector<float> input(1000);
  for (float& v : input) v = noise(random);
  BiquadSetBandPass(state_, kRate, 500.0f, 3000.0f);
  const uint32_t whole_state = NewState();
  BiquadSetBandPass(whole_state, kRate, 500.0f, 3000.0f);
  // The second channel is the negated first, so mixing up the channels' samples or histories
  // changes the result.
  const uint32_t whole = NewBlock(2, 1000, [&](uint32_t c, uint32_t f) { return c == 0 ? input[f] : -input[f]; });
  ASSERT_EQ(Run(whole_state, whole), 0);
  uint32_t start = 0;
  // The lengths add up to the 1000 frames of the whole block. A piece of one frame is shorter than
  // the two-frame history, so the older entry has to come from the previous call.
  for (const uint32_t length : {1u, 2u, 7u, 990u}) {
    const uint32_t piece = NewBlock(2, length, [&](uint32_t c, uint32_t f) {
      return c == 0 ? input[start + f] : -input[start + f];
    });
    ASSERT_EQ(Run(state_, piece), 0);
    for (uint32_t c = 0; c < 2; ++c)
      for (uint32_t f = 0; f < length; ++f)
        ASSERT_EQ(std::bit_cast<uint32_t>(float(Sample(piece, c, f))),
                  std::bit_cast<uint32_t>(float(Sample(whole, c, start + f))))
            << "channel " << c << ", frame " << start + f;
    start += length;
  }
  // Comparing the whole record also covers the coefficients and the channels not in use, which are
  // zero in both states from the allocation.
  EXPECT_EQ(std::memcmp(&S(state_), &S(whole_state), sizeof(BiquadState)), 0) << "the same history";
}

TEST_F(BiquadFilterTest, BlocksBeyondTheHistoryOrGuestMemoryAreRefusedAndEmptyOnesDoNothing) {
  BiquadSetLowPass(state_, kRate, 1000.0f);
  // A non-zero history makes it visible if a refused or empty call clears it.
  S(state_).input[0].last = 0.125f;
  const std::vector<uint8_t> state_before = Bytes(state_, sizeof(BiquadState));
  // The samples are 0 to 55, all different and mostly above one, so either filtering or limiting
  // would alter them.
  const uint32_t seven = NewBlock(kBiquadChannels + 1, 8, [](uint32_t c, uint32_t f) { return float(c * 8 + f); });
  const uint32_t samples = Samples(seven);
  const std::vector<uint8_t> samples_before = Bytes(samples, 4 * 7 * 8);
  struct Case {
    const char* name;
    uint32_t channels, frames, samples;
    int32_t result;
  };
  // From 0xFFFFFFC4 only 60 bytes remain below 4 GiB, and 2 channels of 8 frames need 64. In the
  // wrapping row 6 * 0x40000000 * 4 is a multiple of 2^32, so a 32-bit byte count would come out
  // as 0 and look like an empty block.
  const Case cases[] = {
      {"seven channels", kBiquadChannels + 1, 8, samples, int32_t(kEffectBlockRefused)},
      {"255 channels", 255, 8, samples, int32_t(kEffectBlockRefused)},
      {"past the end of guest memory", 2, 8, 0xFFFFFFC4, int32_t(kEffectBlockRefused)},
      {"a count that wraps the address space", 6, 0x40000000, samples, int32_t(kEffectBlockRefused)},
      {"no frames", 6, 0, samples, 0},
      {"no channels", 0, 8, samples, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The filter is called directly because these counts and addresses deliberately differ from
    // what the buffer record holds, which is what Run would pass.
    EXPECT_EQ(BiquadProcess(state_, c.channels, c.frames, c.samples), c.result);
    EXPECT_EQ(Bytes(state_, sizeof(BiquadState)), state_before);
    EXPECT_EQ(Bytes(samples, 4 * 7 * 8), samples_before);
  }
}

}  // namespace
}  // namespace tarn::sound
