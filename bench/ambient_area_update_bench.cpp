// One pass of the ambient update entry over 32 areas of 8 bed voices each (every voice playing,
// the owners standing still, no one-shot due), against calling the playback table's still-playing
// entry once per voice directly: the share of the pass that is the layer's own upkeep.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/sound/ambient/ambient_area.h"
#include "game/sound/apib/ambient_api.h"
#include "game/sound/ambient/ambient_host.h"
#include "game/sound/apib/ambient_area_entries.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_modes.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/manager/sound_bank_reader.h"
#include "game/sound/manager/sound_package_records.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"
#include "tests/support/sound_definition_store.h"

namespace tarn::bench {

uint32_t g_bench_handle = 1;
uint32_t AmbientBenchCreate(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, float) {
  return g_bench_handle++;
}
void AmbientBenchLevel(uint32_t, uint32_t, uint32_t, float) {}
// The (block, context) pairs of the still-playing calls, while a check records them.
std::vector<std::pair<uint32_t, uint32_t>>* g_bench_playing_calls = nullptr;
uint32_t AmbientBenchPlaying(uint32_t block, uint32_t context) {
  if (g_bench_playing_calls != nullptr) g_bench_playing_calls->emplace_back(block, context);
  return 1;
}
void AmbientBenchTimed(uint32_t, uint32_t, uint32_t, float) {}
void AmbientBenchSetLevel(uint32_t, uint32_t, uint32_t, float, float) {}
// The y axis, then the x axis: the world's own frame.
void AmbientBenchFrame(uint32_t, uint32_t y, uint32_t x) {
  core::GuestRef<orvix::be<float>>(y + 4) = 1.0f;
  core::GuestRef<orvix::be<float>>(x) = 1.0f;
}
TARN_GUEST_FUNCTION(AmbientBenchCreate);
TARN_GUEST_FUNCTION(AmbientBenchLevel);
TARN_GUEST_FUNCTION(AmbientBenchPlaying);
TARN_GUEST_FUNCTION(AmbientBenchTimed);
TARN_GUEST_FUNCTION(AmbientBenchSetLevel);
TARN_GUEST_FUNCTION(AmbientBenchFrame);

namespace {

using core::GuestRef;
using namespace sound;

constexpr uint32_t kAreas = 32;
constexpr uint32_t kVoices = 8;
constexpr uint32_t kSoundId = 20;

uint32_t FixedCounter(int64_t& value) {
  value = 5000;
  return 1;
}
uint32_t Frequency(int64_t& value) {
  value = 1000;
  return 1;
}

uint32_t Zeroed(uint32_t size) {
  const uint32_t at = orvix::console::GuestMalloc(size);
  orvix::console::GuestMemset(at, 0, size);
  return at;
}

struct Setup {
  test::GuestProgram program{"ambient area update bench"};
  std::vector<uint32_t> blocks;  // every bed voice's block
  uint32_t context = 0;

