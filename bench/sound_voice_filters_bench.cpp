// The low-pass stage over 4,096 stereo frames and the resonator bank (four bands) over the same
// number of samples on its one channel, each made by its creator and pulled from a source that
// copies ready samples, against a plain host loop of the same arithmetic over the same
// big-endian samples, both from the same state and checked to give the same samples before timing.
// The stages pay their slot calls, the input's copy and guest-memory access.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_codec_stage.h"
#include "game/sound/voices/sound_lowpass_stage.h"
#include "game/sound/voices/sound_resonator_bank.h"
#include "game/sound/voices/sound_stage_buffers.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"

namespace tarn::sound {

// The count fits both layouts: 4,096 stereo frames of two samples, or 8,192 mono frames. Either
// way a source block holds 16,384 bytes.
inline constexpr uint32_t kBenchFilterSamples = 8192;

// A source node whose pull copies its ready samples: {node, samples address}.
struct BenchFilterSource {
  // The node header comes first, so one guest address serves both as a SoundOutNode for the stages
  // and as a BenchFilterSource for the pull.
  SoundOutNode base;
  be<uint32_t> samples;
};

// Keeps no read position: each pull starts again at the first sample and never reports an end, so
// a stage can be timed for any number of calls over the same input.
int32_t BenchFilterSourcePull(uint32_t node, uint32_t request, uint32_t produced, uint32_t) {
  const BenchFilterSource& s = core::GuestRef<BenchFilterSource>(node);
  const SoundOutPullRequest& r = core::GuestRef<SoundOutPullRequest>(request);
  const uint32_t bytes_per_frame = 2 * uint32_t(s.base.format.channels);
  // Caps the request at what the block holds, so a larger one yields a shorter count instead of a
  // read past the end. Stereo has 4 bytes a frame, giving 16,384 / 4 = 4,096 frames; mono has 2,
  // giving 8,192.
  const uint32_t frames = std::min<uint32_t>(r.frames, kBenchFilterSamples * 2 / bytes_per_frame);
  // The bytes move unswapped because the stored samples are already big-endian.
  std::memcpy(&core::GuestRef<uint8_t>(r.destination), &core::GuestRef<uint8_t>(s.samples), frames * bytes_per_frame);
  core::GuestRef<be<uint32_t>>(produced) = frames;
  return 0;
}
TARN_GUEST_FUNCTION(BenchFilterSourcePull);

}  // namespace tarn::sound

namespace {

using namespace tarn::sound;
using tarn::core::GuestRef;

constexpr uint32_t kStereoFrames = 4096;
constexpr uint32_t kRate = 48000;
constexpr uint32_t kBands = 4;

// Holds the guest objects and the host loops' copies of the same input, coefficients and
// histories. The program is declared first, so it exists before the constructor body allocates
// from the engine heap.
struct Setup {
  tarn::test::GuestProgram program{"sound voice filters bench"};
  uint32_t lowpass = 0, bank = 0;
  uint32_t lowpass_request = 0, bank_request = 0, produced = 0;
  std::vector<uint16_t> host_source;  // big-endian words, as in guest memory
  std::vector<uint16_t> host_out;
  SoundLowPassCoefficients k{};
  // One row per channel, in the order y1, y2, x1, x2; HostLowPass and HostStateFromStages both
  // rely on that order.
  float host_history[2][4] = {};
  SoundResonatorState host_bands[kBands]{};
  std::vector<float> host_sums;

  uint32_t Block(uint32_t bytes) {
    const uint32_t b = SoundHeapAlloc(bytes);
    if (b == 0) program.Fail("no engine heap");
    std::memset(&GuestRef<uint8_t>(b), 0, bytes);
    return b;
  }
  // Builds a node by hand with its own slot table, in which only the pull slot is filled; the
  // others stay zero from Block.
  uint32_t Source(uint32_t channels) {
    const uint32_t table = Block(sizeof(SoundOutClassTable));
    GuestRef<SoundOutClassTable>(table).slots[kSoundOutSlotPull] = TARN_GUEST_ADDRESS(BenchFilterSourcePull);
    const uint32_t node = Block(sizeof(BenchFilterSource));
    BenchFilterSource& n = GuestRef<BenchFilterSource>(node);
    n.base.vtable = table;
    n.base.format = SoundOutFormat{kSoundOutFormatPcm16, 16, channels, kRate};
    n.samples = Block(kBenchFilterSamples * 2);
    for (uint32_t i = 0; i < kBenchFilterSamples; ++i) {
      // Stored as a raw uint16_t because host_source already holds swapped words; a be<> reference
      // here would swap them a second time.
      GuestRef<uint16_t>(n.samples + 2 * i) = host_source[i];
    }
    return node;
  }
  uint32_t Format(uint32_t channels) {
    const uint32_t f = Block(sizeof(SoundOutFormat));
    GuestRef<SoundOutFormat>(f) = SoundOutFormat{kSoundOutFormatPcm16, 16, channels, kRate};
    return f;
  }

