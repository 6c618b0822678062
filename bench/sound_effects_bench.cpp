// The sound effects' kernels on 2-channel planar blocks of 256 and 4,096 frames: BiquadProcess
// (band-pass coefficients) against the same biquad, in the same order of operations, as a plain
// host loop over host floats, and GateProcess (fill mode) against the same gate as a plain host loop
// (its runs of gated frames filled at once) and a memcpy of the block. Both sides of a pair run in one
// process; the report checks that each pair's two sides agree bit for bit before it times them. The guest side pays a byte swap and an address translation per sample, and its output
// limits, which the host loop leaves out.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/effects/biquad_filter.h"
#include "game/sound/effects/effect_buffer.h"
#include "game/sound/effects/periodic_gate.h"
#include "support/guest_blocks.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"

namespace {

using namespace tarn::sound;
using orvix::be;
using tarn::core::GuestRef;

constexpr uint32_t kChannels = 2;
constexpr uint32_t kRate = 48000;
constexpr uint32_t kFrameCounts[] = {256, 4096};

struct HostBiquad {
  float b0, b1, b2, a1, a2;
  float x1[kChannels] = {}, x2[kChannels] = {}, y1[kChannels] = {}, y2[kChannels] = {};

  void Run(float* samples, uint32_t frames) {
    for (uint32_t c = 0; c < kChannels; ++c) {
      float* plane = samples + c * frames;
      float p1 = x1[c], p2 = x2[c], q1 = y1[c], q2 = y2[c];
      for (uint32_t f = 0; f < frames; ++f) {
        const float x = plane[f];
        float y = b1 * p1 + b2 * p2;
        y = y + b0 * x;
        y = y - a1 * q1;
        y = y - a2 * q2;
        p2 = p1;
        p1 = x;
        q2 = q1;
        q1 = y;
        plane[f] = y;
      }
      x1[c] = p1, x2[c] = p2, y1[c] = q1, y2[c] = q2;
    }
  }
};

// Host floats at the same offset within a page as the bytes at `like`. A loop whose stores fall on
// the page offset of a field it loads next waits on them: the host gate placed by the heap, whose
// state at set-up moves with the loops run before the report, read 8.6 to 12 ns a call where the
// guest's gate, its samples at a fixed place, kept its time.
class FloatsPlacedLike {
 public:
  void Place(const void* like, uint32_t count) {
    constexpr uintptr_t kPage = 4096;
    // Room for a page start within the first page, then the offset, then the floats.
    storage_.resize(count + 2 * kPage / sizeof(float));
    const uintptr_t page = (reinterpret_cast<uintptr_t>(storage_.data()) + kPage - 1) & ~(kPage - 1);
    data_ = reinterpret_cast<float*>(page + reinterpret_cast<uintptr_t>(like) % kPage);
  }
  float* data() { return data_; }
  float operator[](uint32_t i) const { return data_[i]; }

 private:
  std::vector<float> storage_;
  float* data_ = nullptr;
};

struct Block {
  uint32_t frames = 0;
  uint32_t buffer = 0;  // a SoundEffectBuffer
  uint32_t filter = 0;  // a BiquadState
  uint32_t gate = 0;    // a GateState
  HostBiquad host{};
  std::vector<float> host_samples;
  FloatsPlacedLike host_gated;  // the guest samples' page offset, so both sides' stores fall alike
  uint32_t host_gate_position = 0;
  std::vector<uint8_t> copy_from, copy_to;
};

struct Setup {
  tarn::test::GuestProgram program{"sound effects bench"};
  Block blocks[2];