  Setup() {
    g_sound_time_source = {FixedCounter, Frequency};
    SoundLocksCreate();
    SoundUnlockB();
    SoundUnlockA();
    *g_sound_initialised = 1;
    *g_sound_mode = 1;
    const uint32_t def = Zeroed(kSoundDefinitionBytes);
    GuestRef<SoundNode>(def).word0 = kSoundId;
    GuestRef<SoundNode>(def).type = 1;
    tarn::test::SoundDefinitionStoreSet(Zeroed(sizeof(SoundBankHeader)), def, 1);
    const uint32_t e[7] = {TARN_GUEST_ADDRESS(AmbientBenchCreate),  TARN_GUEST_ADDRESS(AmbientBenchLevel),
                           TARN_GUEST_ADDRESS(AmbientBenchPlaying), TARN_GUEST_ADDRESS(AmbientBenchTimed),
                           TARN_GUEST_ADDRESS(AmbientBenchTimed),   TARN_GUEST_ADDRESS(AmbientBenchTimed),
                           TARN_GUEST_ADDRESS(AmbientBenchSetLevel)};
    for (uint32_t i = 0; i < 7; ++i) g_ambient_playback_ops[0]->entries[i] = e[i];
    const uint32_t config = Zeroed(sizeof(AmbientApiConfig));
    GuestRef<AmbientApiConfig>(config).host_callbacks[kAmbientHostFrame] = TARN_GUEST_ADDRESS(AmbientBenchFrame);
    AmbientApiInit(config);
    const uint32_t desc = Zeroed(sizeof(AmbientAreaDesc));
    const uint32_t points = Zeroed(32), ids = Zeroed(4 * kVoices);
    const float xy[8] = {-20, -20, 20, -20, 20, 20, -20, 20};
    for (uint32_t i = 0; i < 8; ++i) GuestRef<be<float>>(points + 4 * i) = xy[i];
    for (uint32_t i = 0; i < kVoices; ++i) GuestRef<be<uint32_t>>(ids + 4 * i) = kSoundId;
    AmbientAreaDesc& d = GuestRef<AmbientAreaDesc>(desc);
    d.point_count = 4;
    d.points = points;
    d.height = 2;
    d.zone_shape = 2;
    d.bed_count = kVoices;
    d.bed_sounds = AmbientBedSoundList{1, ids};
    d.one_shot_sound = kSoundId;
    d.base_level = 0.5f;
    d.scatter = AmbientScatterParams{4, 0.01f, 0, 3, 6, 2};
    for (uint32_t a = 0; a < kAreas; ++a) {
      const uint32_t area = AmbientAreaCreateEntry(desc, a + 1);
      if (area == kAmbientEntryFailed) program.Fail("an area was refused");
      for (uint32_t v = 0; v < kVoices; ++v) {
        blocks.push_back(GuestRef<AmbientArea>(area).bed_voices + v * uint32_t(sizeof(AmbientBedVoice)) +
                         uint32_t(offsetof(AmbientBedVoice, block)));
      }
      context = GuestRef<AmbientArea>(area).context;
    }
    AmbientAreaUpdateEntry();  // every voice playing from here on
  }
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

void UpdatePass() { AmbientAreaUpdateEntry(); }

void DirectCalls() {
  const Setup& s = Shared();
  const uint32_t playing = g_ambient_playback_ops[0]->entries[kAmbientOpPlaying];
  for (const uint32_t block : s.blocks) {
    benchmark::DoNotOptimize(bridge::GuestInvoke<uint32_t>(playing, block, s.context));
  }
}

void BM_AmbientUpdateEntry(benchmark::State& state) {
  Shared();
  for (auto _ : state) UpdatePass();
  state.SetItemsProcessed(state.iterations() * kAreas * kVoices);
}
BENCHMARK(BM_AmbientUpdateEntry);

void BM_DirectPlayingCalls(benchmark::State& state) {
  Shared();
  for (auto _ : state) DirectCalls();
  state.SetItemsProcessed(state.iterations() * kAreas * kVoices);
}
BENCHMARK(BM_DirectPlayingCalls);

// The pass may cost this many times the bare per-voice calls: each area also asks its owner for
// its frame and place, moves the listener into its frame and reads its scatter timer, and every
// voice is placed on each pass. The pass meets it at about 26 times: the placement reads the area
// once a pass and each voice once into host values, keeps no guest locals, and is built for the
// fused instruction where the processor has one. It took about 62 times while every voice was
// placed over guest words with two guest stack frames and a library call per fused add (69 to 87
// before that, 170 before the outline's nearest point was shared).
constexpr double kRatioGoal = 32.0;

std::vector<std::pair<uint32_t, uint32_t>> PlayingCallsOf(void (*side)()) {
  std::vector<std::pair<uint32_t, uint32_t>> calls;
  g_bench_playing_calls = &calls;
  side();
  g_bench_playing_calls = nullptr;
  return calls;
}

void ReportRatios() {
  Shared();
  const auto pass = PlayingCallsOf(UpdatePass);
  const auto direct = PlayingCallsOf(DirectCalls);
  std::printf("ambient area update bench: %zu still-playing calls a pass for %u voices\n", pass.size(),
              kAreas * kVoices);
  // The direct side must ask after the voices the pass asks after, with the same arguments.
  uint64_t differing = pass.size() > direct.size() ? pass.size() - direct.size() : direct.size() - pass.size();
  for (size_t i = 0; i < std::min(pass.size(), direct.size()); ++i) differing += pass[i] != direct[i];
  orvix::bench::RequireSameResult("ambient area update bench", "still-playing calls of the pass and the direct side",
                                  differing);
  orvix::bench::ReportAlternatedRatio<UpdatePass, DirectCalls>("AmbientAreaUpdateEntry over 32 areas of 8 bed voices, against one direct call a voice", 20,
                                                          orvix::bench::Goal::kAtMost, kRatioGoal);
}

}  // namespace
}  // namespace tarn::bench

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &tarn::bench::ReportRatios); }
