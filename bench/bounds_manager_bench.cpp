// The bounds manager's frame tick over 4,096 objects that move slowly (each frame a small step, so
// a few endpoints cross their neighbours), against a memcpy of its three endpoint arrays, the floor
// of touching them once. Both sides are timed in one run and their ratio printed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/objects/bounds_manager.h"
#include "game/objects/game_object.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"

namespace {

using namespace tarn;
using core::GuestRef;

constexpr uint32_t kObjects = 4096;
constexpr float kWorldSize = 400.0f;
constexpr float kSpeed = 0.05f;  // per frame; boxes are 1 to 3 units across

struct Setup {
  test::GuestProgram program{"bounds manager bench"};
  std::vector<uint32_t> bounds;
  std::vector<float> velocity;
  std::vector<uint8_t> copy;
  uint32_t frame = 0;

  Setup() {
    if (objects::BoundsManagerCreate(objects::kBoundsGrowthFactor) == 0) program.Fail("no heap for the manager");
    std::mt19937 random(4096);
    std::uniform_real_distribution<float> place(0.0f, kWorldSize), size(0.5f, 1.5f), step(-kSpeed, kSpeed);
    for (uint32_t i = 0; i < kObjects; ++i) {
      const uint32_t object = core::NewLockedZeroed(sizeof(objects::GameObject));
      const uint32_t box = core::NewLockedZeroed(objects::kBoundsBoxBytes);
      if (object == 0 || box == 0) program.Fail("no heap for the objects");
      GuestRef<objects::GameObject>(object).type = objects::ObjectTypeBits::kBoundsBox;
      GuestRef<objects::GameObject>(object).bounds = box;
      math::Aabb& b = GuestRef<math::Aabb>(box);
      const float c[3] = {place(random), place(random), place(random)};
      const float h = size(random);
      b.min = {c[0] - h, c[1] - h, c[2] - h};
      b.max = {c[0] + h, c[1] + h, c[2] + h};
      bounds.push_back(box);
      for (int k = 0; k < 3; ++k) velocity.push_back(step(random));
      objects::BoundsManagerInsert(*objects::g_bounds_manager, object, 0);
    }
    if (Manager().endpoint_count != 2 * kObjects) program.Fail("objects refused");
    copy.resize(size_t(3) * Bytes());
  }

  objects::BoundsManager& Manager() { return GuestRef<objects::BoundsManager>(*objects::g_bounds_manager); }
  size_t Bytes() { return size_t(Manager().endpoint_count) * sizeof(objects::BoundsEndpoint); }

  // Every box moves by its velocity, turning back every 256 frames so the world stays the same.
  void Move() {
    const float sign = (frame++ / 256) % 2 == 0 ? 1.0f : -1.0f;
    for (uint32_t i = 0; i < kObjects; ++i) {
      math::Aabb& b = GuestRef<math::Aabb>(bounds[i]);
      const float d[3] = {sign * velocity[3 * i], sign * velocity[3 * i + 1], sign * velocity[3 * i + 2]};
      b.min = {b.min.x + d[0], b.min.y + d[1], b.min.z + d[2]};
      b.max = {b.max.x + d[0], b.max.y + d[1], b.max.z + d[2]};
    }
  }
  void Tick() { objects::TripleListFrameTick(); }
  void CopyAll() {
    const size_t bytes = Bytes();
    for (uint32_t axis = 0; axis < 3; ++axis) {
      std::memcpy(copy.data() + axis * bytes, &GuestRef<uint8_t>(Manager().axes[axis]), bytes);
    }
    benchmark::DoNotOptimize(copy.data());
  }
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

void BM_BoundsTick4096(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Shared().Move();
    state.ResumeTiming();
    Shared().Tick();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kObjects);
}
BENCHMARK(BM_BoundsTick4096);

void BM_BoundsEndpointsMemcpy(benchmark::State& state) {
  for (auto _ : state) Shared().CopyAll();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Shared().copy.size()));
}
BENCHMARK(BM_BoundsEndpointsMemcpy);

void ReportRatio() {
  Setup& s = Shared();
  // The motion is timed apart and taken off, so the tick alone is compared; medians of alternated
  // rounds, each side against the copy.
  const auto copy_all = [&] { s.CopyAll(); };
  const auto with_tick = orvix::bench::AlternatedSecondsPerCall([&] { s.Move(); s.Tick(); }, 50, copy_all, 500);
  const auto move_only = orvix::bench::AlternatedSecondsPerCall([&] { s.Move(); }, 50, copy_all, 500);
  const double both = with_tick.first, move = move_only.first, copy = with_tick.second;
  const double tick = both > move ? both - move : both;
  std::printf("4,096 slowly moving objects, %zu endpoint bytes: one tick %.3f ms (%.0f ns an object), memcpy of the "
              "three endpoint arrays %.4f ms: %.1fx\n",
              s.copy.size(), tick * 1e3, tick * 1e9 / kObjects, copy * 1e3, tick / copy);
  // regression bound: no goal was set
  orvix::bench::ReportBound("bounds manager tick of 4,096 objects / memcpy of its endpoint arrays", tick / copy,
                            orvix::bench::Goal::kAtMost, 180.0);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &ReportRatio); }