  Setup() {
    std::mt19937 rng(124);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    for (int i = 0; i < 2; ++i) {
      Block& b = blocks[i];
      b.frames = kFrameCounts[i];
      const uint32_t count = kChannels * b.frames;
      b.buffer = orvix::bench::GuestZeroed(program, sizeof(SoundEffectBuffer), "the block");
      SoundEffectBuffer& d = GuestRef<SoundEffectBuffer>(b.buffer);
      d.channels = kChannels;
      d.sample_rate = kRate;
      d.frames = b.frames;
      d.samples = orvix::bench::GuestZeroed(program, 4 * count, "the samples");
      b.host_samples.resize(count);
      for (uint32_t j = 0; j < count; ++j) {
        b.host_samples[j] = noise(rng);
        GuestRef<be<float>>(d.samples + 4 * j) = b.host_samples[j];
      }
      b.filter = orvix::bench::GuestZeroed(program, sizeof(BiquadState), "the filter");
      BiquadSetBandPass(b.filter, kRate, 400.0f, 2000.0f);
      const BiquadState& s = GuestRef<BiquadState>(b.filter);
      b.host = {s.b0, s.b1, s.b2, s.a1, s.a2};
      b.gate = orvix::bench::GuestZeroed(program, sizeof(GateState), "the gate");
      GateState& g = GuestRef<GateState>(b.gate);
      g.mode = kGateFill;
      g.frequency = 100.0f;
      g.changed = 1;
      b.host_gated.Place(&GuestRef<be<float>>(d.samples), count);
      std::copy(b.host_samples.begin(), b.host_samples.end(), b.host_gated.data());
      b.copy_from.resize(4 * count);
      b.copy_to.resize(4 * count);
    }
  }
};

Setup& Shared() { return orvix::bench::SharedSetup<Setup>(); }

void Filter(Block& b) {
  BiquadProcess(b.filter, kChannels, b.frames, GuestRef<SoundEffectBuffer>(b.buffer).samples);
}
void HostFilter(Block& b) {
  b.host.Run(b.host_samples.data(), b.frames);
  benchmark::DoNotOptimize(b.host_samples.data());
}
void Gate(Block& b) { GateProcess(b.gate, b.buffer); }
// The gate's fill mode written plainly over host floats: positions 0 to the period, each run of
// frames below the half filled at once.
void HostGate(Block& b) {
  const GateState& g = GuestRef<GateState>(b.gate);
  const uint32_t period = g.period, half = g.half;
  uint32_t p = b.host_gate_position;
  for (uint32_t c = 0; c < kChannels; ++c) {
    p = b.host_gate_position;
    float* out = b.host_gated.data() + c * b.frames;
    for (uint32_t f = 0; f < b.frames;) {
      const uint32_t end = p < half ? half : period + 1;
      const uint32_t run = std::min(end - p, b.frames - f);
      if (p < half) std::fill(out + f, out + f + run, kGateFillValue);
      f += run;
      p += run;
      if (p > period) p = 0;
    }
  }
  b.host_gate_position = p % period;
  benchmark::DoNotOptimize(b.host_gated.data());
}
void Copy(Block& b) {
  std::memcpy(b.copy_to.data(), b.copy_from.data(), b.copy_to.size());
  benchmark::DoNotOptimize(b.copy_to.data());
}

template <void (*F)(Block&)>
void BM_Block(benchmark::State& state) {
  Block& b = Shared().blocks[state.range(0)];
  for (auto _ : state) {
    F(b);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kChannels * b.frames);
}
BENCHMARK(BM_Block<Filter>)->Name("BiquadProcess")->Arg(0)->Arg(1);
BENCHMARK(BM_Block<HostFilter>)->Name("HostBiquadLoop")->Arg(0)->Arg(1);
BENCHMARK(BM_Block<Gate>)->Name("GateProcess")->Arg(0)->Arg(1);
BENCHMARK(BM_Block<Copy>)->Name("BlockMemcpy")->Arg(0)->Arg(1);

// Both sides from the same samples and history, one block each, compared bit for bit.
uint32_t DifferingSamples(Block& b) {
  const uint32_t samples = GuestRef<SoundEffectBuffer>(b.buffer).samples;
  const uint32_t count = kChannels * b.frames;
  for (uint32_t j = 0; j < count; ++j) GuestRef<be<float>>(samples + 4 * j) = b.host_samples[j];
  BiquadState& s = GuestRef<BiquadState>(b.filter);
  for (uint32_t c = 0; c < kChannels; ++c) {
    s.input[c] = {.last = b.host.x1[c], .before_last = b.host.x2[c]};
    s.output[c] = {.last = b.host.y1[c], .before_last = b.host.y2[c]};
  }
  Filter(b);
  HostFilter(b);
  uint32_t differing = 0;
  for (uint32_t j = 0; j < count; ++j) {
    const float guest = GuestRef<be<float>>(samples + 4 * j);
    differing += std::bit_cast<uint32_t>(guest) != std::bit_cast<uint32_t>(b.host_samples[j]) ? 1u : 0u;
  }
  return differing;
}

// Both gates from the same samples and position, one block each, compared bit for bit; the
// period is the guest's, derived by its first run.
uint32_t DifferingGatedSamples(Block& b) {
  const uint32_t samples = GuestRef<SoundEffectBuffer>(b.buffer).samples;
  const uint32_t count = kChannels * b.frames;
  for (uint32_t j = 0; j < count; ++j) GuestRef<be<float>>(samples + 4 * j) = b.host_samples[j];
  std::copy(b.host_samples.begin(), b.host_samples.end(), b.host_gated.data());
  GateState& g = GuestRef<GateState>(b.gate);
  Gate(b);
  b.host_gate_position = 0;
  g.position = 0;
  for (uint32_t j = 0; j < count; ++j) GuestRef<be<float>>(samples + 4 * j) = b.host_samples[j];
  Gate(b);
  HostGate(b);
  uint32_t differing = b.host_gate_position != g.position ? 1u : 0u;
  for (uint32_t j = 0; j < count; ++j) {
    const float guest = GuestRef<be<float>>(samples + 4 * j);
    differing += std::bit_cast<uint32_t>(guest) != std::bit_cast<uint32_t>(b.host_gated[j]) ? 1u : 0u;
  }
  return differing;
}

void Report() {
  Setup& s = Shared();
  for (Block& b : s.blocks) {
    const int calls = b.frames > 1000 ? 2000 : 30000;
    orvix::bench::RequireSameResult("sound effects bench", "BiquadProcess against the host loop", DifferingSamples(b));
    // Medians of alternated rounds, each kernel beside its anchor.
    const auto filtered =
        orvix::bench::AlternatedSecondsPerCall([&] { Filter(b); }, calls, [&] { HostFilter(b); }, calls);
    orvix::bench::RequireSameResult("sound effects bench", "GateProcess against the host loop", DifferingGatedSamples(b));
    // A gate's call lasts some ten nanoseconds for 256 frames: each side's calls a round are chosen
    // to make rounds of two milliseconds, where a fixed count made rounds of a fraction of one.
    const auto gated = orvix::bench::AlternatedLongRounds([&] { Gate(b); }, [&] { Copy(b); });
    const auto gated_host = orvix::bench::AlternatedLongRounds([&] { Gate(b); }, [&] { HostGate(b); });
    const double filter = filtered.first, host = filtered.second, gate = gated.first, copy = gated.second;
    char work[96];
    std::snprintf(work, sizeof(work), "BiquadProcess, %u x %u frames", kChannels, b.frames);
    orvix::bench::PrintAgainstFloor(work, filter, kChannels * b.frames, "sample", "host loop", host);
    std::snprintf(work, sizeof(work), "GateProcess, %u x %u frames", kChannels, b.frames);
    orvix::bench::PrintAgainstFloor(work, gate, kChannels * b.frames, "sample", "memcpy", copy);
    std::snprintf(work, sizeof(work), "BiquadProcess %u frames / host loop", b.frames);
    orvix::bench::ReportGoal(work, filter / host, orvix::bench::Goal::kAtMost, 1.5);
    std::snprintf(work, sizeof(work), "GateProcess %u frames / memcpy", b.frames);
    orvix::bench::ReportGoal(work, gate / copy, orvix::bench::Goal::kAtMost, 40.0);
    // The same runs over host floats: the guest side adds its address translation and span splits.
    std::snprintf(work, sizeof(work), "GateProcess %u frames / the same gate as a host loop", b.frames);
    orvix::bench::ReportGoal(work, gated_host.first / gated_host.second, orvix::bench::Goal::kAtMost, 1.5);
    orvix::bench::PrintSpreads("the gate and its host loop", gated_host);
  }
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &Report); }
