// Draws per second through the whole GPU plug-in: frames of textured draws (the synthetic frame of
// the plug-in's tests with its two draws repeated) published in the ring and played by the command
// thread through draw issue, encoding, the resolve and the swap, until the device has finished them.
// Held against the same draws issued straight to Vulkan on the same device: the same quads with the
// same textures, indices and target, cleared and copied out once; what the plug-in and the stand-in
// add over the GPU work. A memcpy of the PM4 stream is printed beside.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "orvix/console/graphics.h"
#include "orvix/console/shader_compiler.h"
#include "orvix/graphics/flags.h"
#include "orvix/graphics/metal/metal_graphics_system.h"
#include "orvix/log.h"
#include "support/direct_vulkan.h"
#include "support/ratio.h"
#include "tests/orvix/graphics/metal/synthetic_frame.h"

namespace {

using namespace orvix::graphics::metal::test;

constexpr uint32_t kDrawPairs = 128;
constexpr uint32_t kDrawsPerFrame = 2 * kDrawPairs;

// The guest frame's shaders written plainly: the quads' corners (vertices 0-5 the left half's quad,
// 6-11 the right half's, in the guest buffers' order) passed on as the texture coordinates, and
// the texture sampled there.
constexpr const char* kVertexHlsl = R"(
struct Out { float4 position : SV_Position; float2 uv : TEXCOORD0; };
Out main(uint id : SV_VertexID) {
  uint quad = id / 6, corner = id % 6;
  float x = (corner == 1 || corner == 3 || corner == 4) ? 1.0 : 0.0;
  float y = (corner == 2 || corner == 4 || corner == 5) ? 1.0 : -1.0;
  Out o;
  o.position = float4(float(quad) - 1.0 + x, y, 0.0, 1.0);
  o.uv = o.position.xy;
  return o;
}
)";
constexpr const char* kPixelHlsl = R"(
Texture2D t : register(t0);
SamplerState s : register(s0);
float4 main(float2 uv : TEXCOORD0) : SV_Target { return t.Sample(s, uv); }
)";

std::vector<uint32_t> Spirv(const char* text, uint32_t type) {
  // The texture at binding 0 of set 0, its sampler at 1, as the direct frame binds them.
  const orvix::console::HlslSpirvLayout layout{0, 0, 0, 0, 1};
  orvix::console::ShaderCompileError error;
  std::vector<uint32_t> words = orvix::console::HlslToSpirv(text, "main", type, layout, error);
  if (words.empty()) std::fprintf(stderr, "glslang: %s\n", error.text.c_str());
  return words;
}

orvix::bench::DirectFrameDescription DirectDescription() {
  orvix::bench::DirectFrameDescription d;
  d.width = frame::kWidth;
  d.height = frame::kHeight;
  d.vertex_spirv = Spirv(kVertexHlsl, orvix::console::kGpuShaderTypeVertex);
  d.fragment_spirv = Spirv(kPixelHlsl, orvix::console::kGpuShaderTypePixel);
  d.indices = {0, 1, 2, 3, 4, 5};
  d.textures = {{frame::kTextureSize, frame::kTexel0}, {frame::kTextureSize, frame::kTexel1}};
  d.read_back = true;
  return d;
}

std::vector<orvix::bench::DirectDraw> DirectDraws() {
  std::vector<orvix::bench::DirectDraw> draws;
  for (uint32_t pair = 0; pair < kDrawPairs; ++pair) {
    draws.push_back({.first_vertex = 0, .vertex_count = frame::kQuadVertices, .indexed = false, .texture = 0});
    draws.push_back({.first_vertex = frame::kQuadVertices, .vertex_count = frame::kQuadVertices, .indexed = true,
                     .texture = 1});
  }
  return draws;
}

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
  // The frame played and finished on the device, as the direct frame waits for its fence.
  bool PlayToIdle() { return Play() && gpu.WaitForGpuIdle(); }
  bool Direct() { return direct.Frame(direct_draws); }
  // The direct frame drew what the guest frame draws: the left half in the first texture's texel,
  // the right half in the second's.
  bool DirectDrew() {
    if (!Direct()) return false;
    const uint32_t* texels = direct.read_back();
    const uint32_t row = frame::kHeight / 2 * frame::kWidth;
    return texels[row + frame::kWidth / 4] == frame::kTexel0 && texels[row + frame::kWidth * 3 / 4] == frame::kTexel1;
  }
  void Copy() {
    std::memcpy(copy_destination.data(), stream.words().data(), stream.size_bytes());
    benchmark::ClobberMemory();
  }

  frame::PluginGpu gpu;
  const orvix::graphics::pm4::Pm4Writer stream = frame::Build(kDrawPairs);
  std::vector<uint8_t> copy_destination;
  bool ok = false;
  orvix::bench::DirectVulkanFrame direct{DirectDescription()};
  const std::vector<orvix::bench::DirectDraw> direct_draws = DirectDraws();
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

void BM_DirectVulkanFrame(benchmark::State& state) {
  if (!setup().direct.ok()) {
    state.SkipWithError("no direct Vulkan frame");
    return;
  }
  for (auto _ : state) {
    if (!setup().Direct()) {
      state.SkipWithError("the direct frame failed");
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
BENCHMARK(BM_DirectVulkanFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);

void ReportRatios() {
  if (!setup().ok || !setup().DirectDrew()) {
    std::printf("\nthe plug-in did not play the frame or the direct frame did not draw it: no ratio\n");
    return;
  }
  const orvix::bench::AlternatedTiming t =
      orvix::bench::TimeAlternated([] { setup().PlayToIdle(); }, [] { setup().Direct(); }, 21);
  std::vector<double> copies;
  for (int round = 0; round < 15; ++round) {
    copies.push_back(orvix::bench::SecondsPerCall([] { setup().Copy(); }, 1000));
  }
  const double copy = orvix::bench::MedianOf(copies);
  const double frame = t.first_median;
  std::printf("\n%u textured draws, resolve, swap (medians of 21 alternated frames):\n", kDrawsPerFrame);
  std::printf("  plug-in %.3f ms (%.0f draws/s, spread %.2f), straight to Vulkan %.3f ms (spread %.2f): %.1fx\n",
              frame * 1e3, kDrawsPerFrame / frame, t.first_spread, t.second_median * 1e3, t.second_spread,
              frame / t.second_median);
  std::printf("  memcpy of its %.1f KiB PM4 stream %.3f us: %.0fx\n", setup().stream.size_bytes() / 1024.0,
              copy * 1e6, frame / copy);
  // The GPU work is the same on both sides; a sound plug-in and stand-in add per draw about what the
  // driver spends on a draw (register state to pipeline state, descriptors, the mirrored 64x64
  // target once a pass), so the frame stays within three times the direct one.
  orvix::bench::ReportGoal("synthetic frame of 256 textured draws, time over the same draws straight to Vulkan",
                           frame / t.second_median, orvix::bench::Goal::kAtMost, 3.0);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, ReportRatios); }
