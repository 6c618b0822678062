// One channel's frame of the map tree: the ageing of its marks over the 5,461 nodes and the
// classification of the whole tree against the map camera's view volume, each against a memset of
// the node block they walk. Both sides timed in one run, so that the ratio holds on whatever
// machine runs it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bridge/guest_global.h"
#include "game/app/map_tree.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "orvix/memory/memory.h"
#include "support/ratio.h"

namespace tarn::app {
namespace {

constexpr uint32_t kChannel = 3;
constexpr uint32_t kNodeBytes = kMapNodeCount * sizeof(MapNode);

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "map tree bench: %s\n", what);
  std::abort();
}

// A built tree whose channel has marks of every age and class, and a block of the nodes' size.
struct Setup {
  orvix::memory::Memory memory;
  uint32_t tree = 0;
  uint32_t block = 0;

  Setup() {
    if (!memory.Initialize() || !bridge::PlaceGuestGlobals(memory)) Fail("no guest memory");
    core::HeapLockStaticInit();
    core::GcWorkerLocksStaticInit();
    tree = core::NewLocked(sizeof(MapTree));
    block = core::NewLocked(kNodeBytes);
    if (tree == 0 || block == 0) Fail("no room in the game heap");
    MapTreeInit(tree);
    MapTree& t = core::GuestRef<MapTree>(tree);
    for (uint32_t i = kMapRoot; i < kMapNodeCount; ++i) t.nodes[i].marks[kChannel] = uint8_t(i * 37);
    *g_map_view = MapViewState{};
    g_map_view->tree = tree;
    g_map_view->channel = kChannel;
    g_map_view->age_period = 1;
  }

  void Age() {
    MapTreeAgeMarks(tree, kChannel);
    benchmark::ClobberMemory();
  }
  // Each round flips the tree between outside and inside, so every node is reclassified.
  void Classify() {
    MapTree& t = core::GuestRef<MapTree>(tree);
    t.nodes[kMapRoot].marks[kChannel] = 0;
    MapTreeClassify(tree, kMapRoot);
    benchmark::ClobberMemory();
  }
  void Memset() {
    std::memset(memory.TranslateVirtual(block), 0x5A, kNodeBytes);
    benchmark::ClobberMemory();
  }
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

void BM_MapTreeAgeMarks(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.Age();
  state.SetItemsProcessed(int64_t(state.iterations()) * (kMapNodeCount - 1));
}
BENCHMARK(BM_MapTreeAgeMarks);

void BM_MapTreeClassify(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.Classify();
  state.SetItemsProcessed(int64_t(state.iterations()) * (kMapNodeCount - 1));
}
BENCHMARK(BM_MapTreeClassify);

void BM_MapNodesMemset(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.Memset();
  state.SetBytesProcessed(int64_t(state.iterations()) * kNodeBytes);
}
BENCHMARK(BM_MapNodesMemset);

void ReportRatio() {
  Setup& s = Shared();
  const double age = orvix::bench::SecondsPerCall([&] { s.Age(); }, 2000, 5);
  const double classify = orvix::bench::SecondsPerCall([&] { s.Classify(); }, 500, 5);
  const double fill = orvix::bench::SecondsPerCall([&] { s.Memset(); }, 2000, 5);
  std::printf("one channel over %u nodes: ageing %.2f us, classification %.2f us; memset of the %u node bytes: %.2f us\n",
              kMapNodeCount - 1, age * 1e6, classify * 1e6, kNodeBytes, fill * 1e6);
  // The memset writes the 175 KB with vector stores. The ageing reads and writes one byte in each
  // 32-byte node, so it touches every line the memset does: about 2 to 3 times it, measured on a
  // machine that other builds kept busy; a branch per age (the ages differ node to node) measured
  // 4 to 5 times. The classification calls the view-volume test for every node it reaches (out of
  // line, into the renderer) and recurses through the levels: 29 to 38 times the memset. The goals
  // leave room for such a machine; a classification that reached nodes twice would miss its goal.
  constexpr double kAgeGoal = 4.0;
  constexpr double kClassifyGoal = 60.0;
  orvix::bench::ReportGoal("map mark ageing of one channel, time over a memset of the nodes", age / fill,
                           orvix::bench::Goal::kAtMost, kAgeGoal);
  orvix::bench::ReportGoal("map tree classification of one channel, time over a memset of the nodes",
                           classify / fill, orvix::bench::Goal::kAtMost, kClassifyGoal);
}

}  // namespace
}  // namespace tarn::app

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &tarn::app::ReportRatio); }
