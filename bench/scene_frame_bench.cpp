// One frame of the frame scene through RenderScene (its 18 draws) against the same library calls
// made plainly: the calls of that frame that draw nothing (the view pass's states, constants and
// clear, the two inline effect blocks, the pixel environment and the end's sampler unbinds), then
// as many plain draws as the frame sends, each with what a draw of the frame needs (its buffers,
// declaration, the two shaders the passes bound, its world-view and light-sum constants, state 56
// and the draw). A stand-in GPU empties the ring at once.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdio>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/renderer.h"
#include "game/scene/occlusion_query_pass.h"
#include "game/scene/scene_frame.h"
#include "game/scene/scene_renderer.h"
#include "game/scene/vertex_registers.h"
#include "orvix/console/gpu_counters.h"
#include "orvix/console/graphics.h"
#include "support/ratio.h"
#include "tests/support/scene_frame_fixture.h"

#include "support/scene_draw_device.h"

namespace tarn::scene {
namespace {

namespace console = orvix::console;
using core::GuestRef;
using render::SceneRenderer;

struct Setup : bench::SceneDrawDevice {
  uint32_t block = 0;  // 48 bytes for the direct form's pixel constants
  uint32_t mesh = 0;   // the plain draws' mesh: the rigid entry's
  uint64_t frame_draws = 0;

  Setup() : SceneDrawDevice("scene frame bench") {
    *render::g_renderer = renderer;
    const test::FrameScene scene = test::FrameSceneBuilder::Build(renderer);
    block = core::NewLockedZeroed(48);
    if (block == 0) Fail("no heap for the constants");
    mesh = GuestRef<MeshPart>(MeshPartAddress(GuestRef<SceneEntry>(scene.rigid).mesh_set, 0)).resource;
    const uint64_t before = console::GpuDrawsSent();
    TakeShaders([this] { Frame(); });
    frame_draws = console::GpuDrawsSent() - before;
    if (frame_draws == 0) Fail("the frame drew nothing");
  }
  void Frame() { RenderScene(0, 0, kMainLoopSceneFlags); }

  // One draw written plainly: what each of the frame's draws needs of the library.
  void PlainDraw() {
    const MeshResource& m = GuestRef<MeshResource>(mesh);
    console::GpuSetIndices(device, test::SceneDrawBuilder::Buffer(m.index_buffer));
    console::GpuSetStreamSource(device, 0, test::SceneDrawBuilder::Buffer(m.vertex_buffer), 0, m.vertex_stride);
    console::GpuBindStateObject(device, test::SceneDrawBuilder::Declaration(record, 0));
    PassWrites();
    render::DeviceStateSet(device, render::kRenderState56, 0);
    console::GpuDrawVerticesAlt(device, PrimitiveType::kTriangleList, 0, 0, 3);
  }
  // The frame's calls written plainly: those that draw nothing, and its draws.
  void PlainFrame() {
    Direct();
    for (uint64_t i = 0; i < frame_draws; ++i) PlainDraw();
  }

