// One frame of the world's band sweeps at their per-frame budgets over 10,000 objects against a
// plain loop that reads each object's state and type word once. The frame visits the whole active
// list, a third of the shown list (each shown object measured against the viewer) and a few percent
// of the other lists, and compacts what it visits; the loop is its floor. Both timed in one run, so
// that the ratio holds on whatever machine runs it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "bridge/guest_global.h"
#include "game/app/world.h"
#include "game/app/world_band_lists.h"
#include "game/app/world_bands.h"
#include "game/app/world_record.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/math/object_transform.h"
#include "game/math/types.h"
#include "game/objects/game_object.h"
#include "game/render/mesh_set.h"
#include "game/render/render_object.h"
#include "orvix/memory/memory.h"
#include "support/guest_blocks.h"
#include "support/ratio.h"

namespace tarn::app {
namespace {

using Bits = objects::ObjectTypeBits;
using State = objects::ObjectStateBits;

constexpr uint32_t kObjects = 10000;
constexpr float kViewerRange = 100.0f;

[[noreturn]] void Fail(const char* what) { orvix::bench::SetupFail("world bands bench", what); }

uint32_t NewZeroed(uint32_t size) { return orvix::bench::GuestZeroed(size, "world bands bench"); }

// A world whose objects stand where the sweeps leave them: near shown nodes and plain objects in
// the active list, dormant hidden nodes in the parking lists, far dormant nodes in both bands 0.
struct Setup {
  orvix::memory::Memory memory;
  uint32_t world = 0;
  std::vector<uint32_t> objects;

  Setup() {
    if (!memory.Initialize() || !bridge::PlaceGuestGlobals(memory)) Fail("no guest memory");
    core::HeapLockStaticInit();
    core::GcWorkerLocksStaticInit();
    if (!memory.Commit(kCurrentWorld.address() & ~0xFFFFu, 0x10000)) Fail("no image page for the world pointer");
    world = NewZeroed(sizeof(WorldRecord));
    WorldRecord& w = core::GuestRef<WorldRecord>(world);
    for (WorldListRecord& l : w.activity_bands) WorldListMakeEmpty(l);
    for (WorldListRecord& l : w.view_bands) WorldListMakeEmpty(l);
    for (WorldListRecord* l : {&w.active_list, &w.dormant_list, &w.shown_list, &w.hidden_list}) WorldListMakeEmpty(*l);
    w.view_slots.data = NewZeroed(sizeof(ViewSlotRecord));
    w.view_slots.capacity = 1;
    w.view_slots.count = 1;
    w.viewers[0].range = kViewerRange;
    w.viewers[0].inverse_range_squared = 1.0f / (kViewerRange * kViewerRange);
    w.band_scales[0] = 4.0f;
    w.band_scales[1] = 2.0f;
    *kCurrentWorld = world;
    for (uint32_t i = 0; i < kObjects; ++i) objects.push_back(NewObject(i));
  }

  uint32_t NewObject(uint32_t i) {
    struct Kind {
      uint32_t type;
      uint16_t state;
      float x;
    };
    constexpr Kind kMix[] = {{Bits::kRenderObject, 0, 10.0f},
                             {Bits::kRenderObject, 0, 50.0f},
                             {0, 0, 0.0f},
                             {Bits::kRenderObject, State::kDormant | State::kHidden, 10.0f},
                             {Bits::kRenderObject, State::kDormant, 5000.0f}};
    const Kind& k = kMix[i % (sizeof(kMix) / sizeof(kMix[0]))];
    const uint32_t object = NewZeroed(sizeof(objects::GameObject));
    objects::GameObject& o = core::GuestRef<objects::GameObject>(object);
    o.count = 1;
    o.type = Bits::kPlaced | k.type;
    o.state = k.state;
    o.activity_index = kNoBandIndex;
    o.view_index = kNoBandIndex;
    o.transform = NewZeroed(sizeof(math::Matrix44));
    math::Store(core::GuestRef<math::Vec3>(math::ObjectPositionPtr(object)), math::Vec3f{k.x, 0.0f, 0.0f});
    if (k.type & Bits::kRenderObject) {
      o.render = NewZeroed(sizeof(render::RenderObject));
      const uint32_t owner = NewZeroed(render::kMeshSetHeaderSize);
      core::GuestRef<render::MeshSet>(owner).count = 1;
      render::RenderObject& node = core::GuestRef<render::RenderObject>(o.render);
      node.mesh_set = owner;
      node.shape_chain = render::kNoShapeChain;
    }
    if (k.x > 1000.0f) {
      BandFile(world, BandSet::kActivity, object, 0);
      BandFile(world, BandSet::kView, object, 0);
      o.count = uint16_t(o.count + 2);
    } else {
      WorldInsertObject(world, object);
    }
    return object;
  }

  void Frame() {
    SimActiveSweep(world, kSimActiveBudget);
    SimBand2Sweep(world, kSimBand2Budget);
    BandListStep(world, kMidBand, kSimBandMidBudget);
    SimBand0Sweep(world, kSimBand0Budget);
    SimDormantSweep(world, kSimDormantBudget);
    ViewShownSweep(world, kViewShownBudget);
    ViewBand2Sweep(world, kViewBand2Budget);
    ViewBandMidSweep(world, kMidBand, kViewBandMidBudget);
    ViewBand0Sweep(world, kViewBand0Budget);
    ViewHiddenSweep(world, kViewHiddenBudget);
  }

  uint32_t PlainLoop() const {
    uint32_t sum = 0;
    for (const uint32_t object : objects) {
      const objects::GameObject& o = core::GuestRef<objects::GameObject>(object);
      sum += uint32_t(o.state) ^ uint32_t(o.type);
    }
    benchmark::DoNotOptimize(sum);
    return sum;
  }
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

void BM_BandFrame(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.Frame();
  state.SetItemsProcessed(int64_t(state.iterations()) * kObjects);
}
BENCHMARK(BM_BandFrame);

void BM_PlainObjectLoop(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.PlainLoop();
  state.SetItemsProcessed(int64_t(state.iterations()) * kObjects);
}
BENCHMARK(BM_PlainObjectLoop);

void ReportRatio() {
  Setup& s = Shared();
  // Rounds of about a millisecond on each side.
  const orvix::bench::PerCallMedians t =
      orvix::bench::AlternatedSecondsPerCall([&] { s.Frame(); }, 21, [&] { s.PlainLoop(); }, 72);
  const double frame = t.first, loop = t.second;
  std::printf("band sweeps of one frame over %u objects: %.1f us; plain loop over them: %.2f us\n", kObjects,
              frame * 1e6, loop * 1e6);
  // The frame visits about three quarters as many entries as the loop reads objects (the whole
  // active list, a third of the shown list), and for each reads the entry, the object's flags and
  // state, and for shown nodes the viewer, the node and its owner record, then stores the entry
  // back: measured 3.9 to 5.9 times the loop on a machine that other builds kept busy. The bound
  // leaves room for such a machine; a sweep that visited the whole of every list would exceed it.
  // The loop reads less than the sweeps do and the figure was measured: a regression bound.
  constexpr double kLoopBound = 8.0;
  orvix::bench::ReportBound("band sweeps of one frame over 10,000 objects, time over a plain loop", frame / loop,
                            orvix::bench::Goal::kAtMost, kLoopBound);
}

}  // namespace
}  // namespace tarn::app

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &tarn::app::ReportRatio); }
