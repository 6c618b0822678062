// The outline edge queries of the natives over one area whose outline has 1,000 vertices (a
// regular polygon with outward vertex rays): the edge near a point, the point snapped to the
// outline, the point moved off the nearest wall of the area found near it, and the nearest area
// with its edge point, each once per round for a point near the outline; against a memcpy of the
// outline's vertex array, the bytes every query must at least read. Both sides are timed in one
// run and their ratio printed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "game/app/world_record.h"
#include "game/areas/area_object.h"
#include "game/areas/table_record.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/math/shapes.h"
#include "game/natives/agent_area_natives.h"
#include "game/natives/outline_edge_natives.h"
#include "game/natives/outline_offset_natives.h"
#include "game/objects/game_object.h"
#include "game/script/script_vm.h"
#include "orvix/ppc/conventions.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"

namespace {

using namespace tarn;
using core::GuestRef;
using orvix::be;

// Lays out by hand, in guest memory, a small world for the queries to search: one area with a
// single polygon, one child object with a box, and a world list that holds the area. The
// constructor publishes the world and the script VM through their globals, runs Query once and
// stops if the first query found no edge. The benchmarks and the report then share that instance.
// Query rewinds the script stack before its calls, because NativeFindEdgeNear leaves its answer
// there.
constexpr uint32_t kVertices = 1000;
constexpr float kRadius = 100.0f;
constexpr uint32_t kStackBytes = 4096;

uint32_t Zeroed(uint32_t size) { return core::NewLockedZeroed(size); }

struct Setup {
  test::GuestProgram program{"outline edge bench"};
  uint32_t area = 0, record = 0, vm = 0, point = 0, result = 0;
  // Allocated once, so that the timed copy has no allocation in it: 1,000 vertices of 12 bytes,
  // 12,000 bytes.
  std::vector<uint8_t> copy = std::vector<uint8_t>(kVertices * sizeof(math::Vec3));

