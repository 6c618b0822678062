// Re-flagging 10,000 render objects so that their pose records and light lists come and go, against
// HeapNew and HeapFree of the same blocks under the heap lock: the flag word's rules over the
// allocation they carry. And the per-pass distance update over the same objects against a plain
// box-distance loop over host floats. Each pair timed in one run, so that the ratios hold on
// whatever machine runs them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bridge/guest_global.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/math/shapes.h"
#include "game/render/object_bounds.h"
#include "game/render/object_light_links.h"
#include "game/render/pose_record.h"
#include "game/render/render_object.h"
#include "orvix/memory/memory.h"
#include "support/ratio.h"

namespace tarn::render {
namespace {

constexpr uint32_t kObjects = 10000;
constexpr uint32_t kListBytes = kLightLinkGrowth * sizeof(LightLink);
constexpr uint32_t kParted = RenderObjectFlags::kLightLinked | RenderObjectFlags::kLightList | RenderObjectFlags::kPose;

struct HostBox {
  float lo[3], hi[3];
};

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "render objects bench: %s\n", what);
  std::abort();
}

struct Setup {
  orvix::memory::Memory memory;
  std::vector<uint32_t> objects;
  std::vector<uint32_t> blocks;
  std::vector<uint32_t> pose_blocks;
  std::vector<HostBox> boxes;
  std::vector<float> distances;
  std::vector<uint8_t> measures;
  uint32_t viewpoint = 0;

