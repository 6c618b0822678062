// One simulation period of a 16 × 15 grid and of a 255-point strand (buffer flip, Verlet step
// under two force sources, one link pass over big-endian guest records), against the plain host
// reference loop over the same points in host vectors. Both timed in one run; their first periods,
// from the same state, are checked to agree to the bit before timing.
#include <benchmark/benchmark.h>

#include <bit>

#include "game/core/guest_ref.h"
#include "game/physics/tube_instance.h"
#include "game/physics/tube_step.h"
#include "support/guest_blocks.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"
#include "tests/support/tube_reference.h"

namespace tarn::physics {
namespace {

constexpr const char* kBench = "tube period bench";
constexpr float kPeriod = 1.0f / 60.0f;

uint32_t Zeroed(uint32_t size) { return orvix::bench::GuestZeroed(size, kBench); }

struct Setup {
  tarn::test::GuestProgram program{kBench};
  test::RefTube reference[2] = {test::RefTubeGrid(16, 15, 0.1f, kPeriod), test::RefTubeStrand(255, 0.05f, kPeriod)};
  uint32_t instances[2] = {};
  uint32_t points = 0;

  Setup() {
    for (int k = 0; k < 2; ++k) {
      const test::RefTube& t = reference[k];
      const uint32_t instance = Zeroed(sizeof(TubeInstance));
      TubeInstance& g = core::GuestRef<TubeInstance>(instance);
      g.points = Zeroed(uint32_t(sizeof(TubePoint)) * t.Points());
      g.point_flags = Zeroed(t.Points());
      g.links = Zeroed(uint32_t(sizeof(TubeLink) * t.links.size()));
      g.force_sources = Zeroed(uint32_t(sizeof(TubeForceSource) * t.sources.size()));
      test::RefTubeStore(t, instance);
      instances[k] = instance;
      points += t.Points();
    }
    // One period of each side from the same state must give the same points to the bit.
    Guest();
    Reference();
    orvix::bench::RequireSameResult(kBench, "the points after a period against the host reference", Differing());
  }

  uint32_t Differing() const {
    uint32_t differing = 0;
    for (int k = 0; k < 2; ++k) {
      const test::RefTube& t = reference[k];
      const TubeInstance& g = core::GuestRef<TubeInstance>(instances[k]);
      for (uint32_t i = 0; i < t.Points(); ++i) {
        const TubePoint& p = core::GuestRef<TubePoint>(g.points + i * uint32_t(sizeof(TubePoint)));
        for (uint32_t b = 0; b < 2; ++b) {
          const test::RefTubeVec& r = t.buffer[b][i];
          const float guest[3] = {p.buffer[b].x, p.buffer[b].y, p.buffer[b].z}, host[3] = {r.x, r.y, r.z};
          for (int a = 0; a < 3; ++a) differing += std::bit_cast<uint32_t>(guest[a]) != std::bit_cast<uint32_t>(host[a]);
        }
      }
    }
    return differing;
  }

  void Guest() {
    for (uint32_t instance : instances) {
      TubeInstance& g = core::GuestRef<TubeInstance>(instance);
      g.buffer_flags = uint8_t(g.buffer_flags ^ TubeBufferFlags::kCurrentBuffer);
      TubeIntegrate(instance);
      TubeSolveLinks(instance);
    }
    benchmark::ClobberMemory();
  }

  void Reference() {
    for (test::RefTube& t : reference) test::RefTubePeriod(t);
    benchmark::DoNotOptimize(reference[0].buffer[0].data());
    benchmark::DoNotOptimize(reference[1].buffer[0].data());
  }
};

Setup& Shared() { return orvix::bench::SharedSetup<Setup>(); }

void BM_TubePeriod(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.Guest();
  state.SetItemsProcessed(int64_t(state.iterations()) * s.points);
}
BENCHMARK(BM_TubePeriod);

void BM_ReferencePeriod(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.Reference();
  state.SetItemsProcessed(int64_t(state.iterations()) * s.points);
}
BENCHMARK(BM_ReferencePeriod);

void ReportRatio() {
  Setup& s = Shared();
  const auto t = orvix::bench::TimeAlternated([&] { s.Guest(); }, [&] { s.Reference(); }, 101);
  orvix::bench::PrintAgainstFloor("tube period (16 x 15 grid and 255-point strand)", t.first_median, s.points, "point",
                                  "the plain host reference loop over the same points", t.second_median);
  // The guest side adds big-endian loads and stores and re-reads its counts from the record; it
  // should stay within three times the host loop.
  constexpr double kReferenceGoal = 3.0;
  orvix::bench::ReportGoal("tube period, time over the host reference loop", t.first_median / t.second_median,
                           orvix::bench::Goal::kAtMost, kReferenceGoal);
}

}  // namespace
}  // namespace tarn::physics

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &tarn::physics::ReportRatio); }
