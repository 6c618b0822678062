// Ageing 10,000 live trail segments (one ring block, each segment stepped: colour blend and two
// end points) against a memcpy of the block, the floor of touching every segment once. Both sides
// are timed in one run and their ratio printed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/scene/trails/motion_history.h"
#include "game/scene/trails/trail_blocks.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"

namespace {

using namespace tarn;
using core::GuestRef;

constexpr uint32_t kSegments = 10000;
constexpr float kStep = 1.0f / 60.0f;

struct Setup {
  test::GuestProgram program{"trails bench"};
  uint32_t emitter = 0, block = 0, block_bytes = 0;
  std::vector<uint8_t> copy;

  Setup() {
    emitter = scene::TrailEmitterCreate();
    block = scene::TrailBlockCreate(kSegments);
    if (emitter == 0 || block == 0) program.Fail("no heap for the trail");
    scene::TrailBlock& b = GuestRef<scene::TrailBlock>(block);
    b.age_rate = 1.0e-9f;  // the segments live through every run
    block_bytes = uint32_t(sizeof(scene::TrailBlock)) + uint32_t(b.capacity) * uint32_t(sizeof(scene::TrailSegment));
    copy.resize(block_bytes);
    for (uint32_t j = 0; j < kSegments; ++j) {
      scene::TrailSegment& s = GuestRef<scene::TrailSegment>(scene::TrailBlockSegment(block, j));
      s.alive = 1;
      s.lifetime = 1.0f;
      s.colour_start = 0x88FFFFFF;
      s.colour_end = 0x00FFFFFF;
      s.point_a_end.x = float(j);
      s.point_b_end.y = float(j);
    }
    b.live_count = uint16_t(kSegments);
    scene::TrailEmitter& e = GuestRef<scene::TrailEmitter>(emitter);
    e.blocks[0] = block;
    e.block_count = 1;
  }

  void AgeAll() { scene::TrailBlocksUpdate(emitter, kStep); }
  void CopyAll() {
    std::memcpy(copy.data(), &GuestRef<uint8_t>(block), copy.size());
    benchmark::DoNotOptimize(copy.data());
  }
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

void BM_TrailAge10000(benchmark::State& state) {
  for (auto _ : state) Shared().AgeAll();
  state.SetItemsProcessed(int64_t(state.iterations()) * kSegments);
}
BENCHMARK(BM_TrailAge10000);

void BM_TrailBlockMemcpy(benchmark::State& state) {
  for (auto _ : state) Shared().CopyAll();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Shared().copy.size()));
}
BENCHMARK(BM_TrailBlockMemcpy);

void ReportRatio() {
  Setup& s = Shared();
  // Each side its own count of calls for rounds of milliseconds, its first call of a round untimed:
  // after the other side has run, it finds the block cold.
  const orvix::bench::PerCallMedians timed = orvix::bench::AlternatedLongRounds(
      [&] { s.AgeAll(); }, [&] { s.CopyAll(); }, 31, orvix::bench::Caches::kWarmed);
  const double age = timed.first, copy = timed.second;
  std::printf("10,000 trail segments: ageing %.3f ms (%.0f ns a segment), memcpy of the block %.3f ms: %.1fx\n",
              age * 1e3, age * 1e9 / kSegments, copy * 1e3, age / copy);
  // regression bound: no goal was set
  orvix::bench::ReportBound("ageing of 10,000 trail segments, time over a memcpy of the block", age / copy,
                            orvix::bench::Goal::kAtMost, 6.0);
  orvix::bench::PrintSpreads("ageing and memcpy", timed);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &ReportRatio); }
