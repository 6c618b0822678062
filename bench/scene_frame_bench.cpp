// One frame of the frame scene through RenderScene (its 18 draws) against a memcpy of the ring
// words the frame writes, the floor of sending them; beside it, the library calls of that frame
// that draw nothing made directly: the view pass's states, constants and clear, the two inline
// effect blocks, the pixel environment and the end's sampler unbinds. A stand-in GPU empties the
// ring at once.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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

  Setup() : SceneDrawDevice("scene frame bench") {
    *render::g_renderer = renderer;
    test::FrameSceneBuilder::Build(renderer);
    block = core::NewLockedZeroed(48);
  }
  void Frame() { RenderScene(0, 0, kMainLoopSceneFlags); }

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

// Draws and ring words of one call of f.
template <typename F>
void CountOne(Setup& s, F&& f, uint64_t* draws, uint32_t* words) {
  const uint64_t draws_before = orvix::console::GpuDrawsSent();
  const uint32_t before = orvix::console::GpuRingWriteIndex(s.device);
  f();
  *draws = orvix::console::GpuDrawsSent() - draws_before;
  *words = s.RingWordsSince(before);
}

// A frame is held to forty copies of the ring words it writes.
constexpr double kGoal = 40;

void ReportRatio() {
  Setup& s = Shared();
  uint64_t frame_draws = 0, direct_draws = 0;
  uint32_t frame_words = 0, direct_words = 0;
  CountOne(s, [&] { s.Frame(); }, &frame_draws, &frame_words);
  CountOne(s, [&] { s.Direct(); }, &direct_draws, &direct_words);
  std::printf("\na frame: %llu draws, %u ring words; its calls that draw nothing, direct: %llu draws, %u ring words\n",
              (unsigned long long)frame_draws, frame_words, (unsigned long long)direct_draws, direct_words);
  const std::vector<uint32_t> words(frame_words, 0x12345678);
  std::vector<uint32_t> ring(frame_words);
  // A hundred copies a round, so that the clock's own cost stays out of the floor.
  constexpr int kCopies = 100;
  auto copies = [&] {
    for (int i = 0; i < kCopies; ++i) {
      std::memcpy(ring.data(), words.data(), words.size() * 4);
      benchmark::ClobberMemory();
    }
  };
  const auto t = orvix::bench::TimeAlternated([&] { s.Frame(); }, copies, 201);
  const double copy = t.second_median / kCopies;
  orvix::bench::PrintAgainstFloor("a scene frame", t.first_median, frame_draws, "draw", "memcpy of its ring words",
                                  copy);
  orvix::bench::ReportGoal("scene frame (18 draws) / memcpy of its ring words", t.first_median / copy,
                           orvix::bench::Goal::kAtMost, kGoal);
}

}  // namespace
}  // namespace tarn::scene

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &tarn::scene::ReportRatio); }
