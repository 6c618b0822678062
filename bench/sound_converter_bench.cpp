// The rate converter at step 0x1800 (a 72 kHz stereo source into 48 kHz) pulled for blocks of 256
// frames through its class table, against a plain linear-interpolation loop over the same
// big-endian input into a host buffer: the cost of the node, its history and its guest accesses.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/sound/output/sound_out_converter.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/console/heaps.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"

namespace tarn::sound {

constexpr uint32_t kBlockFrames = 256;
constexpr uint32_t kInputFrames = 4096;  // a looped stereo ramp the source hands out
std::vector<int16_t> g_converter_bench_input;
uint32_t g_converter_bench_cursor = 0;

// The source: frames of the looped input, big-endian, into the converter's buffer.
int32_t SoundConverterBenchPull(uint32_t, uint32_t request, uint32_t produced, uint32_t) {
  const SoundOutPullRequest& r = core::GuestRef<SoundOutPullRequest>(request);
  be<int16_t>* out = &core::GuestRef<be<int16_t>>(r.destination);
  for (uint32_t i = 0; i < r.frames; ++i) {
    const uint32_t at = (g_converter_bench_cursor++ % kInputFrames) * 2;
    out[2 * i] = g_converter_bench_input[at];
    out[2 * i + 1] = g_converter_bench_input[at + 1];
  }
  core::GuestRef<be<uint32_t>>(produced) = r.frames;
  return kSoundOutPullData;
}
TARN_GUEST_FUNCTION(SoundConverterBenchPull);

namespace {

struct Setup {
  test::GuestProgram program{"sound converter bench"};
  uint32_t conv = 0;
  uint32_t request = 0;
  uint32_t produced = 0;
  uint32_t output = 0;
  std::vector<be<int16_t>> plain_input;  // the same input as the guest sees it
  std::vector<be<int16_t>> plain_output;
  uint32_t plain_position = 0;
  // Samples of the two sides' first blocks, from the input's start, that differ: later blocks
  // start where each side's own history left it.
  uint64_t first_block_differing = 0;

  Setup() {
    SoundOutNodeTablesStaticInit();
    SoundOutConverterTablesStaticInit();
    for (uint32_t i = 0; i < kInputFrames; ++i) {
      g_converter_bench_input.push_back(int16_t((i * 37) & 0x7FFF));
      g_converter_bench_input.push_back(int16_t(-int32_t((i * 53) & 0x7FFF)));
    }
    for (const int16_t s : g_converter_bench_input) plain_input.push_back(s);
    plain_output.resize(kBlockFrames * 2);
    const uint32_t table = SoundHeapAlloc(sizeof(SoundOutClassTable));
    const uint32_t source = SoundHeapAlloc(sizeof(SoundOutNode));
    const uint32_t slot = SoundHeapAlloc(4 + sizeof(SoundOutFormat));
    request = SoundHeapAlloc(sizeof(SoundOutPullRequest));
    produced = SoundHeapAlloc(4);
    output = SoundHeapAlloc(kBlockFrames * 4);
    if (table == 0 || source == 0 || slot == 0 || request == 0 || produced == 0 || output == 0) program.Fail("no heap");
    for (uint32_t i = 0; i < kSoundOutClassSlotCount; ++i) core::GuestRef<SoundOutClassTable>(table).slots[i] = 0;
    core::GuestRef<SoundOutClassTable>(table).slots[kSoundOutSlotPull] = TARN_GUEST_ADDRESS(SoundConverterBenchPull);
    SoundOutNode& node = core::GuestRef<SoundOutNode>(source);
    node.vtable = table;
    node.hold_state = kSoundOutFlowing;
    node.format = SoundOutFormat{kSoundOutFormatPcm16, 16, 2, 72000};
    // The converter's output format follows the slot word.
    core::GuestRef<SoundOutFormat>(slot + 4) = SoundOutFormat{kSoundOutFormatPcm16, 16, 2, 48000};
    if (SoundOutCreateB(slot, slot + 4) != 0) program.Fail("no converter");
    conv = core::GuestRef<be<uint32_t>>(slot);
    if (SoundOutCallAddSource(conv, source) != 0) program.Fail("the source was refused");
    if (core::GuestRef<SoundOutRateConverter>(conv).base.step != 0x1800) program.Fail("the step is not 0x1800");
    core::GuestRef<SoundOutPullRequest>(request) = SoundOutPullRequest{kBlockFrames, output};
    SoundOutCallPull(conv, request, produced, 0);
    Plain();
    const be<int16_t>* pulled = &core::GuestRef<be<int16_t>>(output);
    for (uint32_t i = 0; i < 2 * kBlockFrames; ++i) {
      first_block_differing += int16_t(pulled[i]) != int16_t(plain_output[i]);
    }
  }

  // The same interpolation, position and step over the big-endian input, with no node around it.
  void Plain() {
    const uint32_t step = 0x1800;
    for (uint32_t k = 0; k < kBlockFrames; ++k, plain_position += step) {
      const uint32_t i = (plain_position >> 12) % (kInputFrames - 1);
      const int32_t f = int32_t(plain_position & 0xFFF);
      for (uint32_t ch = 0; ch < 2; ++ch) {
        const int32_t s0 = plain_input[2 * i + ch];
        const int32_t s1 = plain_input[2 * i + 2 + ch];
        plain_output[2 * k + ch] = int16_t(s0 + ((f * (s1 - s0)) >> 12));
      }
    }
    benchmark::DoNotOptimize(plain_output.data());
  }
};

Setup& Shared() { return orvix::bench::SharedSetup<Setup>(); }

void ConverterBlock() {
  const Setup& s = Shared();
  benchmark::DoNotOptimize(SoundOutCallPull(s.conv, s.request, s.produced, 0));
}

void PlainBlock() { Shared().Plain(); }

void BM_ConverterPull(benchmark::State& state) {
  Shared();
  for (auto _ : state) ConverterBlock();
  state.SetItemsProcessed(int64_t(state.iterations()) * kBlockFrames);
}
BENCHMARK(BM_ConverterPull);

void BM_PlainLerp(benchmark::State& state) {
  Shared();
  for (auto _ : state) PlainBlock();
  state.SetItemsProcessed(int64_t(state.iterations()) * kBlockFrames);
}
BENCHMARK(BM_PlainLerp);

// The converter also pulls its source (a guest call filling 385 input frames) and saves history;
// the plain loop does neither.
constexpr double kRatioGoal = 4.0;

void ReportRatios() {
  orvix::bench::RequireSameResult("sound converter bench", "samples of the first block",
                                  Shared().first_block_differing);
  orvix::bench::ReportAlternatedRatio<ConverterBlock, PlainBlock>("rate converter at step 0x1800, 256 stereo frames a pull, against a plain lerp loop", 200,
                                                          orvix::bench::Goal::kAtMost, kRatioGoal);
}

}  // namespace
}  // namespace tarn::sound

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &tarn::sound::ReportRatios); }
