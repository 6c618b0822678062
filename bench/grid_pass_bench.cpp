// One grid render pass of a 1280 x 720 view (reductions, ramp, downsample, filter chain, composite,
// grid stage, atlas) against copying the packet words it writes into the ring: the cost of the pass's
// own work and the library's calls over the bytes they produce. A stand-in GPU empties the ring at once.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/device_record.h"
#include "game/render/edram.h"
#include "game/render/gpu_resource.h"
#include "game/render/grid_pass.h"
#include "game/render/grid_pass_records.h"
#include "game/render/render_target.h"
#include "game/render/render_target_surfaces.h"
#include "game/render/render_texture.h"
#include "game/render/resources/texture.h"
#include "game/render/view_record.h"
#include "orvix/console/gpu_resources.h"
#include "orvix/console/graphics.h"
#include "support/ratio.h"
#include "support/ring_device.h"

namespace tarn::render {
namespace {

namespace console = orvix::console;
using core::GuestRef;

constexpr uint32_t kEngineArgb = 5;

struct Setup : bench::RingDevice {
  uint32_t output_view = 0, grid_view = 0, source = 0;

  Setup() : RingDevice("grid pass bench") {
    DeviceRecord& r = GuestRef<DeviceRecord>(record);
    r.render_target_count = 1;
    EdramListsReset(record);
    if (RenderTexturesCreate(record, 1280, 720) != 1) Fail("no render textures");
    for (uint32_t t : r.render_textures_a) Surface(GuestRef<RenderTexture>(t).texture);
    for (uint32_t t : r.render_textures_b) Surface(GuestRef<RenderTexture>(t).texture);
    r.ramp_texture = console::GpuCreateTexture(256, 16, 1, 1, 0, 0x18280086, 0, console::kGpuTexture2D);
    GridPassGlobalsInit();
    output_view = View();
    grid_view = View();
    const uint32_t slot = core::NewLockedZeroed(4);
    if (RenderTextureCreate(record, slot, 64, 64, kEngineArgb, 278, 0) != 1) Fail("no grid view target");
    GuestRef<ViewRecord>(grid_view).gpu_resource = GuestRef<orvix::be<uint32_t>>(slot);
    Surface(GuestRef<RenderTexture>(GuestRef<orvix::be<uint32_t>>(slot)).texture);
    source = core::NewLockedZeroed(sizeof(TextureRecord));
    GuestRef<TextureRecord>(source).texture =
        console::GpuCreateTexture(1280, 720, 1, 1, 0, 0x18280086, 0, console::kGpuTexture2D);
  }
  void Surface(uint32_t texture_record) {
    const TextureRecord& t = GuestRef<TextureRecord>(texture_record);
    RenderTargetRecord& d = GuestRef<RenderTargetRecord>(t.render_target);
    d.width = uint16_t(t.width);
    d.height = uint16_t(t.height);
    d.viewport_width = t.width;
    d.viewport_height = t.height;
    if (RenderTargetSurfacesCreate(record, t.render_target, kEngineArgb, 0, 0, 0, 1) != 1) Fail("no EDRAM surface");
  }
  static uint32_t View() {
    const uint32_t view = core::NewLockedZeroed(sizeof(ViewRecord));
    ViewRecord& v = GuestRef<ViewRecord>(view);
    v.width = 1280;
    v.height = 720;
    v.width_fraction = 1.0f;
    v.height_fraction = 1.0f;
    return view;
  }
  void Pass() { RenderGridPass(record, output_view, grid_view, source, 0, 0); }
  // The ring words one pass writes.
  uint32_t PassWords() {
    const uint32_t before = console::GpuRingWriteIndex(device);
    Pass();
    return RingWordsSince(before);
  }
};

Setup& Shared() {
  static Setup* setup = new Setup;  // lives to the end: the library keeps its device
  return *setup;
}

void BM_RenderGridPass(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.Pass();
  state.counters["ring_words"] = s.PassWords();
}
BENCHMARK(BM_RenderGridPass);

void BM_MemcpyOfItsPacketWords(benchmark::State& state) {
  Setup& s = Shared();
  const uint32_t words = s.PassWords();
  std::vector<uint32_t> packets(words, 0x12345678);
  std::vector<uint32_t> ring(words);
  for (auto _ : state) {
    std::memcpy(ring.data(), packets.data(), size_t(words) * 4);
    benchmark::ClobberMemory();
  }
  state.counters["ring_words"] = words;
}
BENCHMARK(BM_MemcpyOfItsPacketWords);

void Report() {
  Setup& s = Shared();
  const uint32_t words = s.PassWords();
  std::vector<uint32_t> packets(words, 0x12345678);
  std::vector<uint32_t> ring(words);
  const auto copy_words = [&] {
    std::memcpy(ring.data(), packets.data(), size_t(words) * 4);
    benchmark::ClobberMemory();
  };
  // About 32 us a pass and 70 ns a copy: rounds of about a millisecond on each side.
  const orvix::bench::PerCallMedians timed =
      orvix::bench::AlternatedSecondsPerCall([&] { s.Pass(); }, 32, copy_words, 15000);
  const double pass = timed.first, copy = timed.second;
  // regression bound: no goal was set
  orvix::bench::ReportBound("grid render pass, 1280 x 720 / memcpy of its ring words", pass / copy,
                            orvix::bench::Goal::kAtMost, 650.0);
}

}  // namespace
}  // namespace tarn::render

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &tarn::render::Report); }
