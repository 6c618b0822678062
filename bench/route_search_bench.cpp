// Route searches on a large generated layout (36 rooms with pillars and doors): node expansions
// per second of the time-sliced search against the nodes per second that a brute-force shortest-way
// search settles over the visibility graph of the same region's vertices, both over the same
// requests in one run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "game/app/world_record.h"
#include "game/areas/area_agent.h"
#include "game/areas/path_request_queue.h"
#include "game/areas/path_request_run.h"
#include "game/areas/route_node.h"
#include "game/areas/route_search.h"
#include "game/areas/route_search_run.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "orvix/console/memory_routines.h"
#include "support/ratio.h"
#include "tests/game/areas/walkable_region_support.h"
#include "tests/support/area_layout.h"
#include "tests/support/data_archive_environment.h"

namespace {

using namespace tarn;
using core::GuestRef;
using P = areas::test::WalkableRegion::P;

constexpr uint32_t kSide = 6;
// Caps the steps of one request at 1048576, so a search that neither finds its goal nor runs out
// of nodes still ends.
constexpr uint32_t kStepBound = 1u << 20;

// Members are built in declaration order and destroyed in reverse, so env is up before the
// constructor's body takes its first block and outlasts the layout and the region.
struct Setup {
  test::DataArchiveEnvironment env;
  test::AreaLayout layout;
  std::unique_ptr<areas::test::WalkableRegion> region;
  uint32_t agent = 0;
  std::vector<std::pair<P, P>> requests;

  // Gives the guest address of a cleared block and aborts when the heap returns 0, so callers
  // store through the result without a check. Nothing here frees the blocks.
  uint32_t Zeroed(uint32_t size) {
    const uint32_t block = core::NewLocked(size);
    if (block == 0) {
      std::fprintf(stderr, "route search bench: no heap\n");
      std::abort();
    }
    orvix::console::GuestMemset(block, 0, size);
    return block;
  }

  Setup() {
    test::AreaLayoutOptions o;
    o.seed = 17;
    o.rows = kSide;
    o.columns = kSide;
    o.holes = kSide * kSide / 2;
    o.extra_doors = kSide;
    o.obstacles = 0;
    o.link_objects = 0;
    layout = test::BuildAreaLayout(o);
    region = std::make_unique<areas::test::WalkableRegion>(layout);
    *areas::g_path_request_queue = Zeroed(sizeof(areas::PathRequestQueue));
    *app::kCurrentWorld = Zeroed(sizeof(app::WorldRecord));
    const uint32_t n = uint32_t(layout.rooms.size());
    // One 4-byte address a room and a zero word after them: 36 rooms take 148 bytes. Capacity and
    // count below stay at n, so neither includes that last word.
    const uint32_t list = Zeroed(4 * n + 4);
    for (uint32_t i = 0; i < n; ++i) GuestRef<orvix::be<uint32_t>>(list + 4 * i) = layout.rooms[i].area_object;
    app::WorldRecord& w = GuestRef<app::WorldRecord>(*app::kCurrentWorld);
    w.area_list.data = list;
    w.area_list.capacity = n;
    w.area_list.count = n;
    agent = areas::AreaAgentCreate();
    // Corner to corner, across the middle and between neighbours.
    const uint32_t pairs[][2] = {{0, n - 1}, {kSide - 1, n - kSide}, {0, n / 2}, {n / 2, n / 2 + 1}, {1, n - 2}};
    // With n = 36 the pairs are rooms 0 and 35, 5 and 30, 0 and 18, 18 and 19, and 1 and 34.
    for (const auto& p : pairs) {
      const test::LayoutPoint a = layout.FreePoint(p[0]), b = layout.FreePoint(p[1]);
      requests.push_back({{a.x, a.y}, {b.x, b.y}});
    }
  }

  // Every request searched to its end; the steps taken.
  uint64_t SearchAll() {
    uint64_t steps = 0;
    for (const auto& [a, b] : requests) {
      areas::PathRequestRun(agent, {float(a.x), float(a.y), 0.0f}, {float(b.x), float(b.y), 0.0f}, 0, 0.0f);
      // The search's address is read back from the agent after the request has run; 0 means there
      // is nothing to step, and the request adds no steps.
      const uint32_t search = GuestRef<areas::AreaAgent>(agent).search;
      if (search == 0) continue;
      const areas::RouteSearch& s = GuestRef<areas::RouteSearch>(search);
      // An empty open list does not end the search while a node is still pending; both must be
      // gone, or a node found. k starts again for each request while steps runs on over all five,
      // so one pass counts at most 5242880.
      for (uint32_t k = 0; k < kStepBound && s.found_node == areas::kNoRouteNode &&
                           (s.open_list.count != 0 || s.pending_node != areas::kNoRouteNode);
           ++k, ++steps) {
        areas::RouteSearchStep(search);
      }
    }
    return steps;
  }
  // The brute-force reference over the same requests; the nodes it settled.
  uint64_t ReferenceAll() {
    uint64_t settled = 0;
    for (const auto& [a, b] : requests) {
      uint32_t visited = 0;
      // The path itself is not used, only the count in visited; DoNotOptimize keeps the compiler
      // from dropping the result.
      benchmark::DoNotOptimize(region->ShortestPath(a, b, &visited));
      settled += visited;
    }
    return settled;
  }
};

Setup& Shared() { return orvix::bench::SharedSetup<Setup>(); }

void BM_RouteSearch(benchmark::State& state) {
  uint64_t steps = 0;
  for (auto _ : state) steps += Shared().SearchAll();
  // The counter divides by the time of the whole run, so steps has to be the sum over all
  // iterations: 10 passes of 2000 steps in 0.5 s show as 40000 a second.
  state.counters["expansions/s"] = benchmark::Counter(double(steps), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RouteSearch)->Unit(benchmark::kMillisecond);

void BM_BruteForceReference(benchmark::State& state) {
  uint64_t settled = 0;
  for (auto _ : state) settled += Shared().ReferenceAll();
  state.counters["nodes/s"] = benchmark::Counter(double(settled), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BruteForceReference)->Unit(benchmark::kMillisecond);

void ReportRatio() {
  Setup& s = Shared();
  // Assigned in each round, not added up, so that each holds the count of one pass, to go with the
  // median time of one pass.
  uint64_t steps = 0, settled = 0;
  const orvix::bench::AlternatedTiming t = orvix::bench::TimeAlternated(
      [&] { steps = s.SearchAll(); }, [&] { settled = s.ReferenceAll(); }, 5);
  // The medians are in seconds: 3000 steps in 0.002 s make 1500000 a second.
  const double search_rate = double(steps) / t.first_median;
  const double reference_rate = double(settled) / t.second_median;
  std::printf("route search: %llu expansions in %.3f ms; brute-force reference: %llu nodes in %.3f ms\n",
              static_cast<unsigned long long>(steps), t.first_median * 1e3, static_cast<unsigned long long>(settled),
              t.second_median * 1e3);
  // The goal is met from a ratio of 1 upwards: 1500000 expansions against 1200000 nodes a second
  // give 1.25.
  orvix::bench::ReportGoal("route search expansions per second / reference nodes per second",
                           search_rate / reference_rate, orvix::bench::Goal::kAtLeast, 1.0);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &ReportRatio); }
