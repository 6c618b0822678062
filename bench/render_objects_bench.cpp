// Re-flagging 10,000 render objects so that their light lists come and go, against HeapNew and
// HeapFree of the same blocks under the heap lock: the flag word's rules over the allocation they
// carry. Both timed in one run, so that the ratio holds on whatever machine runs it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bridge/guest_global.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/render/object_light_links.h"
#include "game/render/render_object.h"
#include "orvix/memory/memory.h"
#include "support/ratio.h"

namespace tarn::render {
namespace {

constexpr uint32_t kObjects = 10000;
constexpr uint32_t kListBytes = kLightLinkGrowth * sizeof(LightLink);

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "render objects bench: %s\n", what);
  std::abort();
}

struct Setup {
  orvix::memory::Memory memory;
  std::vector<uint32_t> objects;
  std::vector<uint32_t> blocks;

  Setup() {
    if (!memory.Initialize() || !bridge::PlaceGuestGlobals(memory)) Fail("no guest memory");
    core::HeapLockStaticInit();
    core::GcWorkerLocksStaticInit();
    for (uint32_t i = 0; i < kObjects; ++i) {
      const uint32_t object = core::NewLockedZeroed(sizeof(RenderObject));
      if (object == 0) Fail("no room in the game heap");
      core::GuestRef<RenderObject>(object).flags = RenderObjectFlags::kLightLinked;
      objects.push_back(object);
    }
    blocks.resize(kObjects);
  }
  // Every object gains its light list, then loses it.
  void Reflag() {
    for (const uint32_t o : objects) ObjectListUpdate(o, RenderObjectFlags::kLightLinked | RenderObjectFlags::kLightList);
    for (const uint32_t o : objects) ObjectListUpdate(o, RenderObjectFlags::kLightLinked);
  }
  void AllocateAndFree() {
    for (uint32_t& b : blocks) {
      core::HeapLockScope lock;
      b = core::HeapNew(kListBytes);
    }
    for (const uint32_t b : blocks) {
      core::HeapLockScope lock;
      core::HeapFree(b);
    }
  }
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

void BM_ReflagLightLists(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.Reflag();
  state.SetItemsProcessed(int64_t(state.iterations()) * kObjects);
}
BENCHMARK(BM_ReflagLightLists);

void BM_HeapNewAndFree(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.AllocateAndFree();
  state.SetItemsProcessed(int64_t(state.iterations()) * kObjects);
}
BENCHMARK(BM_HeapNewAndFree);

void ReportRatio() {
  Setup& s = Shared();
  const double reflag = orvix::bench::SecondsPerCall([&] { s.Reflag(); }, 50, 5);
  const double heap = orvix::bench::SecondsPerCall([&] { s.AllocateAndFree(); }, 50, 5);
  std::printf("re-flagging %u objects twice: %.1f us; HeapNew and HeapFree of their lists: %.1f us\n", kObjects,
              reflag * 1e6, heap * 1e6);
  // The re-flag adds the clearing of each new list, the flush and two passes over the flag rules
  // to the same allocations: it should stay within a small factor of them.
  constexpr double kHeapGoal = 3.0;
  orvix::bench::ReportGoal("re-flagging 10,000 objects' light lists, time over HeapNew/HeapFree of them",
                           reflag / heap, orvix::bench::Goal::kAtMost, kHeapGoal);
}

}  // namespace
}  // namespace tarn::render

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &tarn::render::ReportRatio); }
