// The line test between two nodes over a slab map of a 1,000-edge outline (a wavy closed polygon
// with an inner wall) against the brute-force test of the same segment against every edge, both
// timed in one run so that the ratio holds on whatever machine runs it. The segments are up to 24
// units long, as between a placement and the corners and portals in its range; a chord across the
// whole outline passes nearly every slab and costs about as much as testing every edge.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/ambient/outline_edge_set.h"
#include "game/sound/ambient/path_class_tables.h"
#include "game/sound/ambient/path_line_query.h"
#include "game/sound/ambient/path_node.h"
#include "game/sound/ambient/path_region.h"
#include "game/sound/ambient/slab_map.h"
#include "game/sound/ambient/sound_word_array.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"

namespace {

using namespace tarn;
using core::GuestRef;

constexpr uint32_t kWallCorners = 996;  // and a closed inner wall of 4: 1,000 edges
constexpr uint32_t kQueries = 256;

uint32_t Zeroed(uint32_t size) {
  const uint32_t at = orvix::console::GuestMalloc(size);
  orvix::console::GuestMemset(at, 0, size);
  return at;
}

struct Setup {
  test::GuestProgram program{"slab map bench"};
  uint32_t region = 0;
  std::vector<uint32_t> from, to;  // PathNodes
  std::vector<uint32_t> queries;   // OutlineEdges of the same segments

