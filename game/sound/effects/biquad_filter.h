// The second-order filter of the two custom sound effects: its state record, the band-pass and
// low-pass designs of the bilinear transform and the in-place run over a planar block. Single
// precision throughout, every product, quotient and sum rounded on its own; the tangent and cosine
// are taken in double precision on single-precision arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <numbers>

#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

inline constexpr uint32_t kBiquadChannels = 6;

// {x[n-1], x[n-2]} or {y[n-1], y[n-2]} of one channel.
struct BiquadHistory {
  be<float> last;
  be<float> before_last;
};

// Embedded in the effect objects; the effect's owner sets the history up, the run keeps it.
struct BiquadState {
  be<uint32_t> class_table;
  BiquadHistory input[kBiquadChannels];
  BiquadHistory output[kBiquadChannels];
  be<float> b0, b1, b2, a1, a2;
};
static_assert(offsetof(BiquadState, input) == 4 && offsetof(BiquadState, output) == 52);
static_assert(offsetof(BiquadState, b0) == 100 && offsetof(BiquadState, a2) == 116);
static_assert(sizeof(BiquadState) == 120);

// The design constants of the game data, by role.
inline constexpr float kBiquadTanScale = std::numbers::pi_v<float>;
inline constexpr float kBiquadCosScale = 2.0f * std::numbers::pi_v<float>;
inline constexpr float kBiquadOne = 1.0f;
inline constexpr float kBiquadTwo = 2.0f;
inline constexpr float kBiquadZero = 0.0f;
inline constexpr float kLowPassResonance = std::numbers::sqrt2_v<float>;  // Butterworth
// Share of the sample rate that a design may reach: the tangent's argument stays below pi / 2
// even with the single-precision scale, which lies above pi.
inline constexpr float kDesignRatioLimit = 0.49f;
// The least share a design takes: below it the squared reciprocal tangent would overflow.
inline constexpr float kDesignRatioLeast = 1.0e-6f;
// The output range of a run; the upper limit is kBiquadOne.
inline constexpr float kBiquadOutputLower = -1.0f;

// The band-pass with constant peak gain for bandwidth and centre (Hz); b1 is zero and b2 = -b0.
// The bandwidth's share of the rate is held inside [kDesignRatioLeast, kDesignRatioLimit] (a NaN
// takes the limit); a rate of 0 gives the identity filter.
void BiquadSetBandPass(uint32_t state, uint32_t sample_rate, float bandwidth, float centre);
// The resonant low-pass at cutoff (Hz); a share of the rate at or above kDesignRatioLimit, or NaN,
// gives the identity filter, a share below kDesignRatioLeast (0 and negative ones too) is taken
// as kDesignRatioLeast.
void BiquadSetLowPass(uint32_t state, uint32_t sample_rate, float cutoff);
// Filters channel by channel, frame by frame, in place: 0 (nothing to do for no channels or no
// frames), or kEffectBlockRefused with the samples and history untouched for more than
// kBiquadChannels channels or a block that runs past guest memory. The output history keeps the
// filtered value; the sample gets it held to [kBiquadOutputLower, kBiquadOne] (a NaN passes).
int32_t BiquadProcess(uint32_t state, uint32_t channels, uint32_t frames, uint32_t samples);

}  // namespace tarn::sound
