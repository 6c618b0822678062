// The mixing hot path of 256 voices a pass: each voice's mix level through its slot cache (the
// block unchanged, as between parameter changes), its pan split and its distance level (a
// quarter each at full level, in the roll-off, in the fade and beyond it), against the same pass
// written plainly over host records: each voice's block compared field by field with its cached
// copy and the cached level taken, then the same distance level and pan split (the game's two
// routines, shared). Both sides' left and right levels are compared before timing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/sound/core/sound_distance_level.h"
#include "game/sound/core/sound_param_routines.h"
#include "game/sound/core/sound_play_params.h"
#include "game/sound/core/sound_timer.h"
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

// A mix block in host order.
struct HostMixItem {
  uint32_t id = 0;
  float weight = 0;
};
struct HostMixGroup {
  float scale = 0;
  uint32_t item_count = 0;
  HostMixItem items[kSoundMixItems];
};
struct HostMixBlock {
  uint32_t group_count = 0;
  HostMixGroup groups[kSoundMixGroups];
  float reference = 0;
};

HostMixBlock HostBlockOf(const SoundMixBlock& b) {
  HostMixBlock h;
  h.group_count = b.group_count;
  h.reference = b.reference;
  for (uint32_t g = 0; g < kSoundMixGroups; ++g) {
    h.groups[g].scale = b.groups[g].scale;
    h.groups[g].item_count = b.groups[g].item_count;
    for (uint32_t j = 0; j < kSoundMixItems; ++j) h.groups[g].items[j] = {b.groups[g].items[j].id, b.groups[g].items[j].weight};
  }
  return h;
}

// The cache's test: the counts, the reference and every scale, id and weight the counts reach.
bool SameBlock(const HostMixBlock& a, const HostMixBlock& b) {
  if (a.group_count != b.group_count || !(a.reference == b.reference)) return false;
  for (uint32_t g = 0; g < std::min<uint32_t>(a.group_count, kSoundMixGroups); ++g) {
    const HostMixGroup &x = a.groups[g], &y = b.groups[g];
    if (!(x.scale == y.scale) || x.item_count != y.item_count) return false;
    for (uint32_t j = 0; j < std::min<uint32_t>(x.item_count, kSoundMixItems); ++j) {
      if (x.items[j].id != y.items[j].id || !(x.items[j].weight == y.items[j].weight)) return false;
    }
  }
  return true;
}

struct PlainVoice {
  HostMixBlock block, cached;
  SoundMixBlock declared;  // the block as the evaluation reads it, for a change
  int32_t cached_level = 0;
  uint32_t pan = 0;
  bool own_model = false;
};

struct Setup {
  tarn::test::GuestProgram program{"sound mix path bench"};
  uint32_t caches = 0, params = 0, model = 0;
  std::vector<float> distances;
  std::vector<int32_t> left, right;
  std::vector<PlainVoice> plain;
  SoundParamRecord plain_model{};
  std::vector<int32_t> plain_left, plain_right;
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
    }
    left.resize(kVoices);
    right.resize(kVoices);
    MixPass();  // every cache holds its block from here on
    plain_model = GuestRef<SoundParamRecord>(model);
    for (uint32_t v = 0; v < kVoices; ++v) {
      const SoundPlayParams& p = GuestRef<SoundPlayParams>(params + v * uint32_t(sizeof(SoundPlayParams)));
      PlainVoice h;
      h.declared = p.mix;
      h.block = HostBlockOf(p.mix);
      h.pan = p.pan;
      h.own_model = (v & 1) != 0;
      plain.push_back(h);
    }
    plain_left.resize(kVoices);
    plain_right.resize(kVoices);
    PlainPass();  // and so does every plain voice's
  }
  void PlainPass() {
    for (uint32_t v = 0; v < kVoices; ++v) {
      PlainVoice& h = plain[v];
      if (!SameBlock(h.cached, h.block)) {
        const float level = kSoundFixedScale * SoundMixLevelEvaluate(&h.declared);
        h.cached_level = tarn::math::TruncateToInt32Saturated(double(level));
        h.cached = h.block;
      }
      const int32_t level = h.cached_level + SoundDistanceLevel(distances[v], h.own_model ? &plain_model : nullptr);
      SoundPanSplit(level, h.pan, &plain_left[v], &plain_right[v]);
    }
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

void PlainPath() {
  Shared().PlainPass();
  benchmark::DoNotOptimize(Shared().plain_left.data());
}

void CheckSameLevels() {
  Setup& s = Shared();
  MixPath();
  PlainPath();
  uint64_t differing = 0;
  for (uint32_t v = 0; v < kVoices; ++v) {
    differing += s.left[v] != s.plain_left[v] || s.right[v] != s.plain_right[v] ? 1 : 0;
  }
  orvix::bench::RequireSameResult("sound mix path bench", "the left and right levels", differing);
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
BENCHMARK(BM_Pass<PlainPath>)->Name("PlainMixPath256");

void Report() {
  CheckSameLevels();
  // Rounds of about a millisecond on each side.
  const orvix::bench::PerCallMedians t = orvix::bench::AlternatedSecondsPerCall(MixPath, 170, PlainPath, 170);
  const double path = t.first, plain = t.second;
  orvix::bench::PrintAgainstFloor("mix level, distance level and pan split, 256 voices", path, kVoices, "voice",
                                  "the same pass over host records", plain);
  // The two sides share the distance level and the pan split; the game's side reads its blocks,
  // caches and parameters as big-endian guest records, which may cost it half as much again.
  orvix::bench::ReportGoal("mix path 256 / the same pass over host records", path / plain,
                           orvix::bench::Goal::kAtMost, 1.5);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &Report); }
