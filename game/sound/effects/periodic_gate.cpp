#include "game/sound/effects/periodic_gate.h"

#include <algorithm>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/sound/effects/effect_buffer.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

// Frames from a float count, toward zero; the console's saturating conversion, with negative
// counts and NaN as 0.
uint32_t FramesOf(float count) { return uint32_t(std::max(math::TruncateToInt32Saturated(double(count)), 0)); }

uint32_t PeriodOf(uint32_t sample_rate, float frequency) {
  if (!(frequency > 0.0f)) return 0;
  return FramesOf(float(sample_rate) / frequency);
}

// The same phase in the new period; nothing to keep where either period is empty.
uint32_t RescaledPosition(uint32_t position, uint32_t old_period, uint32_t new_period) {
  if (position == 0 || old_period == 0 || new_period == 0) return 0;
  const float phase = float(position) / float(old_period);
  return FramesOf(float(new_period) * phase);
}

void UpdatePeriod(GateState& g, uint32_t sample_rate) {
  const uint32_t period = PeriodOf(sample_rate, g.frequency);
  g.position = RescaledPosition(g.position, g.period, period);
  g.period = period;
  g.half = period >> 1;
  g.changed = 0;
}

// Frames [0, n) of one host span in mode kMode (a template, so that the fill's runs loop without
// asking the mode), the walk at p (which takes the positions 0 to period): runs of gated frames (p
// below the half) and of open ones, each to the end of its part of the period or of the span; the
// position after them. A position past the period (the guest's own) is one frame, then the walk
// wraps, as frame by frame.
template <uint32_t kMode>
uint32_t GateSpan(uint32_t period, uint32_t half, float scale, uint32_t p, be<float>* sample, uint32_t n) {
  const uint64_t cycle = uint64_t(period) + 1;
  const uint64_t gate_end = std::min<uint64_t>(half, cycle);
  for (uint32_t f = 0; f < n;) {
    const bool gated = p < half;
    const uint64_t end = p < gate_end ? gate_end : p < cycle ? cycle : uint64_t(p) + 1;
    const uint32_t run = uint32_t(std::min<uint64_t>(end - p, n - f));
    if constexpr (kMode == kGateFill) {
      if (gated) std::fill(sample + f, sample + f + run, be<float>(kGateFillValue));
    } else {
      for (uint32_t i = f; i < f + run; ++i) {
        const float scaled = float(sample[i]) / scale;
        sample[i] = gated ? scaled : -scaled;
      }
    }
    f += run;
    p += run;
    if (p > period) p = 0;
  }
  return p;
}

// One channel's walk from position; the position after it.
template <uint32_t kMode>
uint32_t GateChannel(uint32_t period, uint32_t half, uint32_t position, uint32_t samples, uint32_t first,
                     uint32_t frames) {
  const float scale = float(half);
  uint32_t p = position;
  for (uint32_t f = 0; f < frames;) {
    const uint32_t address = EffectSampleAddress(samples, first + f);
    const uint32_t n = EffectSamplesInOneSpan(address, frames - f);
    p = GateSpan<kMode>(period, half, scale, p, &GuestRef<be<float>>(address), n);
    f += n;
  }
  return p;
}

}  // namespace

int32_t GateProcess(uint32_t gate, uint32_t buffer) {
  GateState& g = GuestRef<GateState>(gate);
  const SoundEffectBuffer& b = GuestRef<SoundEffectBuffer>(buffer);
  if (g.changed != 0) UpdatePeriod(g, b.sample_rate);
  const uint32_t mode = g.mode;
  if (mode != kGateFill && mode != kGateScaleAndFlip) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "GateProcess: mode {} refused", mode);
    return int32_t(kEffectBlockRefused);
  }
  const uint32_t period = g.period;
  if (period == 0) {
    g.position = 0;
    return 0;
  }
  const uint32_t channels = b.channels, frames = b.frames, samples = b.samples;
  if (!EffectSamplesFit(channels, frames, samples, "GateProcess")) return int32_t(kEffectBlockRefused);
  // A half period of 0 gates no frame (mode 1 would divide by it): the walk only moves on.
  const uint32_t half = g.half;
  const uint32_t walk = half == 0 ? uint32_t(kGateFill) : mode;
  const uint32_t start = g.position;
  uint32_t p = start;
  for (uint32_t c = 0; c < channels; ++c) {
    const uint32_t first = c * frames;
    p = walk == kGateFill ? GateChannel<kGateFill>(period, half, start, samples, first, frames)
                          : GateChannel<kGateScaleAndFlip>(period, half, start, samples, first, frames);
  }
  g.position = p % period;
  return 0;
}

}  // namespace tarn::sound