  void EffectBlock(uint32_t state76) {
    constexpr uint32_t kSaved[] = {48, 60, render::kStateToggled, 96};
    for (uint32_t s : kSaved) render::CallStateTableEntry(record, s);
    render::DeviceStateSet(device, 48, 0);
    render::DeviceStateSet(device, 60, 1);
    render::DeviceStateSet(device, 96, 0);
    render::DeviceStateSet(device, 72, 6);
    render::DeviceStateSet(device, 76, state76);
    console::GpuBindShaderA(device, 0);
    render::DeviceSamplerStateSet(device, 0, 408, 1);
    render::DeviceSamplerStateSet(device, 0, 404, 1);
    render::DeviceSamplerStateSet(device, 0, 412, 2);
    render::DeviceSamplerStateSet(device, 0, 388, 2);
    render::DeviceSamplerStateSet(device, 0, 392, 2);
    console::GpuSetVertexShaderConstants(device, 4, renderer + uint32_t(offsetof(SceneRenderer, view_projection_t)), 4);
    for (uint32_t s : kSaved) render::RenderStateSavePop(record, s);
  }
  void Direct() {
    render::DeviceStateSet(device, 40, 1);
    render::DeviceStateSet(device, 48, 1);
    render::DeviceStateSet(device, 60, 0);
    render::DeviceStateSet(device, 44, 6);
    console::GpuSetVertexShaderConstants(device, kVsRegProjectionT, renderer + uint32_t(offsetof(SceneRenderer, projection_t)), 4);
    console::GpuClear(device, 0, 0, SceneClearFlags(kMainLoopSceneFlags), 0, kDepthClearValue, 0, 0);
    render::DeviceStateSet(device, 48, 0);
    render::ConstantShadowWrite(device, kVsRegDrawParams, renderer + uint32_t(offsetof(SceneRenderer, blend_weights) + 16));
    console::GpuSetPixelShaderConstants(device, 27, block, 3);
    console::GpuSetTexture(device, 6, 0);
    render::DeviceStateSet(device, 172, 0);
    console::GpuSetTexture(device, kSamplerRegProjector, 0);
    render::DeviceStateSet(device, 60, 0);
    render::DeviceStateSet(device, 60, 1);
    EffectBlock(7);
    EffectBlock(1);
    for (uint32_t sampler = 0; sampler < kFrameSamplerCount; ++sampler) console::GpuSetTexture(device, sampler, 0);
    render::DeviceStateSet(device, 60, 0);
  }
};

Setup& Shared() {
  static Setup* setup = new Setup;  // lives to the end: the library keeps its device
  return *setup;
}

void BM_SceneFrame(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.Frame();
}
BENCHMARK(BM_SceneFrame);

void BM_TheFramesLibraryCallsDirect(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.Direct();
}
BENCHMARK(BM_TheFramesLibraryCallsDirect);

void BM_TheFrameWrittenPlainly(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.PlainFrame();
}
BENCHMARK(BM_TheFrameWrittenPlainly);

// Draws and ring words of one call of f.
template <typename F>
void CountOne(Setup& s, F&& f, uint64_t* draws, uint32_t* words) {
  const uint64_t draws_before = orvix::console::GpuDrawsSent();
  const uint32_t before = orvix::console::GpuRingWriteIndex(s.device);
  f();
  *draws = orvix::console::GpuDrawsSent() - draws_before;
  *words = s.RingWordsSince(before);
}

// The frame adds its walks, sorts, light gathering, pass lookups and state saves to the same
// library calls: at most three times their time.
constexpr double kGoal = 3;

void ReportRatio() {
  Setup& s = Shared();
  uint64_t frame_draws = 0, plain_draws = 0;
  uint32_t frame_words = 0, plain_words = 0;
  CountOne(s, [&] { s.Frame(); }, &frame_draws, &frame_words);
  CountOne(s, [&] { s.PlainFrame(); }, &plain_draws, &plain_words);
  std::printf("\na frame: %llu draws, %u ring words; written plainly: %llu draws, %u ring words\n",
              (unsigned long long)frame_draws, frame_words, (unsigned long long)plain_draws, plain_words);
  // The plain draws stand for the frame's one for one but write fewer ring words than the frame's
  // draws, so only the count of draws is held equal.
  orvix::bench::RequireSameResult("scene frame bench", "the draws of a frame and of the frame written plainly",
                                  frame_draws > plain_draws ? frame_draws - plain_draws : plain_draws - frame_draws);
  const auto t = orvix::bench::TimeAlternated([&] { s.Frame(); }, [&] { s.PlainFrame(); }, 201);
  orvix::bench::PrintAgainstFloor("a scene frame", t.first_median, frame_draws, "draw", "the frame written plainly",
                                  t.second_median);
  orvix::bench::ReportGoal("scene frame (18 draws) / the same library calls written plainly",
                           t.first_median / t.second_median, orvix::bench::Goal::kAtMost, kGoal);
}

}  // namespace
}  // namespace tarn::scene

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &tarn::scene::ReportRatio); }