  Setup() {
    if (!memory.Initialize() || !bridge::PlaceGuestGlobals(memory)) Fail("no guest memory");
    core::HeapLockStaticInit();
    core::GcWorkerLocksStaticInit();
    for (uint32_t i = 0; i < kObjects; ++i) {
      const uint32_t object = core::NewLockedZeroed(sizeof(RenderObject));
      if (object == 0) Fail("no room in the game heap");
      core::GuestRef<RenderObject>(object).flags = RenderObjectFlags::kLightLinked;
      const uint32_t bounds = core::NewLockedZeroed(sizeof(math::Aabb));
      if (bounds == 0) Fail("no room in the game heap");
      const float x = float(i % 100), y = float(i / 100);
      const HostBox box{{x, y, 0.0f}, {x + 0.5f, y + 0.5f, 2.0f}};
      core::GuestRef<math::Aabb>(bounds) = {{box.lo[0], box.lo[1], box.lo[2]}, {box.hi[0], box.hi[1], box.hi[2]}};
      core::GuestRef<RenderObject>(object).bounds = bounds;
      boxes.push_back(box);
      objects.push_back(object);
    }
    blocks.resize(kObjects);
    pose_blocks.resize(kObjects);
    distances.resize(kObjects);
    measures.resize(kObjects);
    viewpoint = core::NewLockedZeroed(sizeof(math::Vec3));
    if (viewpoint == 0) Fail("no room in the game heap");
    core::GuestRef<math::Vec3>(viewpoint) = {50.0f, 50.0f, 1.0f};
  }
  // Every object gains its pose record and light list, then loses them.
  void Reflag() {
    for (const uint32_t o : objects) ObjectListUpdate(o, kParted);
    for (const uint32_t o : objects) ObjectListUpdate(o, RenderObjectFlags::kLightLinked);
  }
  void AllocateAndFree() {
    for (uint32_t i = 0; i < kObjects; ++i) {
      core::HeapLockScope lock;
      pose_blocks[i] = core::HeapNew(sizeof(PoseRecord));
      blocks[i] = core::HeapNew(kListBytes);
    }
    for (uint32_t i = 0; i < kObjects; ++i) {
      core::HeapLockScope lock;
      core::HeapFree(pose_blocks[i]);
      core::HeapFree(blocks[i]);
    }
  }
  void DistanceUpdate() {
    for (const uint32_t o : objects) ObjectDistanceUpdate(o, viewpoint);
  }
  // The same clamp, distance and measure over host floats.
  void PlainDistances() {
    const float p[3] = {50.0f, 50.0f, 1.0f};
    for (uint32_t i = 0; i < kObjects; ++i) {
      const HostBox& b = boxes[i];
      float d2 = 0.0f, g2 = 0.0f;
      for (int k = 0; k < 3; ++k) {
        const float c = p[k] < b.lo[k] ? b.lo[k] : (p[k] > b.hi[k] ? b.hi[k] : p[k]);
        d2 += (c - p[k]) * (c - p[k]);
        g2 += (b.hi[k] - b.lo[k]) * (b.hi[k] - b.lo[k]);
      }
      distances[i] = d2;
      const float v = d2 > kDegeneracyThreshold ? kSizeScale * std::sqrt(g2 / d2) : 255.0f;
      measures[i] = v < 255.0f ? uint8_t(std::nearbyint(v)) : 255;
    }
    benchmark::DoNotOptimize(measures.data());
  }
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

void BM_ReflagParts(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.Reflag();
  state.SetItemsProcessed(int64_t(state.iterations()) * kObjects);
}
BENCHMARK(BM_ReflagParts);

void BM_HeapNewAndFree(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.AllocateAndFree();
  state.SetItemsProcessed(int64_t(state.iterations()) * kObjects);
}
BENCHMARK(BM_HeapNewAndFree);

void BM_DistanceUpdate(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.DistanceUpdate();
  state.SetItemsProcessed(int64_t(state.iterations()) * kObjects);
}
BENCHMARK(BM_DistanceUpdate);

void BM_PlainBoxDistances(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.PlainDistances();
  state.SetItemsProcessed(int64_t(state.iterations()) * kObjects);
}
BENCHMARK(BM_PlainBoxDistances);

// Both sides' squared distances and size measures, after one pass of each, before the timing.
void CheckSameDistances(Setup& s) {
  s.DistanceUpdate();
  s.PlainDistances();
  uint64_t measures = 0;
  double largest = 0;
  for (uint32_t i = 0; i < kObjects; ++i) {
    const RenderObject& o = core::GuestRef<RenderObject>(s.objects[i]);
    if (o.size_measure != s.measures[i]) ++measures;
    largest = std::max(largest, std::fabs(double(o.view_distance_squared) - double(s.distances[i])) /
                                    std::max(1.0, double(s.distances[i])));
  }
  orvix::bench::RequireSameResult("render objects bench", "the size measures", measures);
  orvix::bench::RequireAgreement("render objects bench", "the squared distances (relative)", largest, 1e-6);
}

void ReportRatio() {
  Setup& s = Shared();
  // About a millisecond a re-flag and half of one a heap round: rounds of a millisecond or more.
  const orvix::bench::PerCallMedians flags =
      orvix::bench::AlternatedSecondsPerCall([&] { s.Reflag(); }, 1, [&] { s.AllocateAndFree(); }, 2);
  const double reflag = flags.first, heap = flags.second;
  std::printf("re-flagging %u objects twice: %.1f us; HeapNew and HeapFree of their parts: %.1f us\n", kObjects,
              reflag * 1e6, heap * 1e6);
  // The re-flag adds the clearing of each new list, the flush and two passes over the flag rules
  // to the same allocations: it should stay within a small factor of them.
  constexpr double kHeapGoal = 3.0;
  orvix::bench::ReportGoal("re-flagging 10,000 objects' pose records and light lists, time over HeapNew/HeapFree of them",
                           reflag / heap, orvix::bench::Goal::kAtMost, kHeapGoal);
  CheckSameDistances(s);
  const orvix::bench::PerCallMedians distances =
      orvix::bench::AlternatedSecondsPerCall([&] { s.DistanceUpdate(); }, 9, [&] { s.PlainDistances(); }, 30);
  const double update = distances.first, plain = distances.second;
  std::printf("distance update of %u objects: %.1f us; plain box distances: %.1f us\n", kObjects, update * 1e6,
              plain * 1e6);
  // The update reads big-endian guest fields through checked references and rounds as the console
  // does; it should stay within a small factor of the host loop.
  constexpr double kDistanceGoal = 4.0;
  orvix::bench::ReportGoal("ObjectDistanceUpdate over 10,000 objects, time over a plain box-distance loop",
                           update / plain, orvix::bench::Goal::kAtMost, kDistanceGoal);
}

}  // namespace
}  // namespace tarn::render

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &tarn::render::ReportRatio); }
