/*
 * Runs a first-order filter in place over an interleaved sound buffer, and scales such a buffer by
 * a level. A setup call turns a cutoff and a rate into coefficients in the state; each run reads
 * them and carries the channels' last input and output over to the next buffer. Setup leaves that
 * history alone, so the cutoff can change between buffers.
 */
#include "game/objects/creation/filter_state.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"

namespace tarn::objects {

namespace {

using core::GuestRef;

// A cutoff at half the rate would put the pole on the unit circle.
constexpr float kHighestCutoffShare = 0.49f;

FilterState& State(uint32_t state) { return GuestRef<FilterState>(state); }

// tan(pi fc / fs) of the bilinear transform, or -1 when there is no rate.
float Warp(float cutoff, uint32_t sample_rate) {
  if (sample_rate == 0) return -1.0f;
  // The clamp also holds the tangent's argument below pi/2: at 48000 frames per second a cutoff of
  // 30000 becomes 23520.
  const float fc = std::clamp(cutoff, 0.0f, kHighestCutoffShare * float(sample_rate));
  return std::tan(std::numbers::pi_v<float> * fc / float(sample_rate));
}

void PassThrough(FilterState& s) {
  s.b0 = 1.0f;
  s.b1 = 0.0f;
  s.a1 = 0.0f;
}

bool BufferFits(uint8_t channels, uint32_t samples, uint32_t frames, uint32_t channel_limit, const char* who) {
  // Computed in 64 bits, so no frame count wraps. A buffer may end exactly at the top of the
  // 32-bit range: at 0xFFFFFFF0, two channels of two frames (16 bytes) fit and three frames do
  // not.
  const uint64_t bytes = uint64_t(frames) * channels * sizeof(float);
  if (channels == 0 || channels > channel_limit || (samples == 0 && bytes != 0) ||
      bytes > uint64_t(UINT32_MAX) + 1 - samples) {
    ORVIX_LOG_ERROR(core::CoreLog(), "{}: {} channels of {} frames at {:#x} refused", who, channels, frames, samples);
    return false;
  }
  return true;
}

}  // namespace

void FilterStateSetup1(uint32_t state, float cutoff, uint32_t sample_rate) {
  FilterState& s = State(state);
  const float k = Warp(cutoff, sample_rate);
  if (k < 0.0f) return PassThrough(s);
  // With the cutoff at a quarter of the rate k is about 1, which gives 0.5, 0.5 and 0: the mean of
  // two neighbouring samples.
  s.b0 = k / (1.0f + k);
  s.b1 = k / (1.0f + k);
  s.a1 = (k - 1.0f) / (k + 1.0f);
}

void FilterStateSetup2(uint32_t state, uint32_t sample_rate, float cutoff, float gain) {
  FilterState& s = State(state);
  const float k = Warp(cutoff, sample_rate);
  if (k < 0.0f) return PassThrough(s);
  s.b0 = gain / (1.0f + k);
  s.b1 = -gain / (1.0f + k);
  s.a1 = (k - 1.0f) / (k + 1.0f);
}

int32_t FilterStateRun(uint32_t state, uint8_t channels, uint32_t samples, uint32_t frames) {
  if (!BufferFits(channels, samples, frames, kFilterStateChannels, "FilterStateRun")) return int32_t(kFilterRunFailed);
  FilterState& s = State(state);
  const float b0 = s.b0, b1 = s.b1, a1 = s.a1;
  for (uint32_t c = 0; c < channels; ++c) {
    float x1 = s.history[c].input, y1 = s.history[c].output;
    for (uint32_t f = 0; f < frames; ++f) {
      be<float>& sample = GuestRef<be<float>>(samples + 4 * (f * channels + c));
      // Kept before the sample is overwritten: the next frame's b1 term needs the unfiltered
      // input.
      const float x = sample;
      const float y = b0 * x + b1 * x1 - a1 * y1;
      sample = y;
      x1 = x;
      y1 = y;
    }
    s.history[c].input = x1;
    s.history[c].output = y1;
  }
  return 0;
}

int32_t FilterPostMix(uint32_t mix, uint32_t record) {
  FilterMixBlock& m = GuestRef<FilterMixBlock>(mix);
  // Taken over before the test of on, so a level changed while the stage is off is in place once
  // it is turned on.
  if (m.dirty != 0) {
    m.applied = float(m.level);
    m.dirty = 0;
  }
  if (m.on == 0) return 0;
  const SoundProcessRecord& r = GuestRef<SoundProcessRecord>(record);
  const uint8_t channels = r.channels;
  const uint32_t samples = r.samples, frames = r.frames;
  if (!BufferFits(channels, samples, frames, UINT8_MAX, "FilterPostMix")) return int32_t(kFilterRunFailed);
  const float level = m.applied;
  for (uint32_t i = 0; i < uint32_t(frames) * channels; ++i) {
    be<float>& sample = GuestRef<be<float>>(samples + 4 * i);
    sample = float(sample) * level;
  }
  return 0;
}

}  // namespace tarn::objects
