// The channel gain stage turning a mono input into panned stereo, 256 frames a read through its
// class table, against a plain loop of the same products over the same big-endian input into a
// host buffer: the cost of the stage, its input call and its guest accesses.
#include <benchmark/benchmark.h>

#include <vector>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/sound/output/sound_out_pan.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_gain_stage.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"

namespace tarn::sound {

constexpr uint32_t kBlockFrames = 256;
std::vector<int16_t> g_gain_bench_input;

// The input: the same mono block every read, big-endian, into the stage's buffer.
int32_t SoundGainBenchPull(uint32_t, uint32_t request, uint32_t produced, uint32_t) {
  const SoundOutPullRequest& r = core::GuestRef<SoundOutPullRequest>(request);
  be<int16_t>* out = &core::GuestRef<be<int16_t>>(r.destination);
  for (uint32_t i = 0; i < r.frames; ++i) out[i] = g_gain_bench_input[i];
  core::GuestRef<be<uint32_t>>(produced) = r.frames;
  return kSoundOutPullData;
}
TARN_GUEST_FUNCTION(SoundGainBenchPull);

namespace {

constexpr int32_t kLeftLevel = 0x9000, kRightLevel = 0x5000;  // 16.16

struct Setup {
  test::GuestProgram program{"sound gain stage bench"};
  uint32_t stage = 0;
  uint32_t request = 0;
  uint32_t produced = 0;
  std::vector<be<int16_t>> plain_input;  // the input as the guest sees it
  std::vector<be<int16_t>> plain_output;

  Setup() {
    SoundOutNodeTablesStaticInit();
    SoundOutPanTableStaticInit();
    SoundChannelGainTableStaticInit();
    for (uint32_t i = 0; i < kBlockFrames; ++i) g_gain_bench_input.push_back(int16_t(int32_t(i * 97 % 60000) - 30000));
    for (const int16_t s : g_gain_bench_input) plain_input.push_back(s);
    plain_output.resize(kBlockFrames * 2);
    const uint32_t table = SoundHeapAlloc(sizeof(SoundOutClassTable));
    const uint32_t source = SoundHeapAlloc(sizeof(SoundOutNode));
    const uint32_t slot = SoundHeapAlloc(4 + sizeof(SoundOutFormat));
    request = SoundHeapAlloc(sizeof(SoundOutPullRequest));
    produced = SoundHeapAlloc(4);
    const uint32_t output = SoundHeapAlloc(kBlockFrames * 4);
    if (table == 0 || source == 0 || slot == 0 || request == 0 || produced == 0 || output == 0) program.Fail("no heap");
    for (uint32_t i = 0; i < kSoundOutClassSlotCount; ++i) core::GuestRef<SoundOutClassTable>(table).slots[i] = 0;
    core::GuestRef<SoundOutClassTable>(table).slots[kSoundOutSlotPull] = TARN_GUEST_ADDRESS(SoundGainBenchPull);
    SoundOutNode& node = core::GuestRef<SoundOutNode>(source);
    node.vtable = table;
    node.hold_state = kSoundOutFlowing;
    node.format = SoundOutFormat{kSoundOutFormatPcm16, 16, 1, 48000};
    if (SoundChannelGainStageCreate(slot) != 0) program.Fail("no stage");
    stage = core::GuestRef<be<uint32_t>>(slot);
    if (SoundOutCallAddSource(stage, source) != 0) program.Fail("the input was refused");
    core::GuestRef<SoundOutFormat>(slot + 4) = SoundOutFormat{kSoundOutFormatPcm16, 16, 2, 48000};
    if (SoundOutCallSetFormat(stage, slot + 4) == 0) program.Fail("the stereo format was refused");
    SoundOutPanStageSetLevels(stage, kLeftLevel, kRightLevel);
    core::GuestRef<SoundOutPullRequest>(request) = SoundOutPullRequest{kBlockFrames, output};
  }
};

Setup& Shared() { return orvix::bench::SharedSetup<Setup>(); }

void StageBlock() {
  const Setup& s = Shared();
  benchmark::DoNotOptimize(SoundOutCallPull(s.stage, s.request, s.produced, 0));
}

// The same products, shifts and limits over the big-endian input, with no stage around them.
void PlainBlock() {
  Setup& s = Shared();
  const int32_t left = kLeftLevel >> 2, right = kRightLevel >> 2;
  for (uint32_t j = 0; j < kBlockFrames; ++j) {
    const int16_t v = s.plain_input[j];
    s.plain_output[2 * j] = SoundGainSample(v, left);
    s.plain_output[2 * j + 1] = SoundGainSample(v, right);
  }
  benchmark::DoNotOptimize(s.plain_output.data());
}

void BM_GainStageRead(benchmark::State& state) {
  Shared();
  for (auto _ : state) StageBlock();
  state.SetItemsProcessed(int64_t(state.iterations()) * kBlockFrames);
}
BENCHMARK(BM_GainStageRead);

void BM_PlainGainLoop(benchmark::State& state) {
  Shared();
  for (auto _ : state) PlainBlock();
  state.SetItemsProcessed(int64_t(state.iterations()) * kBlockFrames);
}
BENCHMARK(BM_PlainGainLoop);

// The stage also calls its input through the class table (which fills its buffer) and reads the
// buffer back from guest memory (two more passes over the block); the plain loop does neither.
constexpr double kRatioGoal = 5.0;

// The stereo samples of one read of the stage that differ from the plain loop's.
uint64_t DifferingSamples() {
  const Setup& s = Shared();
  StageBlock();
  PlainBlock();
  const be<int16_t>* staged = &core::GuestRef<be<int16_t>>(core::GuestRef<SoundOutPullRequest>(s.request).destination);
  uint64_t differing = 0;
  for (uint32_t i = 0; i < 2 * kBlockFrames; ++i) differing += int16_t(staged[i]) != int16_t(s.plain_output[i]);
  return differing;
}

void ReportRatios() {
  orvix::bench::RequireSameResult("sound gain stage bench", "the stage's samples against the plain loop's",
                                  DifferingSamples());
  orvix::bench::ReportAlternatedRatio<StageBlock, PlainBlock>("channel gain stage, 256 mono frames to stereo a read, against a plain loop of the products", 200,
                                                          orvix::bench::Goal::kAtMost, kRatioGoal);
}

}  // namespace
}  // namespace tarn::sound

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &tarn::sound::ReportRatios); }
