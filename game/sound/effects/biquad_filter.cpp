/*
 * Designs and runs a second-order recursive filter on blocks of float samples, processed in place.
 * BiquadSetBandPass and BiquadSetLowPass write the five coefficients into the state, and
 * BiquadProcess applies them to each channel. The state also carries every channel's last two
 * inputs and outputs from block to block. The setters leave that history alone, so a filter can be
 * retuned between blocks without restarting.
 */
#include "game/sound/effects/biquad_filter.h"

#include <cmath>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/sound/effects/effect_buffer.h"
#include "orvix/console/crt_math.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

// The tangent's argument bounds of the band-pass, as the design scales a share of the rate.
constexpr float kBandPassAngleLimit = kBiquadTanScale * kDesignRatioLimit;
constexpr float kBandPassAngleLeast = kBiquadTanScale * kDesignRatioLeast;

float Tangent(float angle) { return float(orvix::console::GuestTanChecked(double(angle))); }
float Cosine(float angle) { return float(orvix::console::GuestCos(double(angle))); }

void SetCoefficients(BiquadState& s, float b0, float b1, float b2, float a1, float a2) {
  s.b0 = b0;
  s.b1 = b1;
  s.b2 = b2;
  s.a1 = a1;
  s.a2 = a2;
}

// Output equals input; the setters choose this where no design is possible, as with a rate of 0
// that they would divide by.
void SetIdentity(BiquadState& s) { SetCoefficients(s, kBiquadOne, kBiquadZero, kBiquadZero, kBiquadZero, kBiquadZero); }

// A NaN fails both tests and passes unchanged.
float OutputLimited(float y) {
  if (y < kBiquadOutputLower) return kBiquadOutputLower;
  if (y > kBiquadOne) return kBiquadOne;
  return y;
}

}  // namespace

void BiquadSetBandPass(uint32_t state, uint32_t sample_rate, float bandwidth, float centre) {
  BiquadState& s = GuestRef<BiquadState>(state);
  if (sample_rate == 0) return SetIdentity(s);
  const float rate = float(sample_rate);
  float angle = kBiquadTanScale * bandwidth;
  angle = angle / rate;
  // Written as a negated test so that a NaN is also replaced by the limit.
  if (!(angle <= kBandPassAngleLimit)) angle = kBandPassAngleLimit;
  // The lower bound keeps a tiny or negative bandwidth from reaching the tangent, which k divides
  // by.
  if (angle < kBandPassAngleLeast) angle = kBandPassAngleLeast;
  const float t = Tangent(angle);
  float centre_angle = kBiquadCosScale * centre;
  centre_angle = centre_angle / rate;
  const float c = Cosine(centre_angle);
  // If t is 1, then k is 1, b0 is 0.5, a1 is -c and a2 is 0.
  const float k = kBiquadOne / t;
  const float b0 = kBiquadOne / (kBiquadOne + k);
  const float two_c = kBiquadTwo * c;
  const float two_c_b0 = two_c * b0;
  const float a1 = -(two_c_b0 * k);
  const float a2 = b0 * (k - kBiquadOne);
  SetCoefficients(s, b0, kBiquadZero, -b0, a1, a2);
}

void BiquadSetLowPass(uint32_t state, uint32_t sample_rate, float cutoff) {
  BiquadState& s = GuestRef<BiquadState>(state);
  if (sample_rate == 0) return SetIdentity(s);
  float u = cutoff / float(sample_rate);
  // Unlike the band-pass, which clamps, a cutoff at or above the limit, or a NaN, switches the
  // filter to pass-through.
  if (!(u < kDesignRatioLimit)) return SetIdentity(s);
  if (u < kDesignRatioLeast) u = kDesignRatioLeast;
  const float t = Tangent(u * kBiquadTanScale);
  const float k = kBiquadOne / t;
  // This is 1 / (1 + r * k + k * k), with r for kLowPassResonance, and scales the other
  // coefficients. It gives a constant signal a gain of 1: for k = 1 the numerator sums to 4 * a0
  // and the denominator, 1 + a1 + a2, to the same.
  const float a0 = kBiquadOne / std::fma(k + kLowPassResonance, k, kBiquadOne);
  const float kk = k * k;
  const float a1 = kBiquadTwo * (a0 * (kBiquadOne - kk));
  const float damping = kLowPassResonance * k;
  const float a2 = a0 * (kk + (kBiquadOne - damping));
  SetCoefficients(s, a0, kBiquadTwo * a0, a0, a1, a2);
}

int32_t BiquadProcess(uint32_t state, uint32_t channels, uint32_t frames, uint32_t samples) {
  if (channels > kBiquadChannels) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "BiquadProcess: {} channels, the history holds {}", channels,
                             kBiquadChannels);
    return int32_t(kEffectBlockRefused);
  }
  if (!EffectSamplesFit(channels, frames, samples, "BiquadProcess")) return int32_t(kEffectBlockRefused);
  BiquadState& s = GuestRef<BiquadState>(state);
  const float b0 = s.b0, b1 = s.b1, b2 = s.b2, a1 = s.a1, a2 = s.a2;
  for (uint32_t c = 0; c < channels; ++c) {
    float x1 = s.input[c].last, x2 = s.input[c].before_last;
    float y1 = s.output[c].last, y2 = s.output[c].before_last;
    // Channels lie one after another: with 256 frames, channel 1 starts at sample 256.
    const uint32_t plane = c * frames;
    for (uint32_t f = 0; f < frames; ++f) {
      be<float>& sample = GuestRef<be<float>>(EffectSampleAddress(samples, plane + f));
      const float x = sample;
      float y = b1 * x1 + b2 * x2;
      y = y + b0 * x;
      y = y - a1 * y1;
      y = y - a2 * y2;
      x2 = x1;
      x1 = x;
      y2 = y1;
      y1 = y;
      // Just the stored sample is limited. The history keeps the unlimited y, because feeding back
      // a clipped value would alter the filter's response.
      sample = OutputLimited(y);
    }
    s.input[c] = {.last = x1, .before_last = x2};
    s.output[c] = {.last = y1, .before_last = y2};
  }
  return 0;
}

}  // namespace tarn::sound