  Setup() {
    SoundOutNodeTablesStaticInit();
    SoundCodecStageTableStaticInit();
    SoundLowPassStageTableStaticInit();
    SoundResonatorBankTableStaticInit();
    // The fixed seed repeats the same input from run to run. The range of 12,000 either way leaves
    // room below the 16-bit limits for a filter that raises some peaks.
    std::mt19937 rng(173);
    std::uniform_int_distribution<int> sample(-12000, 12000);
    host_source.resize(kBenchFilterSamples);
    // On a little-endian host the sample 1000, 0x03E8, is kept as the word 0xE803, whose bytes in
    // memory are 03 E8, the guest's order.
    for (uint16_t& w : host_source) w = __builtin_bswap16(uint16_t(int16_t(sample(rng))));
    host_out.resize(kBenchFilterSamples);
    host_sums.resize(kBenchFilterSamples);

    // Both creators write their new object's address to this one slot, so the first address must
    // be read out before the second create.
    const uint32_t slot = Block(4);
    if (SoundLowPassStageCreate(slot, Format(2)) != 0) program.Fail("no low-pass stage");
    lowpass = GuestRef<be<uint32_t>>(slot);
    if (SoundOutCallAddSource(lowpass, Source(2)) != 0) program.Fail("the low-pass stage refused its input");
    SoundLowPassStageSetCutoff(lowpass, 3000.0f);
    // Read only after the cutoff is set, so the host loop runs on the stage's exact floats instead
    // of a second calculation that might round differently.
    k = GuestRef<SoundLowPassStage>(lowpass).coefficients;

    if (SoundResonatorBankCreate(slot, Format(1)) != 0) program.Fail("no resonator bank");
    bank = GuestRef<be<uint32_t>>(slot);
    if (SoundOutCallAddSource(bank, Source(1)) != 0) program.Fail("the resonator bank refused its input");
    const uint32_t entries = Block(kBands * sizeof(SoundResonatorBandParams));
    for (uint32_t b = 0; b < kBands; ++b) {
      // The stride of 12 is the size of one record of three floats. The first value steps through
      // 300, 600, 900 and 1200 over the four bands.
      GuestRef<SoundResonatorBandParams>(entries + b * 12) =
          SoundResonatorBandParams{300.0f * float(b + 1), 0.2f, -400.0f};
    }
    const uint32_t list = Block(sizeof(SoundBandList));
    GuestRef<SoundBandList>(list) = SoundBandList{entries, kBands};
    // The 0.5 given here is the factor HostBank applies to its sums; the two must change together
    // or the samples will differ.
    SoundResonatorBankSetBands(bank, list, 0.5f);
    for (uint32_t b = 0; b < kBands; ++b) {
      // A band state takes 20 bytes in guest memory: two feedback factors, the input gain and two
      // history values, 4 bytes each.
      host_bands[b] = GuestRef<SoundResonatorState>(GuestRef<SoundResonatorBank>(bank).band_states + 20 * b);
    }

    produced = Block(4);
    lowpass_request = Block(sizeof(SoundOutPullRequest));
    GuestRef<SoundOutPullRequest>(lowpass_request) = {kStereoFrames, Block(kStereoFrames * 4)};
    bank_request = Block(sizeof(SoundOutPullRequest));
    GuestRef<SoundOutPullRequest>(bank_request) = {kBenchFilterSamples, Block(kBenchFilterSamples * 2)};
    // A trial pull proves that a full block comes back, since a short one would make the stage
    // look faster than it is. It also moves the stage's history on, so the host histories no
    // longer match until HostStateFromStages copies them.
    if (SoundOutCallPull(lowpass, lowpass_request, produced, 0) != kSoundOutPullData ||
        GuestRef<be<uint32_t>>(produced) != kStereoFrames) {
      program.Fail("the low-pass stage delivered no frames");
    }
    if (SoundOutCallPull(bank, bank_request, produced, 0) != kSoundOutPullData ||
        GuestRef<be<uint32_t>>(produced) != kBenchFilterSamples) {
      program.Fail("the resonator bank delivered no frames");
    }
  }
};

Setup& Shared() { return orvix::bench::SharedSetup<Setup>(); }

void LowPassPull(Setup& s) { benchmark::DoNotOptimize(SoundOutCallPull(s.lowpass, s.lowpass_request, s.produced, 0)); }
void BankPull(Setup& s) { benchmark::DoNotOptimize(SoundOutCallPull(s.bank, s.bank_request, s.produced, 0)); }

// The section's arithmetic per channel, fused where the stage fuses, with the same clamping.
void HostLowPass(Setup& s) {
  const float b0 = s.k.b0, b1 = s.k.b1, b2 = s.k.b2, a1 = s.k.a1, a2 = s.k.a2;
  // The channels share coefficients but not history, so each can be run through on its own; its
  // samples lie at 2 * i + c in the interleaved block.
  for (uint32_t c = 0; c < 2; ++c) {
    float* h = s.host_history[c];
    float y1 = h[0], y2 = h[1], x1 = h[2], x2 = h[3];
    for (uint32_t i = 0; i < kStereoFrames; ++i) {
      const float x = float(int16_t(__builtin_bswap16(s.host_source[2 * i + c])));
      // The nesting fixes the rounding: b1 * x1 is rounded first, then each fma rounds once.
      // Regrouping the terms can change the result and so a sample in the comparison.
      const float acc = std::fma(b2, x2, std::fma(b0, x, b1 * x1));
      const float y = acc - a1 * y1 - a2 * y2;
      // The order matters: y2 must take the old y1, and x2 the old x1, before those are
      // overwritten.
      y2 = y1, y1 = y, x2 = x1, x1 = x;
      // Only the stored sample is clamped; the history keeps the unclamped y, so a peak past the
      // 16-bit range still feeds back at full size.
      s.host_out[2 * i + c] = __builtin_bswap16(uint16_t(SoundStageSampleFromFloat(y)));
    }
    h[0] = y1, h[1] = y2, h[2] = x1, h[3] = x2;
  }
  benchmark::DoNotOptimize(s.host_out.data());
}

void HostBank(Setup& s) {
  // The bands add into these sums, so whatever the previous call left has to be cleared first.
  std::fill(s.host_sums.begin(), s.host_sums.end(), 0.0f);
  for (SoundResonatorState& band : s.host_bands) {
    const float f1 = band.feedback1, f2 = band.feedback2, g = band.input_gain;
    float h1 = band.history1, h2 = band.history2;
    for (uint32_t j = 0; j < kBenchFilterSamples; ++j) {
      const float x = float(int16_t(__builtin_bswap16(s.host_source[j])));
      // With h1 = 2, h2 = 1, f1 = 1.5, f2 = 0.5, g = 0.25 and x = 4, u is 3 - 0.5 = 2.5, the new
      // h1 is 1 + 2.5 = 3.5 and h2 becomes 2.
      const float u = std::fma(h1, f1, -(h2 * f2));
      h2 = h1;
      h1 = std::fma(x, g, u);
      s.host_sums[j] += h1;
    }
    band.history1 = h1;
    band.history2 = h2;
  }
  for (uint32_t j = 0; j < kBenchFilterSamples; ++j) {
    // Scaling and clamping wait until all bands are summed, so bands that cancel each other out
    // are not clipped one by one.
    s.host_out[j] = __builtin_bswap16(uint16_t(SoundStageSampleFromFloat(0.5f * s.host_sums[j])));
  }
  benchmark::DoNotOptimize(s.host_out.data());
}

// The host loops' state set from the stages' own, so that one call of each side starts alike.
void HostStateFromStages(Setup& s) {
  const SoundLowPassStage& stage = GuestRef<SoundLowPassStage>(s.lowpass);
  for (const auto& [c, h] : {std::pair{0, &stage.history}, std::pair{1, &stage.history_second}}) {
    s.host_history[c][0] = h->y1, s.host_history[c][1] = h->y2, s.host_history[c][2] = h->x1, s.host_history[c][3] = h->x2;
  }
  for (uint32_t b = 0; b < kBands; ++b) {
    // Copies the whole record, coefficients as well as history, so a band needs no separate
    // setting of its factors.
    s.host_bands[b] = GuestRef<SoundResonatorState>(GuestRef<SoundResonatorBank>(s.bank).band_states + 20 * b);
  }
}

// The big-endian samples a pull stored against the host loop's, one call of each from the same state.
uint64_t DifferingSamples(Setup& s, void (*pull)(Setup&), void (*host)(Setup&), uint32_t request, uint32_t count) {
  // Must come before the pull, which advances the stage's own history; copied afterwards, the host
  // loop would start one block late.
  HostStateFromStages(s);
  pull(s);
  host(s);
  const uint32_t out = GuestRef<SoundOutPullRequest>(request).destination;
  uint64_t differing = 0;
  // Both sides hold big-endian words, so they are compared without swapping. The count is in
  // samples, not frames: 8,192 for the 4,096 stereo frames.
  for (uint32_t i = 0; i < count; ++i) differing += GuestRef<uint16_t>(out + 2 * i) != s.host_out[i] ? 1 : 0;
  return differing;
}

template <void (*F)(Setup&)>
void BM_Filter(benchmark::State& state) { orvix::bench::SharedSetupBenchmark<Setup, F, kBenchFilterSamples>(state); }
BENCHMARK(BM_Filter<LowPassPull>)->Name("SoundLowPassStageRead");
BENCHMARK(BM_Filter<HostLowPass>)->Name("HostLowPassLoop");
BENCHMARK(BM_Filter<BankPull>)->Name("SoundResonatorBankRead");
BENCHMARK(BM_Filter<HostBank>)->Name("HostResonatorLoop");

void Report() {
  Setup& s = Shared();
  // The equality checks run before any timing, because a ratio means something only if both sides
  // do the same work.
  orvix::bench::RequireSameResult("sound voice filters bench", "the low-pass stage's samples",
                                  DifferingSamples(s, LowPassPull, HostLowPass, s.lowpass_request, 2 * kStereoFrames));
  orvix::bench::RequireSameResult("sound voice filters bench", "the resonator bank's samples",
                                  DifferingSamples(s, BankPull, HostBank, s.bank_request, kBenchFilterSamples));
  // Rounds of about a millisecond on each side.
  const orvix::bench::PerCallMedians lowpass_timed = orvix::bench::AlternatedSecondsPerCall(
      [&] { LowPassPull(s); }, 20, [&] { HostLowPass(s); }, 20);
  const double lowpass = lowpass_timed.first, host_lowpass = lowpass_timed.second;
  // Rounds of about a millisecond on each side.
  const orvix::bench::PerCallMedians timed = orvix::bench::AlternatedSecondsPerCall(
      [&] { BankPull(s); }, 10, [&] { HostBank(s); }, 11);
  const double bank = timed.first, host_bank = timed.second;
  char work[96];
  std::snprintf(work, sizeof(work), "low-pass stage read, %u stereo frames", kStereoFrames);
  orvix::bench::PrintAgainstFloor(work, lowpass, kBenchFilterSamples, "sample", "host low-pass loop", host_lowpass);
  // Both sides make the same samples from the same state (checked above); the stages add their slot
  // calls, the input's copy into their buffer and the guest-memory reads: at most half again.
  constexpr double kStageGoal = 1.5;
  // The ratio is stage time over host time, so lower is better: 30 microseconds against 20 gives
  // 1.5, just within the goal.
  orvix::bench::ReportGoal("sound low-pass stage read, time over a host loop of the same arithmetic",
                           lowpass / host_lowpass, orvix::bench::Goal::kAtMost, kStageGoal);
  std::snprintf(work, sizeof(work), "resonator bank read, %u bands over %u samples", kBands, kBenchFilterSamples);
  orvix::bench::PrintAgainstFloor(work, bank, kBenchFilterSamples, "sample", "host resonator loop", host_bank);
  orvix::bench::ReportGoal("sound resonator bank read, time over a host loop of the same arithmetic", bank / host_bank,
                           orvix::bench::Goal::kAtMost, kStageGoal);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &Report); }