  Setup() {
    sound::PathClassTablesStaticInit();
    region = Zeroed(sizeof(sound::PathRegion));
    const uint32_t nodes = Zeroed((kWallCorners + 4) * sizeof(sound::PathNode));
    for (uint32_t i = 0; i < kWallCorners + 4; ++i) {
      sound::PathNode& n = GuestRef<sound::PathNode>(nodes + i * uint32_t(sizeof(sound::PathNode)));
      if (i < kWallCorners) {
        const float a = 6.2831853f * float(i) / float(kWallCorners);
        const float r = 50.0f + 5.0f * std::sin(7.0f * a);
        n.x = r * std::cos(a);
        n.y = r * std::sin(a);
      } else {
        const float corner[4][2] = {{-10, -3}, {10, -3}, {10, 3}, {-10, 3}};
        n.x = corner[i - kWallCorners][0];
        n.y = corner[i - kWallCorners][1];
      }
      n.owner = region;
    }
    const uint32_t polygons = region + uint32_t(offsetof(sound::PathRegion, polygons));
    for (uint32_t p = 0; p < 2; ++p) {
      const uint32_t polygon = Zeroed(sizeof(sound::PathPolygon));
      sound::PathPolygon& outline = GuestRef<sound::PathPolygon>(polygon);
      outline.corner_count = p == 0 ? kWallCorners : 4;
      outline.first_corner = nodes + (p == 0 ? 0 : kWallCorners) * uint32_t(sizeof(sound::PathNode));
      outline.closed = 1;
      const uint32_t word = Zeroed(4);
      GuestRef<orvix::be<uint32_t>>(word) = polygon;
      sound::SoundWordArrayPush(polygons, word);
    }
    GuestRef<sound::PathRegion>(region).node_count = kWallCorners + 4;
    if (sound::OutlineEdgesCollect(region) != 1) program.Fail("no slab map");
    for (uint32_t i = 0; i < kQueries; ++i) {
      const float a = 2.399963f * float(i), r = 58.0f * std::sqrt(float(i) / kQueries);
      const float b = 1.1f * float(i) + 0.5f, length = 4.0f + 20.0f * float((i * 7) % kQueries) / kQueries;
      const float ax = r * std::cos(a), ay = r * std::sin(a);
      const float bx = ax + length * std::cos(b), by = ay + length * std::sin(b);
      const uint32_t na = Zeroed(sizeof(sound::PathNode)), nb = Zeroed(sizeof(sound::PathNode));
      GuestRef<sound::PathNode>(na).x = ax;
      GuestRef<sound::PathNode>(na).y = ay;
      GuestRef<sound::PathNode>(nb).x = bx;
      GuestRef<sound::PathNode>(nb).y = by;
      from.push_back(na);
      to.push_back(nb);
      // The query as the line test builds it, its ends ordered left to right.
      const uint32_t q = Zeroed(sizeof(sound::OutlineEdge));
      const bool swap = bx < ax;
      const float x1 = swap ? bx : ax, y1 = swap ? by : ay, x2 = swap ? ax : bx, y2 = swap ? ay : by;
      const float slope = (y2 - y1) / (x2 - x1);
      GuestRef<sound::OutlineEdge>(q) =
          sound::OutlineEdge{0, x1, y1, x2, y2, slope, -std::fma(x1, slope, -y1), 0, 0, 0};
      queries.push_back(q);
    }
  }
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

uint32_t AllClearBySlabs() {
  uint32_t clear = 0;
  const Setup& s = Shared();
  for (uint32_t i = 0; i < kQueries; ++i) clear += sound::LineQueryIsClear(s.region, s.from[i], s.to[i]);
  return clear;
}

bool SameEnd(float ax, float ay, float bx, float by) { return ax == bx && ay == by; }

// Whether the closed segments meet, by the signs of their cross products; a wall that shares an
// end with the query does not block it.
bool WallBlocks(const sound::OutlineEdge& w, const sound::OutlineEdge& q) {
  if (SameEnd(w.x1, w.y1, q.x1, q.y1) || SameEnd(w.x1, w.y1, q.x2, q.y2) || SameEnd(w.x2, w.y2, q.x1, q.y1) ||
      SameEnd(w.x2, w.y2, q.x2, q.y2)) {
    return false;
  }
  const auto side = [](float ax, float ay, float bx, float by, float px, float py) {
    const float c = (bx - ax) * (py - ay) - (by - ay) * (px - ax);
    return c > 0.0f ? 1 : (c < 0.0f ? -1 : 0);
  };
  const int a = side(q.x1, q.y1, q.x2, q.y2, w.x1, w.y1), b = side(q.x1, q.y1, q.x2, q.y2, w.x2, w.y2);
  const int c = side(w.x1, w.y1, w.x2, w.y2, q.x1, q.y1), d = side(w.x1, w.y1, w.x2, w.y2, q.x2, q.y2);
  return a * b <= 0 && c * d <= 0;
}

// Every edge tested against every segment.
uint32_t AllClearByEveryEdge() {
  uint32_t clear = 0;
  const Setup& s = Shared();
  const sound::PathRegion& r = GuestRef<sound::PathRegion>(s.region);
  const uint32_t edges = r.sorted_edges, count = r.sorted_edge_count;
  for (const uint32_t q : s.queries) {
    const sound::OutlineEdge& query = GuestRef<sound::OutlineEdge>(q);
    bool blocked = false;
    for (uint32_t e = 0; e < count && !blocked; ++e) {
      blocked = WallBlocks(GuestRef<sound::OutlineEdge>(edges + e * uint32_t(sizeof(sound::OutlineEdge))), query);
    }
    clear += blocked ? 0 : 1;
  }
  return clear;
}

void BM_LineQueryIsClear(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(AllClearBySlabs());
  state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_LineQueryIsClear);

void BM_EveryEdge(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(AllClearByEveryEdge());
  state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_EveryEdge);

// The slab map's test may cost this share of testing every edge (its brackets scan the lines from
// the first, so that part grows with the outline whatever the segment).
constexpr double kRatioGoal = 0.75;

void ReportRatios() {
  const uint32_t by_slabs = AllClearBySlabs(), by_edges = AllClearByEveryEdge();
  orvix::bench::RequireSameResult("slab map bench", "segments found clear by the slabs and by every edge",
                                  by_slabs > by_edges ? by_slabs - by_edges : by_edges - by_slabs);
  std::printf("slab map bench: %u of %u segments clear\n", by_slabs, kQueries);
  const orvix::bench::AlternatedTiming t = orvix::bench::TimeAlternated(
      [] {
        for (int i = 0; i < 20; ++i) benchmark::DoNotOptimize(AllClearBySlabs());
      },
      [] {
        for (int i = 0; i < 20; ++i) benchmark::DoNotOptimize(AllClearByEveryEdge());
      },
      15);
  orvix::bench::ReportGoal("LineQueryIsClear over 1,000 edges, against testing every edge",
                           t.first_median / t.second_median, orvix::bench::Goal::kAtMost, kRatioGoal);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &ReportRatios); }
