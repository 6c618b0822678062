// A typical type word (a placed matrix, a render object and a local box) applied to a fresh object
// and taken away again, against allocating and freeing the same three blocks: the cost of the
// groups' own work over the heap's. Both sides are timed in one run and their ratio printed.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/objects/game_object.h"
#include "game/objects/object_services.h"
#include "game/render/render_object.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"

namespace {

using namespace tarn;
using Bits = objects::ObjectTypeBits;

constexpr uint32_t kTypicalWord = Bits::kPlaced | Bits::kFullTransform | Bits::kRenderObject | Bits::kLocalBox;
constexpr uint32_t kBlockSizes[] = {sizeof(math::Matrix44), sizeof(render::RenderObject),
                                    objects::kLocalBoxBoundsBytes};

struct Setup {
  test::GuestProgram program{"type word bench"};
  uint32_t object = core::NewLockedZeroed(sizeof(objects::GameObject));

  Setup() {
    if (object == 0) program.Fail("no heap for the object");
  }
  void Cycle() {
    objects::GameObjectApplyTypeWord(object, kTypicalWord);
    objects::GameObjectApplyTypeWord(object, 0);
  }
  void HeapOnly() {
    uint32_t blocks[std::size(kBlockSizes)];
    {
      core::HeapLockScope lock;
      for (size_t i = 0; i < std::size(kBlockSizes); ++i) blocks[i] = core::HeapNew(kBlockSizes[i]);
    }
    benchmark::DoNotOptimize(blocks);
    for (uint32_t block : blocks) core::HeapFreeLocked(block);
  }
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

void BM_TypeWordOnAndOff(benchmark::State& state) {
  for (auto _ : state) Shared().Cycle();
}
BENCHMARK(BM_TypeWordOnAndOff);

void BM_SameBlocksNewAndFree(benchmark::State& state) {
  for (auto _ : state) Shared().HeapOnly();
}
BENCHMARK(BM_SameBlocksNewAndFree);

void ReportRatio() {
  Setup& s = Shared();
  // Rounds of about a millisecond on each side.
  const orvix::bench::PerCallMedians timed = orvix::bench::AlternatedSecondsPerCall(
      [&] { s.Cycle(); }, 4600, [&] { s.HeapOnly(); }, 10000);
  const double cycle = timed.first, heap = timed.second;
  std::printf("type word %08X on and off: %.0f ns; HeapNew/HeapFree of its three blocks: %.0f ns: %.1fx\n",
              kTypicalWord, cycle * 1e9, heap * 1e9, cycle / heap);
  // regression bound: no goal was set
  orvix::bench::ReportBound("a type word on and off, time over HeapNew/HeapFree of its three blocks", cycle / heap,
                            orvix::bench::Goal::kAtMost, 7.8);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &ReportRatio); }
