// The mixing hot path of 256 voices a pass: each voice's mix level through its slot cache (the
// block unchanged, as between parameter changes), its pan split and its distance level (a
// quarter each at full level, in the roll-off, in the fade and beyond it), against one float
// multiply-add per voice over the same inputs.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/core/sound_distance_level.h"
#include "game/sound/core/sound_param_routines.h"
#include "game/sound/core/sound_play_params.h"
#include "game/sound/manager/sound_mix_level.h"
#include "game/sound/manager/sound_settings_block.h"
#include "support/guest_blocks.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"

namespace {

using namespace tarn::sound;
using orvix::be;
using tarn::core::GuestRef;

constexpr uint32_t kVoices = 256;

struct Setup {
  tarn::test::GuestProgram program{"sound mix path bench"};
  uint32_t caches = 0, params = 0, model = 0;
  std::vector<float> distances, gains, offsets, out;
  std::vector<int32_t> left, right;
  Setup() {
    g_sound_settings->enabled = 1;
    const uint32_t table = orvix::bench::GuestZeroed(program, 4 * 8, "the mix values");
    for (uint32_t i = 0; i < 4; ++i) GuestRef<SoundIdEntry8>(table + 8 * i) = {i + 1, -1.5f * float(i)};
    const uint32_t source = orvix::bench::GuestZeroed(program, 8, "the table pair");
    GuestRef<SoundTablePair>(source) = SoundTablePair{table, 4};
    SoundIdTableReplace8(source);
    *g_sound_default_params = SoundParamRecord{{0x8000, -1, 4 << 16, 8 << 16}};
    model = orvix::bench::GuestZeroed(program, sizeof(SoundParamRecord), "the model");
    GuestRef<SoundParamRecord>(model) = SoundParamRecord{{-2, 12 << 16, -2, -2}};
    caches = orvix::bench::GuestZeroed(program, kVoices * sizeof(SoundSlotMixRecord), "the caches");
    params = orvix::bench::GuestZeroed(program, kVoices * sizeof(SoundPlayParams), "the parameters");
    for (uint32_t v = 0; v < kVoices; ++v) {
      SoundPlayParams& p = GuestRef<SoundPlayParams>(params + v * uint32_t(sizeof(SoundPlayParams)));
      p.pan = uint8_t(v % 129);
      SoundMixBlock& b = p.mix;
      b.group_count = 2;
      for (uint32_t g = 0; g < 2; ++g) {
        b.groups[g].scale = 0.5f + float(g);
        b.groups[g].item_count = 2;
        b.groups[g].items[0] = {1 + (v + g) % 4, 1.0f};
        b.groups[g].items[1] = {1 + (v + g + 1) % 4, 0.25f};
      }
      b.reference = float(v % 8) / 8.0f;
      // Full level, roll-off, fade, beyond the fade end.
      distances.push_back(v % 4 == 0 ? 0.25f : v % 4 == 1 ? 2.5f : v % 4 == 2 ? 6.0f : 20.0f);
      gains.push_back(float(v) / kVoices);
      offsets.push_back(0.125f);
    }
    out.resize(kVoices);
    left.resize(kVoices);
    right.resize(kVoices);
    MixPass();  // every cache holds its block from here on
  }
  void MixPass() {
    for (uint32_t v = 0; v < kVoices; ++v) {
      SoundSlotMixRecord& cache = GuestRef<SoundSlotMixRecord>(caches + v * uint32_t(sizeof(SoundSlotMixRecord)));
      SoundPlayParams& p = GuestRef<SoundPlayParams>(params + v * uint32_t(sizeof(SoundPlayParams)));
      p.level = 0;
      SoundMixLevelApply(&cache, &p);
      const SoundParamRecord* own = (v & 1) != 0 ? &GuestRef<SoundParamRecord>(model) : nullptr;
      const int32_t level = int32_t(p.level) + SoundDistanceLevel(distances[v], own);
      SoundPanSplit(level, p.pan, &left[v], &right[v]);
    }
  }
};

Setup& Shared() { return orvix::bench::SharedSetup<Setup>(); }

void MixPath() {
  Shared().MixPass();
  benchmark::DoNotOptimize(Shared().left.data());
}

void MultiplyAdd() {
  Setup& s = Shared();
  for (uint32_t v = 0; v < kVoices; ++v) s.out[v] = std::fma(s.distances[v], s.gains[v], s.offsets[v]);
  benchmark::DoNotOptimize(s.out.data());
}

template <void (*F)()>
void BM_Pass(benchmark::State& state) {
  Shared();
  for (auto _ : state) {
    F();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kVoices);
}
BENCHMARK(BM_Pass<MixPath>)->Name("SoundMixPath256");
BENCHMARK(BM_Pass<MultiplyAdd>)->Name("FloatMultiplyAdd256");

void Report() {
  // Rounds of about a millisecond on each side.
  const orvix::bench::PerCallMedians t = orvix::bench::AlternatedSecondsPerCall(MixPath, 150, MultiplyAdd, 2500);
  const double path = t.first, floor = t.second;
  orvix::bench::PrintAgainstFloor("mix level, distance level and pan split, 256 voices", path, kVoices, "voice",
                                  "one float multiply-add a voice", floor);
  orvix::bench::ReportGoal("mix path 256 / multiply-add 256", path / floor, orvix::bench::Goal::kAtMost, 40.0);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &Report); }