  Setup() {
    if (!program.memory().Commit(orvix::ppc::kImageBase, orvix::ppc::kImageSize)) program.Fail("no image pages");
    record = Zeroed(sizeof(areas::TableRecord));
    const uint32_t vertices = Zeroed(kVertices * sizeof(math::Vec3));
    const uint32_t rays = Zeroed(kVertices * sizeof(math::Vec3));
    const uint32_t sizes = Zeroed(4);
    area = Zeroed(sizeof(areas::AreaObject));
    const uint32_t child = Zeroed(sizeof(objects::GameObject));
    const uint32_t link = Zeroed(sizeof(areas::AreaChildLink));
    const uint32_t children = Zeroed(4);
    // Four entries of four bytes, matching the capacity of 4 set on the area list below, of which
    // one is used.
    const uint32_t list = Zeroed(16);
    const uint32_t world = Zeroed(sizeof(app::WorldRecord));
    vm = Zeroed(sizeof(script::ScriptVm));
    const uint32_t stack = Zeroed(kStackBytes);
    point = Zeroed(sizeof(math::Vec3));
    result = Zeroed(sizeof(math::Vec3));
    const uint32_t transform = Zeroed(sizeof(math::Vec3));
    const uint32_t box = Zeroed(sizeof(math::Aabb));
    // Checks the blocks together before the first write through any of them, as a zero address
    // means that the allocation failed.
    for (uint32_t b : {record, vertices, rays, sizes, area, child, link, children, list, world, vm, stack, point, result,
                       transform, box}) {
      if (b == 0) program.Fail("no heap for the area");
    }
    for (uint32_t i = 0; i < kVertices; ++i) {
      // Steps around the circle by 0.36 degrees per vertex. For i = 250 the angle is a quarter
      // turn, which gives the vertex (0, 100, 0) and the ray (0, 1, 0), up to rounding.
      const float a = 2.0f * float(M_PI) * float(i) / float(kVertices);
      GuestRef<math::Vec3>(vertices + 12 * i) = {kRadius * std::cos(a), kRadius * std::sin(a), 0.0f};
      // The vertex's direction from the centre without the radius, hence of unit length and
      // pointing outward.
      GuestRef<math::Vec3>(rays + 12 * i) = {std::cos(a), std::sin(a), 0.0f};
    }
    // One polygon takes up the whole vertex array, so this size has to equal the vertex count. It
    // is stored as a big-endian 16-bit value, which limits a polygon to 65,535 vertices.
    GuestRef<be<uint16_t>>(sizes) = uint16_t(kVertices);
    areas::TableRecord& r = GuestRef<areas::TableRecord>(record);
    // The height range encloses the outline and the query point, which lie at height 0.
    r.outline.min_height = -10.0f;
    r.outline.max_height = 10.0f;
    r.outline.vertices = {vertices, kVertices, kVertices};
    r.outline.vertex_rays = {rays, kVertices, kVertices};
    r.outline.polygon_sizes = {sizes, 1, 1};
    r.derived = record;
    areas::AreaObject& o = GuestRef<areas::AreaObject>(area);
    o.link_flags = areas::AreaLinkBits::kLinked;
    o.owner = record;
    o.query_mask = 1;
    GuestRef<objects::GameObject>(child).transform = transform;
    GuestRef<objects::GameObject>(child).bounds = box;
    // Reaches 1,000 to either side on each axis, far beyond the outline's radius of 100, so the
    // box contains the whole outline and the query point.
    GuestRef<math::Aabb>(box) = {{-1000, -1000, -1000}, {1000, 1000, 1000}};
    GuestRef<areas::AreaChildLink>(link).object = child;
    GuestRef<be<uint32_t>>(children) = link;
    o.children = children;
    o.child_count = 1;
    GuestRef<be<uint32_t>>(list) = area;
    app::WorldRecord& w = GuestRef<app::WorldRecord>(world);
    w.area_list.data = list;
    w.area_list.capacity = 4;
    w.area_list.count = 1;
    *app::kCurrentWorld = world;
    script::ScriptVm& v = GuestRef<script::ScriptVm>(vm);
    // An empty stack: top equals base, and the end lies 4,096 bytes further on.
    v.stack_base = stack;
    v.stack_top = stack;
    v.stack_end = stack + kStackBytes;
    *script::kGameSingleton = vm;
    // Lies just inside the outline, at (99.75, 0.1), about 0.25 from the edge that joins vertex 0
    // at (100, 0) to vertex 1 at about (99.998, 0.628).
    GuestRef<math::Vec3>(point) = {kRadius - 0.25f, 0.1f, 0.0f};
    Query();
    // Query put the stack top back to the base before the search, so the record is read from the
    // start of the stack. A search that found nothing would do different work and make the timing
    // meaningless.
    if (GuestRef<natives::EdgeNearRecord>(stack).found != 1) program.Fail("no edge near the point");
  }
  void Query() {
    // Gives each round the same stack position, so that repeated rounds do not use up the 4,096
    // bytes and the record stays where the constructor looks for it.
    GuestRef<script::ScriptVm>(vm).stack_top = GuestRef<script::ScriptVm>(vm).stack_base;
    benchmark::DoNotOptimize(natives::NativeFindEdgeNear(area, point, 1.0f));
    // The remaining queries share one result vector, which works because nothing here reads it
    // between the calls.
    natives::NativeSnapToOutline(result, point, area);
    natives::NativeOffsetFromNearestEdge(result, point, 4.0f, 1);
    benchmark::DoNotOptimize(natives::NativeFindNearAreaPoint(result, point, 1));
    benchmark::ClobberMemory();
  }
  void Copy() {
    const uint32_t vertices = GuestRef<areas::TableRecord>(record).outline.vertices.data;
    std::memcpy(copy.data(), program.memory().At<uint8_t>(vertices), copy.size());
    benchmark::ClobberMemory();
  }
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

void BM_OutlineEdgeQueries(benchmark::State& state) {
  for (auto _ : state) Shared().Query();
  // Counts the vertices once per round, although a round makes four queries. The copy counts them
  // the same way, so the two item rates can be compared directly.
  state.SetItemsProcessed(int64_t(state.iterations()) * kVertices);
}
BENCHMARK(BM_OutlineEdgeQueries);

void BM_VerticesMemcpy(benchmark::State& state) {
  for (auto _ : state) Shared().Copy();
  state.SetItemsProcessed(int64_t(state.iterations()) * kVertices);
}
BENCHMARK(BM_VerticesMemcpy);

void ReportRatio() {
  Setup& s = Shared();
  // Rounds of about a millisecond on each side.
  const orvix::bench::PerCallMedians timed = orvix::bench::AlternatedSecondsPerCall(
      [&] { s.Query(); }, 80, [&] { s.Copy(); }, 14000);
  // Seconds per call for one round of four queries and for one copy. The call counts of 80 and
  // 14,000 only make the rounds similar in length and do not enter the ratio.
  const double query = timed.first, copy = timed.second;
  std::printf("outline edge queries over %u vertices: %.1f us; memcpy of the vertex array: %.2f us: %.1fx\n",
              kVertices, query * 1e6, copy * 1e6, query / copy);
  // regression bound: no goal was set
  orvix::bench::ReportBound("outline edge queries over 1,000 vertices, time over a memcpy of the vertex array",
                            query / copy, orvix::bench::Goal::kAtMost, 250.0);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &ReportRatio); }
