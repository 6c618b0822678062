// DrawListRender of one bucket of 10,000 records (100 entries of one part, sorted by priority and
// depth, one pass each; and bucket 4, unsorted) against the same library calls issued directly:
// per record the depth state, the draw parameters, the projection, world-view and view rotation
// constants, the buffers, the three blend states saved, set and restored with the two refreshes of
// the toggled state, the two shaders the pass binds, the declaration and the draw. A stand-in GPU
// empties the ring at once; the bucket is refilled outside the timing.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/renderer.h"
#include "game/scene/draw_list_render.h"
#include "game/scene/draw_lists.h"
#include "game/scene/draw_record.h"
#include "game/scene/entry_draw_shared.h"
#include "game/scene/vertex_registers.h"
#include "orvix/console/gpu_counters.h"
#include "orvix/console/graphics.h"
#include "support/library_calls_probe.h"
#include "support/ratio.h"
#include "support/scene_draw_device.h"
#include "tests/support/scene_draw_fixture.h"

namespace tarn::scene {
namespace {

namespace console = orvix::console;
namespace rs = orvix::console::render_state;
using core::GuestRef;
using test::SceneDrawBuilder;

constexpr uint32_t kEntries = 100;
constexpr uint32_t kRecords = 10000;
constexpr uint32_t kBucket = 1;
constexpr uint32_t kQueueOrderBucket = kUnsortedBucket;

struct Setup : bench::SceneDrawDevice {
  uint32_t mesh = 0;
  std::vector<uint8_t> queued;  // the bucket's records as appended

