// The shadow map pass's caster scan over 10,000 casters against a plain loop over the same casters:
// the layer test and a direct ViewVectorKernel call on each box, counting those kept. What the scan
// adds (group checks, the draw list) is its own; both sides must keep as many casters, checked
// before timing, and are timed in one run, so that the ratio holds on whatever machine runs it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "bridge/guest_global.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/short_array.h"
#include "game/render/scene_record.h"
#include "game/render/view_box_tests.h"
#include "game/render/view_frustum.h"
#include "game/scene/shadows/scene_passes.h"
#include "orvix/memory/memory.h"
#include "support/ratio.h"

namespace tarn::scene {
namespace {

constexpr uint32_t kCasters = 10000;
constexpr uint16_t kLayer = 0x0001;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "scene passes bench: %s\n", what);
  std::abort();
}

struct Setup {
  orvix::memory::Memory memory;
  uint32_t scene = 0, pass = 0, objects = 0, boxes = 0;
  volatile uint32_t sink = 0;

  Setup() {
    if (!memory.Initialize() || !bridge::PlaceGuestGlobals(memory)) Fail("no guest memory");
    core::HeapLockStaticInit();
    core::GcWorkerLocksStaticInit();
    scene = core::NewLockedZeroed(sizeof(render::SceneRenderer));
    pass = core::NewLockedZeroed(sizeof(render::LoadedRecord));
    objects = core::NewLockedZeroed(kCasters * sizeof(render::RenderObject));
    boxes = core::NewLockedZeroed(kCasters * sizeof(render::SceneBox));
    const uint32_t layer = core::NewLockedZeroed(sizeof(render::SceneLayerMaskRecord));
    const uint32_t frustum = core::NewLockedZeroed(sizeof(render::ViewFrustum));
    if (scene == 0 || pass == 0 || objects == 0 || boxes == 0 || layer == 0 || frustum == 0) Fail("no heap room");
    core::GuestRef<render::SceneLayerMaskRecord>(layer).layer_mask = kLayer;
    render::SceneRenderer& s = core::GuestRef<render::SceneRenderer>(scene);
    s.layer_mask_record = layer;
    s.view_math_aux = frustum;
    // A box of a view, x in -50..50, y in 0..150, z in -100..100: about half the casters inside it,
    // some crossing its faces, the rest outside.
    const render::FrustumPlane planes[render::kFrustumPlaneCount] = {
        {1, 0, 0, 50}, {-1, 0, 0, 50}, {0, 1, 0, 0}, {0, -1, 0, 150}, {0, 0, 1, 100}, {0, 0, -1, 100}};
    for (uint32_t k = 0; k < render::kFrustumPlaneCount; ++k) core::GuestRef<render::ViewFrustum>(frustum).planes[k] = planes[k];
    core::GuestRef<render::LoadedRecord>(pass).type = render::kPassKindFitted;
    uint32_t seed = 12345;
    auto next = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      return float(seed >> 8) / float(1u << 24);
    };
    for (uint32_t i = 0; i < kCasters; ++i) {
      render::RenderObject& o = Object(i);
      render::SceneBox& b = core::GuestRef<render::SceneBox>(BoxAddress(i));
      const float x = next() * 200 - 100, y = next() * 200, z = next() * 20, e = next() * 5 + 0.5f;
      math::Store(b.min, {x, y, z});
      math::Store(b.max, {x + e, y + e, z + e});
      o.bounds = BoxAddress(i);
      o.light_mask = (i % 8) != 0 ? kLayer : 0;  // one in eight on another layer
      if (!core::ShortArrayPushWord(pass + offsetof(render::LoadedRecord, first_list), ObjectAddress(i)))
        Fail("no room for the casters");
    }
  }
  uint32_t ObjectAddress(uint32_t i) const { return objects + i * uint32_t(sizeof(render::RenderObject)); }
  uint32_t BoxAddress(uint32_t i) const { return boxes + i * uint32_t(sizeof(render::SceneBox)); }
  render::RenderObject& Object(uint32_t i) { return core::GuestRef<render::RenderObject>(ObjectAddress(i)); }

  void Scan() {
    core::GuestRef<render::SceneRenderer>(scene).render_objects_c.count = 0;
    ScenePassCasterScan(scene, pass);
    sink = core::GuestRef<render::SceneRenderer>(scene).render_objects_c.count;
  }
  uint32_t Direct() {
    const uint32_t frustum = core::GuestRef<render::SceneRenderer>(scene).view_math_aux;
    uint32_t n = 0;
    for (uint32_t i = 0; i < kCasters; ++i) {
      if ((Object(i).light_mask & kLayer) == 0) continue;
      const render::SceneBox& b = core::GuestRef<render::SceneBox>(BoxAddress(i));
      const uint32_t test =
          render::ViewVectorKernel(frustum, {b.min.x, b.min.y, b.min.z, 0}, {b.max.x, b.max.y, b.max.z, 0});
      n += test != render::kBoxOutside ? 1 : 0;
    }
    sink = n;
    return n;
  }
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

void BM_CasterScan(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.Scan();
  state.SetItemsProcessed(int64_t(state.iterations()) * kCasters);
}
BENCHMARK(BM_CasterScan);

void BM_DirectViewVectorKernel(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.Direct();
  state.SetItemsProcessed(int64_t(state.iterations()) * kCasters);
}
BENCHMARK(BM_DirectViewVectorKernel);

void ReportRatio() {
  Setup& s = Shared();
  s.Scan();
  const uint32_t kept = core::GuestRef<render::SceneRenderer>(s.scene).render_objects_c.count;
  const uint32_t direct_kept = s.Direct();
  orvix::bench::RequireSameResult("scene passes bench", "the casters kept", kept > direct_kept ? kept - direct_kept : direct_kept - kept);
  std::printf("caster scan: %u of %u casters kept\n", kept, kCasters);
  // Rounds of about a millisecond on each side.
  const orvix::bench::PerCallMedians t =
      orvix::bench::AlternatedSecondsPerCall([&] { s.Scan(); }, 5, [&] { s.Direct(); }, 9);
  const double scan = t.first, direct = t.second;
  std::printf("caster scan over %u casters: %.1f us; %u direct ViewVectorKernel calls: %.1f us; ratio %.2f\n",
              kCasters, scan * 1e6, kCasters, direct * 1e6, scan / direct);
  // The scan reads each caster's record and pushes the visible ones: a small factor over the tests.
  constexpr double kDirectGoal = 4.0;
  orvix::bench::ReportGoal("caster scan over 10,000 casters, time over 10,000 ViewVectorKernel calls", scan / direct,
                           orvix::bench::Goal::kAtMost, kDirectGoal);
}

}  // namespace
}  // namespace tarn::scene

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &tarn::scene::ReportRatio); }
