// Spawning 4,992 records of one template kind into an empty pool against a memcpy of the same
// bytes, and allocation into a full pool (the oldest-record search over every record).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/effects/effect_spawn.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"

namespace {

using namespace tarn;

constexpr uint32_t kBenchKind = 12;

// The program member comes first because the constructor body allocates the pool and the matrix in
// the guest memory it sets up; both are held as guest addresses and reached through GuestRef. The
// pool keeps whatever state its last user left, so each measurement that allocates records calls
// Empty or Fill first.
struct Setup {
  test::GuestProgram program{"effect spawn bench"};
  uint32_t pool = 0, matrix = 0;
  std::vector<unsigned char> from = std::vector<unsigned char>(sizeof(render::EffectRecord) * render::kEffectRecordCount);
  // Reads the size of from, so from must stay declared above it: members are initialised in
  // declaration order.
  std::vector<unsigned char> to = std::vector<unsigned char>(from.size());

  Setup() {
    render::EffectTitleConstantsStaticInit();
    // A fixed ramp, entry i holding i / 2048, replaces random contents so that repeated runs read
    // the same numbers.
    for (uint32_t i = 0; i < core::kRandomFloatCount; ++i) core::g_random_float_table->entries[i] = float(i) / 2048.0f;
    *render::g_effect_pool = 0;
    pool = render::EffectRecordPoolCreate(0);
    matrix = core::NewLockedZeroed(sizeof(math::Matrix44));
    if (pool == 0 || matrix == 0) program.Fail("no heap for the pool");
    math::Matrix44& m = core::GuestRef<math::Matrix44>(matrix);
    // The block comes zeroed, so four ones on the diagonal complete an identity matrix.
    for (int r = 0; r < 4; ++r) m.m[r][r] = 1.0f;
  }
  render::EffectRecordPool& Pool() { return core::GuestRef<render::EffectRecordPool>(pool); }
  void Empty() { render::EffectRecordPoolReset(pool); }
  // Sets the live bits and the count together, as the two must agree, and leaves the records' own
  // bytes alone: the pool counts as full without a spawn.
  void Fill() {
    for (auto& word : Pool().live_mask) word = ~0u;
    Pool().live_count = render::kEffectRecordCount;
  }
  void SpawnAll() { render::EffectSpawnByKind(pool, kBenchKind, render::kEffectRecordCount, 0, matrix, 0, 0); }
  void Copy() {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::ClobberMemory();
  }
};

Setup& Shared() {
  static Setup s;
  return s;
}

void BM_EffectSpawn4992(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) {
    // Part of the timed work. Without it the second iteration would spawn into the pool the first
    // one filled and measure the oldest-record search instead.
    s.Empty();
    s.SpawnAll();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * render::kEffectRecordCount);
}
BENCHMARK(BM_EffectSpawn4992);

void BM_MemcpyOfThePool(benchmark::State& state) {
  for (auto _ : state) Shared().Copy();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Shared().from.size()));
}
BENCHMARK(BM_MemcpyOfThePool);

void BM_EffectRecordAllocFullPool(benchmark::State& state) {
  Setup& s = Shared();
  s.Fill();
  for (auto _ : state) benchmark::DoNotOptimize(render::EffectRecordAlloc(s.pool));
}
BENCHMARK(BM_EffectRecordAllocFullPool);

void ReportRatio() {
  Setup& s = Shared();
  // Each side its own count of calls for rounds of milliseconds, its first call of a round untimed:
  // after the other side has run, it finds the pool cold.
  const auto spawn_all = [&] {
    s.Empty();
    s.SpawnAll();
  };
  const orvix::bench::PerCallMedians timed =
      orvix::bench::AlternatedLongRounds(spawn_all, [&] { s.Copy(); }, 31, orvix::bench::Caches::kWarmed);
  const double spawn = timed.first, copy = timed.second;
  s.Fill();
  const double alloc = orvix::bench::SecondsPerCall([&] { benchmark::DoNotOptimize(render::EffectRecordAlloc(s.pool)); },
                                                    200, 3);
  // The times are in seconds, so 1e3 gives milliseconds. The 4,992 and 224 are fixed text, while
  // the copy's real size follows kEffectRecordCount and sizeof(EffectRecord); a change to either
  // needs the text changed too.
  std::printf("EffectSpawnByKind, 4,992 records of kind %u: %.3f ms, memcpy of 4,992 x 224 bytes %.3f ms: %.1fx\n",
              kBenchKind, spawn * 1e3, copy * 1e3, spawn / copy);
  std::printf("EffectRecordAlloc into a full pool: %.2f us per record\n", alloc * 1e6);
  // regression bound: no goal was set
  orvix::bench::ReportBound("EffectSpawnByKind of 4,992 records / memcpy of the pool", spawn / copy,
                            orvix::bench::Goal::kAtMost, 36.0);
  orvix::bench::PrintSpreads("spawn and memcpy", timed);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &ReportRatio); }