  Setup() : SceneDrawDevice("draw list render bench") {
    *render::g_renderer = renderer;
    mesh = SceneDrawBuilder::NewMesh(test::Contiguous({2}));
    const uint32_t object = SceneDrawBuilder::NewMaterial();
    std::vector<uint32_t> entries;
    for (uint32_t i = 0; i < kEntries; ++i) {
      const uint32_t set = SceneDrawBuilder::NewMeshSet(1);
      SceneDrawBuilder::SetPart(set, 0, mesh, {object});
      math::Matrix44 m{};
      for (int k = 0; k < 4; ++k) m.m[k][k] = 1.0f;
      m.m[3][1] = float((i * 37) % kEntries);
      const uint32_t entry = SceneDrawBuilder::NewEntry(set, render::RenderObjectFlags::kPositionOnly, &m);
      GuestRef<SceneEntry>(entry).held_byte = uint8_t(i % 3);
      GuestRef<SceneEntry>(entry).weight = kOpaqueBlendFactor;
      entries.push_back(entry);
    }
    render::SceneRenderer& r = GuestRef<render::SceneRenderer>(renderer);
    r.cur_node[3] = kNoBlendSet;
    for (const uint32_t bucket : {kBucket, kQueueOrderBucket}) {
      for (uint32_t i = 0; i < kRecords; ++i) DrawListAppend(renderer, bucket, entries[i % kEntries], 0, 0, 0, 2, 1.0f);
      if (r.draw_lists[bucket].count != kRecords) Fail("the bucket did not take every record");
    }
    queued.resize(kRecords * sizeof(DrawRecord));
    std::memcpy(queued.data(), &GuestRef<uint8_t>(r.draw_lists[kBucket].data), queued.size());
    TakeShaders([this] {
      Refill(kQueueOrderBucket);
      DrawListRender(renderer, kQueueOrderBucket);
    });
  }
  void Refill(uint32_t bucket) {
    core::ShortArray& list = GuestRef<render::SceneRenderer>(renderer).draw_lists[bucket];
    std::memcpy(&GuestRef<uint8_t>(list.data), queued.data(), queued.size());
    list.count = kRecords;
  }
  // The list's library calls for one record, in its order, without its walk, lookups and sort. The
  // world-view changes where the entry does: at every record in queue order, every run of one
  // entry's records once sorted.
  void Direct(uint32_t bucket) {
    const uint32_t run = bucket == kQueueOrderBucket ? 1 : kRecords / kEntries;
    const MeshResource& m = GuestRef<MeshResource>(mesh);
    const uint32_t projection = renderer + uint32_t(offsetof(render::SceneRenderer, projection_t));
    const uint32_t rotation = renderer + uint32_t(offsetof(render::SceneRenderer, view_matrix));
    const uint32_t params = DrawParamsAddress(renderer);
    uint32_t world_view = 0;
    for (uint32_t i = 0; i < kRecords; ++i) {
      render::DeviceStateSet(device, rs::kZEnable, 1);
      render::ConstantShadowWrite(device, kVsRegDrawParams, params);
      console::GpuSetVertexShaderConstants(device, kVsRegProjectionT, projection, kMatrixRows4);
      if (i % run == 0) world_view = NextConstants();
      console::GpuSetVertexShaderConstants(device, kVsRegWorldViewT, world_view, kMatrixRows4);
      console::GpuSetVertexShaderConstants(device, kVsRegMapCamera, rotation, kMatrixRows3);
      console::GpuSetStreamSource(device, 0, SceneDrawBuilder::Buffer(m.vertex_buffer), 0, m.vertex_stride);
      console::GpuSetIndices(device, SceneDrawBuilder::Buffer(m.index_buffer));
      const uint32_t op = render::DeviceStateGet(device, rs::kBlendOp);
      const uint32_t src = render::DeviceStateGet(device, rs::kSrcBlend);
      const uint32_t dest = render::DeviceStateGet(device, rs::kDestBlend);
      render::DeviceStateSet(device, rs::kSrcBlend, 6);
      render::DeviceStateSet(device, rs::kDestBlend, 7);
      Refresh();
      BindShaders();
      render::DeviceStateSet(device, rs::kAlphaBlendEnable, 1);
      Refresh();
      console::GpuBindStateObject(device, SceneDrawBuilder::Declaration(record, 0));
      console::GpuDrawVerticesAlt(device, PrimitiveType::kTriangleList, 0, 0, 6);
      render::DeviceStateSet(device, rs::kBlendOp, op);
      render::DeviceStateSet(device, rs::kSrcBlend, src);
      render::DeviceStateSet(device, rs::kDestBlend, dest);
      render::DeviceStateSet(device, rs::kSeparateAlphaBlendEnable, 0);
    }
  }
  // The toggled state set off, then on.
  void Refresh() const {
    render::DeviceStateSet(device, render::kStateToggled, 0);
    render::DeviceStateSet(device, render::kStateToggled, 1);
  }
};

Setup& Shared() {
  static Setup* setup = new Setup;  // lives to the end: the library keeps its device
  return *setup;
}

void Render(benchmark::State& state, uint32_t bucket) {
  Setup& s = Shared();
  for (auto _ : state) {
    state.PauseTiming();
    s.Refill(bucket);
    state.ResumeTiming();
    DrawListRender(s.renderer, bucket);
  }
  state.counters["records"] = kRecords;
}
void BM_DrawListRender(benchmark::State& state) { Render(state, kBucket); }
BENCHMARK(BM_DrawListRender)->Unit(benchmark::kMillisecond);

// Bucket 4 is drawn in queue order: the same draws without the sort.
void BM_DrawListRenderQueueOrder(benchmark::State& state) { Render(state, kQueueOrderBucket); }
BENCHMARK(BM_DrawListRenderQueueOrder)->Unit(benchmark::kMillisecond);

void Direct(benchmark::State& state, uint32_t bucket) {
  Setup& s = Shared();
  for (auto _ : state) s.Direct(bucket);
  state.counters["records"] = kRecords;
}
void BM_TheSameDrawsDirect(benchmark::State& state) { Direct(state, kBucket); }
BENCHMARK(BM_TheSameDrawsDirect)->Unit(benchmark::kMillisecond);
void BM_TheSameDrawsDirectQueueOrder(benchmark::State& state) { Direct(state, kQueueOrderBucket); }
BENCHMARK(BM_TheSameDrawsDirectQueueOrder)->Unit(benchmark::kMillisecond);

// The list adds its walk, its lookups, the pass's key and table finds (and bucket 1 its sort) to the
// same library calls: at most half their time again.
constexpr double kGoal = 1.5;

// The world-view registers' values are the entries' own on one side and two fixed blocks on the
// other, uploaded alike: the record is compared around them.
uint64_t Differing(const bench::Sent& a, const bench::Sent& b) {
  constexpr size_t kWorldView = offsetof(console::GpuDevice, constants) + 16 * kVsRegWorldViewT;
  uint64_t differing = (a.draws != b.draws) + (a.packets != b.packets) + (a.effects.calls != b.effects.calls) +
                       (a.effects.draws != b.effects.draws) + (a.effects.draws.size() != a.draws);
  for (size_t i = 0; i < a.effects.device_record.size(); ++i) {
    if (i >= kWorldView && i < kWorldView + 16 * kMatrixRows4) continue;
    differing += a.effects.device_record[i] != b.effects.device_record[i];
  }
  return differing;
}

void ReportRatio() {
  Setup& s = Shared();
  for (const uint32_t bucket : {kBucket, kQueueOrderBucket}) {
    // Both sides must send the same draws for the ratio to mean anything.
    const bench::Sent list = bench::SentBy(s.device, [&] {
      s.Refill(bucket);
      DrawListRender(s.renderer, bucket);
    }, &s.ring);
    const bench::Sent direct = bench::SentBy(s.device, [&] { s.Direct(bucket); }, &s.ring);
    std::printf("draws sent: the list %llu, direct %llu; packets: the list %llu, direct %llu\n",
                (unsigned long long)list.draws, (unsigned long long)direct.draws, (unsigned long long)list.packets,
                (unsigned long long)direct.packets);
    std::printf("in the ring: the list %zu draws of %llu indices, direct %zu of %llu\n", list.effects.draws.size(),
                (unsigned long long)bench::CountsSum(list.effects.draws), direct.effects.draws.size(),
                (unsigned long long)bench::CountsSum(direct.effects.draws));
    orvix::bench::RequireSameResult("draw list render bench",
                                    "draws, packets, calls, the ring's draws and device record bytes",
                                    Differing(list, direct));
    const auto t = orvix::bench::TimeAlternated(
        [&] {
          s.Refill(bucket);
          DrawListRender(s.renderer, bucket);
        },
        [&] {
          s.Refill(bucket);  // the same refill on both sides
          s.Direct(bucket);
        },
        15);
    const char* what = bucket == kBucket ? "bucket 1, sorted" : "bucket 4, in queue order";
    std::printf("%s: ", what);
    orvix::bench::PrintAgainstFloor("DrawListRender of 10,000 records", t.first_median, kRecords, "record",
                                    "the same draws direct", t.second_median);
    const std::string path = std::string("draw list render, ") + what + " / the same draws direct";
    orvix::bench::ReportGoal(path.c_str(), t.first_median / t.second_median, orvix::bench::Goal::kAtMost, kGoal);
  }
}

}  // namespace
}  // namespace tarn::scene

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &tarn::scene::ReportRatio); }
