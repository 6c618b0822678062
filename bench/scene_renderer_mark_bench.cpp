// The scene renderer's collector step over 10,000 listed objects against a memcpy of the same
// words: what the walk costs per word (the 0x2000 test and the relocation lookup) over reading
// and writing them. Outside a collection nothing has moved, so every lookup is the move table's
// range test; both timed in one run, so that the ratio holds on whatever machine runs it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bridge/guest_global.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/short_array.h"
#include "game/render/renderer.h"
#include "game/scene/scene_renderer_marks.h"
#include "orvix/memory/memory.h"
#include "support/ratio.h"

namespace tarn::scene {
namespace {

constexpr uint32_t kObjects = 10000;
constexpr uint32_t kWordSize = 4;

// Outside the game heap the renderer has no header to mark, so every call walks it whole.
bridge::PlacedGuestGlobal<render::SceneRenderer> g_bench_renderer{"bench.scene_renderer"};

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "scene renderer mark bench: %s\n", what);
  std::abort();
}

struct Setup {
  orvix::memory::Memory memory;
  std::vector<uint8_t> copy;
  uint32_t listed = 0;

  Setup() {
    if (!memory.Initialize() || !bridge::PlaceGuestGlobals(memory)) Fail("no guest memory");
    core::HeapLockStaticInit();
    core::GcWorkerLocksStaticInit();
    const uint32_t objects = core::NewLockedZeroed(kObjects * 16);
    if (objects == 0) Fail("no heap room");
    render::SceneRenderer& r = *g_bench_renderer;
    // The objects in the renderer's pointer lists, a few below 0x2000 among them.
    core::ShortArray* lists[] = {&r.pointer_list_a, &r.pointer_list_b, &r.projector_list, &r.channel_lists[0].owners};
    const uint32_t per_list = kObjects / uint32_t(std::size(lists));
    for (core::ShortArray* list : lists) {
      const uint32_t data = core::NewLockedZeroed(per_list * kWordSize);
      if (data == 0) Fail("no heap room");
      *list = {data, uint16_t(per_list), uint16_t(per_list)};
      for (uint32_t i = 0; i < per_list; ++i, ++listed) {
        core::GuestRef<orvix::be<uint32_t>>(data + i * kWordSize) = i % 64 == 0 ? i : objects + listed * 16;
      }
    }
    copy.resize(2 * listed * kWordSize);
  }
  void Mark() { SceneRendererMark(g_bench_renderer.address()); }
  void Copy() {
    std::memcpy(copy.data(), copy.data() + listed * kWordSize, listed * kWordSize);
    benchmark::ClobberMemory();
  }
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

void BM_SceneRendererMark(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.Mark();
  state.SetItemsProcessed(int64_t(state.iterations()) * s.listed);
}
BENCHMARK(BM_SceneRendererMark);

void BM_MemcpySameWords(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.Copy();
  state.SetItemsProcessed(int64_t(state.iterations()) * s.listed);
}
BENCHMARK(BM_MemcpySameWords);

void ReportRatio() {
  Setup& s = Shared();
  // Fifty calls a round, medians over alternated rounds.
  constexpr int kCalls = 50;
  const auto t = orvix::bench::TimeAlternated(
      [&] {
        for (int i = 0; i < kCalls; ++i) s.Mark();
      },
      [&] {
        for (int i = 0; i < kCalls; ++i) s.Copy();
      },
      101);
  const double mark = t.first_median / kCalls;
  const double copy = t.second_median / kCalls;
  std::printf("SceneRendererMark over %u listed objects: %.1f us; memcpy of the same words: %.1f us; ratio %.1f\n",
              s.listed, mark * 1e6, copy * 1e6, mark / copy);
  // A test, a range check and a possible store per word against a streaming copy.
  constexpr double kCopyGoal = 40.0;
  orvix::bench::ReportGoal("SceneRendererMark over 10,000 listed objects, time over a memcpy of their words",
                           mark / copy, orvix::bench::Goal::kAtMost, kCopyGoal);
}

}  // namespace
}  // namespace tarn::scene

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &tarn::scene::ReportRatio); }
