// One channel's frame of the map tree: the ageing of its marks over the 5,461 nodes and the
// classification of the whole tree against the map camera's view volume (into view, every node
// tested, and out of it again), each against a memset of the node block they walk, the
// classification also against its view-volume tests alone. Both sides timed in one run, so that
// the ratio holds on whatever machine runs it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bridge/guest_global.h"
#include "game/app/map_tree.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/math/types.h"
#include "game/render/map_render.h"
#include "game/render/renderer.h"
#include "game/render/view_frustum.h"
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

// A built tree whose channel has marks of every age and class, the map camera's view volume in two
// places (one that holds every node, one that misses the tree), and a block of the nodes' size.
struct Setup {
  orvix::memory::Memory memory;
  uint32_t tree = 0;
  uint32_t block = 0;
  render::ViewFrustum holding{}, missing{};

  Setup() {
    if (!memory.Initialize() || !bridge::PlaceGuestGlobals(memory)) Fail("no guest memory");
    core::HeapLockStaticInit();
    core::GcWorkerLocksStaticInit();
    tree = core::NewLocked(sizeof(MapTree));
    block = core::NewLocked(kNodeBytes);
    const uint32_t camera = core::NewLockedZeroed(sizeof(render::MapCameraRecord));
    const uint32_t projection = core::NewLockedZeroed(sizeof(math::Matrix44));
    if (tree == 0 || block == 0 || camera == 0 || projection == 0) Fail("no room in the game heap");
    MapTreeInit(tree);
    MapTree& t = core::GuestRef<MapTree>(tree);
    for (uint32_t i = kMapRoot; i < kMapNodeCount; ++i) t.nodes[i].marks[kChannel] = uint8_t(i * 37);
    *g_map_view = MapViewState{};
    g_map_view->tree = tree;
    g_map_view->channel = kChannel;
    g_map_view->age_period = 1;
    g_map_view->camera = camera;  // radius 0: the view volume classifies

    // As the game's projections: world y is depth, world z clip y; w is a million, so that clip x
    // and y of every node lie within the volume, and moving it ten w along x leaves every node out.
    math::Matrix44& c = core::GuestRef<render::MapCameraRecord>(camera).matrix;
    for (uint32_t i = 0; i < 4; ++i) c.m[i][i] = 1.0f;
    math::Matrix44& m = core::GuestRef<math::Matrix44>(projection);
    constexpr float kW = 1e6f;
    m.m[0][0] = m.m[1][2] = m.m[2][1] = 1.0f;
    m.m[3][2] = 0.5f * kW;
    m.m[3][3] = kW;
    render::MapViewVolumeSetup(camera, projection);
    holding = *render::g_map_view_volume;
    m.m[3][0] = 10 * kW;
    render::MapViewVolumeSetup(camera, projection);
    missing = *render::g_map_view_volume;

    // A round must reclassify every node both ways, or it measures less than the tree.
    Classify();
    const uint32_t out = CountClass(0);
    Into();
    const uint32_t in = CountClass(kMapClassInside);
    Out();
    if (in != kMapNodeCount - 1 || out != kMapNodeCount - 1 || CountClass(0) != kMapNodeCount - 1) {
      Fail("a classification round does not reach every node");
    }
  }

  uint32_t CountClass(uint8_t cls) {
    const MapTree& t = core::GuestRef<MapTree>(tree);
    uint32_t n = 0;
    for (uint32_t i = kMapRoot; i < kMapNodeCount; ++i) n += (t.nodes[i].marks[kChannel] & kMapClassBits) == cls;
    return n;
  }
  void Age() {
    MapTreeAgeMarks(tree, kChannel);
    benchmark::ClobberMemory();
  }
  // The tree comes into view: the view-volume test of every node, each taking the inside class.
  void Into() {
    *render::g_map_view_volume = holding;
    MapTreeClassify(tree, kMapRoot);
  }
  // And leaves it: the root's test, and its class written over the whole tree.
  void Out() {
    *render::g_map_view_volume = missing;
    MapTreeClassify(tree, kMapRoot);
  }
  // One round: every node changes class twice.
  void Classify() {
    Into();
    Out();
    benchmark::ClobberMemory();
  }
  void Memset() {
    std::memset(memory.TranslateVirtual(block), 0x5A, kNodeBytes);
    benchmark::ClobberMemory();
  }
  // The round's view-volume tests alone: each node's box against the volume that holds the tree; the
  // nodes found inside.
  uint32_t Tests() {
    *render::g_map_view_volume = holding;
    uint32_t inside = 0;
    for (uint32_t i = kMapRoot; i < kMapNodeCount; ++i) inside += MapNodeBoxClass(tree, i) == kMapClassInside;
    benchmark::DoNotOptimize(inside);
    return inside;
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
  // The tests alone must find inside every node that the round brings into view.
  s.Into();
  const uint32_t classed = s.CountClass(kMapClassInside), tested = s.Tests();
  s.Out();
  orvix::bench::RequireSameResult("map tree bench", "nodes inside by the round and by its tests alone",
                                  classed > tested ? classed - tested : tested - classed);
  const double age = orvix::bench::SecondsPerCall([&] { s.Age(); }, 2000, 5);
  const double classify = orvix::bench::SecondsPerCall([&] { s.Classify(); }, 500, 5);
  // The round and its tests alone in alternation, so that the machine's drifts fall on both.
  const orvix::bench::AlternatedTiming against_tests =
      orvix::bench::TimeAlternated([&] { s.Classify(); }, [&] { s.Tests(); }, 501);
  const double tests = against_tests.second_median;
  const double fill = orvix::bench::SecondsPerCall([&] { s.Memset(); }, 2000, 5);
  std::printf("one channel over %u nodes: ageing %.2f us; a classification round, every node into view (one "
              "view-volume test each) and out again, each node changing class twice: %.2f us (in alternation with "
              "the %u tests alone, medians %.2f and %.2f us); memset of the %u node bytes: %.2f us\n",
              kMapNodeCount - 1, age * 1e6, classify * 1e6, kMapNodeCount - 1, against_tests.first_median * 1e6,
              tests * 1e6, kNodeBytes, fill * 1e6);
  // The memset writes the 175 KB with vector stores. The ageing reads and writes one byte in each
  // 32-byte node, so it touches every line the memset does: about 2 to 3 times it, measured on a
  // machine that other builds kept busy; a branch per age (the ages differ node to node) measured
  // 4 to 5 times. The classification round is the view-volume test of every node (out of line,
  // into the renderer: six planes read from guest memory and a box tested against each), its
  // recursion through the levels and two class writes per node: 120 to 200 times the memset on
  // such a machine, 1.15 to 1.2 times the tests alone. The goals leave room for such a machine; a
  // round that tested nodes twice would miss the second.
  constexpr double kAgeGoal = 4.0;
  constexpr double kClassifyGoal = 250.0;
  constexpr double kClassifyOverTestsGoal = 1.6;
  orvix::bench::ReportGoal("map mark ageing of one channel, time over a memset of the nodes", age / fill,
                           orvix::bench::Goal::kAtMost, kAgeGoal);
  orvix::bench::ReportGoal("map tree classification round of one channel, time over a memset of the nodes",
                           classify / fill, orvix::bench::Goal::kAtMost, kClassifyGoal);
  orvix::bench::ReportGoal("map tree classification round of one channel, time over its view-volume tests alone",
                           against_tests.first_median / tests, orvix::bench::Goal::kAtMost,
                           kClassifyOverTestsGoal);
}

}  // namespace
}  // namespace tarn::app

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &tarn::app::ReportRatio); }
