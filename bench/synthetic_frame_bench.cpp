// Draws per second through the whole GPU plug-in: frames of textured draws (the synthetic frame of
// the plug-in's tests with its two draws repeated) published in the ring and played by the command
// thread through draw issue, encoding, the resolve and the swap, against memcpy of the same PM4
// stream, the least any consumer of the stream pays.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "orvix/graphics/flags.h"
#include "orvix/graphics/metal/metal_graphics_system.h"
#include "orvix/log.h"
#include "support/ratio.h"
#include "tests/orvix/graphics/metal/synthetic_frame.h"

namespace {

using namespace orvix::graphics::metal::test;

constexpr uint32_t kDrawPairs = 128;
constexpr uint32_t kDrawsPerFrame = 2 * kDrawPairs;

struct Setup {
  Setup() {
    if (spdlog::logger* logger = orvix::GetLoggerRaw(orvix::log::core())) logger->set_level(spdlog::level::warn);
    if (spdlog::logger* logger = orvix::GetLoggerRaw(orvix::log::gpu())) logger->set_level(spdlog::level::warn);
    // Every draw is encoded, none skipped while its shaders compile.
    orvix::graphics::cvars::async_shader_compilation.set(false);
    orvix::graphics::cvars::metal_shader_disk_cache.set(false);
    ok = gpu.CreateGuest() && gpu.Start(std::make_unique<orvix::graphics::metal::MetalGraphicsSystem>());
    if (!ok) return;
    frame::WriteFrameData(gpu.memory());
    copy_destination.resize(stream.size_bytes());
    ok = Play();  // shaders translated, pipeline and targets made
  }

  bool Play() { return gpu.Play(stream); }
  void Copy() {
    std::memcpy(copy_destination.data(), stream.words().data(), stream.size_bytes());
    benchmark::ClobberMemory();
  }

  frame::PluginGpu gpu;
  const orvix::graphics::pm4::Pm4Writer stream = frame::Build(kDrawPairs);
  std::vector<uint8_t> copy_destination;
  bool ok = false;
};

Setup& setup() {
  static Setup* s = new Setup();
  return *s;
}

void BM_Frame(benchmark::State& state) {
  if (!setup().ok) {
    state.SkipWithError("the plug-in did not start or play the frame");
    return;
  }
  for (auto _ : state) {
    if (!setup().Play()) {
      state.SkipWithError("the command thread did not finish the frame");
      break;
    }
  }
  state.counters["draws/s"] = benchmark::Counter(double(state.iterations()) * kDrawsPerFrame,
                                                 benchmark::Counter::kIsRate);
}

void BM_Memcpy(benchmark::State& state) {
  for (auto _ : state) setup().Copy();
  state.SetBytesProcessed(int64_t(state.iterations()) * setup().stream.size_bytes());
}

BENCHMARK(BM_Frame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);

void ReportRatios() {
  if (!setup().ok) {
    std::printf("\nthe plug-in did not play the frame: no ratio\n");
    return;
  }
  const double frame = orvix::bench::SecondsPerCall([] { setup().Play(); }, 10, 3);
  const double copy = orvix::bench::SecondsPerCall([] { setup().Copy(); }, 1000, 3);
  std::printf("\n%-34s %12s %14s %14s %10s\n", "frame", "draws/s", "stream KiB", "memcpy GB/s", "ratio");
  std::printf("%-34s %12.0f %14.1f %14.2f %9.0fx\n", "256 textured draws, resolve, swap", kDrawsPerFrame / frame,
              setup().stream.size_bytes() / 1024.0, setup().stream.size_bytes() / copy / 1e9, frame / copy);
  // regression bound: no goal was set
  orvix::bench::ReportGoal("synthetic frame of 256 textured draws, time over a memcpy of its PM4 stream", frame / copy,
                           orvix::bench::Goal::kAtMost, 11000);
  setup().gpu.WaitForGpuIdle();
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, ReportRatios); }
