// The depth part draw of a 64-element plain mesh (one merged triangle-list draw) against the
// same library calls made directly: its buffers, declaration, the two shaders and the light-sum
// constants (the key's, as the pass uploads them) the pass gives the draw, state 56 and the draw. A stand-in GPU empties the ring at
// once.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/scene/entry_part_draw.h"
#include "game/scene/shadows/lighting_record.h"
#include "orvix/console/gpu_counters.h"
#include "orvix/console/graphics.h"
#include "support/library_calls_probe.h"
#include "support/ratio.h"
#include "support/scene_draw_device.h"
#include "tests/support/scene_draw_fixture.h"

namespace tarn::scene {
namespace {

namespace console = orvix::console;
using core::GuestRef;
using test::SceneDrawBuilder;

constexpr uint16_t kElements = 64;
constexpr uint32_t kCullState = 56;

struct Setup : bench::SceneDrawDevice {
  uint32_t part = 0, entry = 0, key = 0, mesh = 0, light_sum = 0;
  uint32_t primitives = 0;

  Setup() : SceneDrawDevice("entry part draw bench") {
    std::vector<uint16_t> counts(kElements);
    for (uint16_t i = 0; i < kElements; ++i) {
      counts[i] = uint16_t(1 + i % 4);
      primitives += counts[i];
    }
    mesh = SceneDrawBuilder::NewMesh(test::Contiguous(counts));
    const uint32_t set = SceneDrawBuilder::NewMeshSet(1);
    part = SceneDrawBuilder::SetPart(set, 0, mesh, {SceneDrawBuilder::NewMaterial({.state56 = 0})});
    entry = SceneDrawBuilder::NewEntry(set);
    key = core::NewLockedZeroed(sizeof(DrawKey));
    // The pass uploads the light sum the caller's key names, as a frame's key names the ambient's.
    light_sum = core::NewLockedZeroed(sizeof(LightingVectors));
    if (key == 0 || light_sum == 0) Fail("no heap for the key");
    GuestRef<DrawKey>(key).context_word = light_sum;
    TakeShaders([this] { PartDraw(); });
  }
  void PartDraw() { EntryPartDraw(renderer, part, entry, key, PartDrawMode::kOcclusion, 0); }
  void Direct() {
    const MeshResource& m = GuestRef<MeshResource>(mesh);
    console::GpuSetIndices(device, SceneDrawBuilder::Buffer(m.index_buffer));
    console::GpuSetStreamSource(device, 0, SceneDrawBuilder::Buffer(m.vertex_buffer), 0, m.vertex_stride);
    console::GpuBindStateObject(device, SceneDrawBuilder::Declaration(record, 0));
    BindShaders();
    console::GpuSetVertexShaderConstants(device, *render::g_vs_light_sum_register, light_sum, render::kLightSumRegisters);
    render::DeviceStateSet(device, kCullState, 0);
    console::GpuDrawVerticesAlt(device, PrimitiveType::kTriangleList, 0, 0, 3 * primitives);
  }
};

Setup& Shared() {
  static Setup* setup = new Setup;  // lives to the end: the library keeps its device
  return *setup;
}

void BM_EntryPartDraw(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.PartDraw();
  state.counters["elements"] = kElements;
}
BENCHMARK(BM_EntryPartDraw);

void BM_TheSameDrawDirect(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.Direct();
  state.counters["elements"] = kElements;
}
BENCHMARK(BM_TheSameDrawDirect);

// The part draw adds its lookups to the same library calls: at most half their time again.
constexpr double kGoal = 1.5;

uint64_t Differing(const bench::Sent& a, const bench::Sent& b) {
  uint64_t differing = (a.draws != b.draws) + (a.packets != b.packets) + (a.effects.calls != b.effects.calls) +
                       (a.effects.draws != b.effects.draws) + (a.effects.draws.size() != a.draws);
  for (size_t i = 0; i < a.effects.device_record.size(); ++i) {
    differing += a.effects.device_record[i] != b.effects.device_record[i];
  }
  return differing;
}

void ReportRatio() {
  Setup& s = Shared();
  // Both sides must send the same draws for the ratio to mean anything.
  const bench::Sent part = bench::SentBy(s.device, [&] { s.PartDraw(); }, &s.ring);
  const bench::Sent direct = bench::SentBy(s.device, [&] { s.Direct(); }, &s.ring);
  std::printf("draws sent: the part draw %llu, direct %llu; packets: the part draw %llu, direct %llu\n",
              (unsigned long long)part.draws, (unsigned long long)direct.draws, (unsigned long long)part.packets,
              (unsigned long long)direct.packets);
  std::printf("in the ring: the part draw %zu draws of %llu indices, direct %zu of %llu\n", part.effects.draws.size(),
              (unsigned long long)bench::CountsSum(part.effects.draws), direct.effects.draws.size(),
              (unsigned long long)bench::CountsSum(direct.effects.draws));
  orvix::bench::RequireSameResult("entry part draw bench",
                                  "draws, packets, calls, the ring's draws and device record bytes",
                                  Differing(part, direct));
  const auto t = orvix::bench::TimeAlternated([&] { for (int i = 0; i < 100; ++i) s.PartDraw(); },
                                              [&] { for (int i = 0; i < 100; ++i) s.Direct(); }, 101);
  orvix::bench::PrintAgainstFloor("100 depth part draws of a 64-element mesh", t.first_median, 100, "draw",
                                  "the same draws direct", t.second_median);
  orvix::bench::ReportGoal("entry part draw / the same draw direct", t.first_median / t.second_median,
                           orvix::bench::Goal::kAtMost, kGoal);
}

}  // namespace
}  // namespace tarn::scene

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &tarn::scene::ReportRatio); }
