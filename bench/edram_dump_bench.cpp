// One EDRAM dump of a 1280x720 8_8_8_8 colour target on the graphics stand-in, as the render-target
// cache dispatches it, against a memcpy of the words it writes. Each waits for its command buffer.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Metal/Metal.hpp"
#include "orvix/graphics/metal/metal_edram_kernels.h"
#include "orvix/graphics/metal/metal_render_target_cache.h"
#include "orvix/metal/ref.h"
#include "orvix/metal/system.h"
#include "orvix/metal/texels.h"
#include "support/ratio.h"

namespace {

using orvix::metal::Ref;
using namespace orvix::graphics;
using namespace orvix::graphics::metal;
using Key = RenderTargetCache::RenderTargetKey;

// Times one compute dispatch that writes a colour texture into an EDRAM buffer against a plain
// copy of the same number of bytes. A single lazily built Setup owns the device, the randomly
// filled texture, the pipeline and the copy's two vectors, and both benchmarks and the closing
// ratio share it. Each dump encodes, commits and waits, so its time covers the finished work. A
// kernel that fails to build leaves the pipeline null: the dump benchmark then skips with an error
// and no ratio is reported.
constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;
constexpr uint32_t kPitchTiles = kWidth / edram::kTileWidthSamples32bpp;
// Rounded up so that a last, partly covered row of tiles still counts. The pitch above is a plain
// division, so the width has to be a whole number of tiles.
constexpr uint32_t kRows = (kHeight + edram::kTileHeightSamples - 1) / edram::kTileHeightSamples;
// Four bytes a texel: 1280 * 720 * 4 = 3,686,400, the size of the copy and the figure behind both
// byte rates.
constexpr size_t kOutputBytes = size_t(kWidth) * kHeight * 4;

struct Setup {
  Setup() {
    orvix::metal::SetDefaultDeviceTraits(orvix::metal::DeviceTraits{});
    RegisterEdramHostFunctions();
    device = Ref<MTL::Device>::Adopt(MTL::CreateSystemDefaultDevice());
    queue = Ref<MTL::CommandQueue>::Adopt(device->newCommandQueue());
    key.base_tiles = 0;
    key.pitch_tiles = kPitchTiles;
    key.msaa_samples = xenos::MsaaSamples::k1X;
    key.resource_format = uint32_t(xenos::ColorRenderTargetFormat::k_8_8_8_8);
    // The descriptor is autoreleased, so it is not adopted as the objects from the new... calls
    // are. The height is in whole tiles, so the dispatch never reads rows the texture lacks.
    MTL::TextureDescriptor* d = MTL::TextureDescriptor::texture2DDescriptor(MTL::PixelFormatRGBA8Unorm, kWidth,
                                                                            kRows * edram::kTileHeightSamples, false);
    texture = Ref<MTL::Texture>::Adopt(device->newTexture(d));
    const orvix::metal::TexelImage image = orvix::metal::TextureImage(texture.get());
    // A fixed seed gives every run the same texels.
    std::mt19937 random(71);
    for (uint32_t y = 0; y < image.height; ++y) {
      for (uint32_t x = 0; x < image.width; ++x) {
        const uint32_t texel = random();
        std::memcpy(image.Texel(x, y), &texel, 4);
      }
    }
    edram = Ref<MTL::Buffer>::Adopt(device->newBuffer(edram::kSizeBytes, MTL::ResourceStorageModeShared));
    NS::Error* error = nullptr;
    const auto kind = MetalRenderTargetCache::kEdramDumpColor32bpp;
    auto library = Ref<MTL::Library>::Adopt(device->newLibrary(
        NS::String::string(GetEdramDumpKernelSource(kind, key.msaa_samples).c_str(), NS::UTF8StringEncoding), nullptr,
        &error));
    const std::string name = GetEdramDumpKernelName(kind, key.msaa_samples);
    // A failed library gives an empty function, and an empty function leaves the pipeline null,
    // which callers test before the first Dump.
    auto function = library ? Ref<MTL::Function>::Adopt(library->newFunction(
                                  NS::String::string(name.c_str(), NS::UTF8StringEncoding)))
                            : Ref<MTL::Function>();
    if (function) pipeline = Ref<MTL::ComputePipelineState>::Adopt(device->newComputePipelineState(function.get(), &error));
    // Filling both vectors here touches their pages before timing starts, so the copy is not
    // charged for the first faults.
    copy_source.assign(kOutputBytes, 1);
    copy_destination.assign(kOutputBytes, 0);
  }

  // Needs a built pipeline. Returns whether the command buffer completed, which can only be judged
  // after the wait.
  bool Dump() {
    const EdramDumpConstants constants = MakeEdramDumpConstants(
        0, key, kPitchTiles, 1, 1, MetalRenderTargetCache::GetMetalEdramDumpFormat(key), 0);
    MTL::CommandBuffer* command_buffer = queue->commandBuffer();
    MTL::ComputeCommandEncoder* encoder = command_buffer->computeCommandEncoder();
    encoder->setComputePipelineState(pipeline.get());
    encoder->setBytes(&constants, sizeof(constants), kEdramDumpConstantsBuffer);
    encoder->setBuffer(edram.get(), 0, kEdramDumpEdramBuffer);
    encoder->setTexture(texture.get(), kEdramDumpSourceTexture);
    // Counts of groups, then threads in each group: two groups across every tile and one down
    // every tile row.
    encoder->dispatchThreadgroups(MTL::Size{kPitchTiles * 2, kRows, 1},
                                  MTL::Size{kEdramDumpGroupWidth, kEdramDumpGroupHeight, 1});
    encoder->endEncoding();
    command_buffer->commit();
    command_buffer->waitUntilCompleted();
    return command_buffer->status() == MTL::CommandBufferStatusCompleted;
  }

  void Memcpy() {
    std::memcpy(copy_destination.data(), copy_source.data(), kOutputBytes);
    // Nothing reads the copy, so this keeps the compiler from dropping it.
    benchmark::ClobberMemory();
  }

  // Initialised before the constructor body runs, so the autoreleased descriptor and strings made
  // there have a pool to go to.
  NS::AutoreleasePool* pool = NS::AutoreleasePool::alloc()->init();
  Ref<MTL::Device> device;
  Ref<MTL::CommandQueue> queue;
  Ref<MTL::Texture> texture;
  Ref<MTL::Buffer> edram;
  Ref<MTL::ComputePipelineState> pipeline;
  Key key;
  std::vector<uint8_t> copy_source, copy_destination;
};

// Built at the first call and never deleted, so no Metal object is released during exit.
Setup& setup() {
  static Setup* s = new Setup();
  return *s;
}

void BM_EdramDump(benchmark::State& state) {
  if (!setup().pipeline) {
    state.SkipWithError("the kernel did not build");
    return;
  }
  for (auto _ : state) {
    if (!setup().Dump()) {
      state.SkipWithError("the command buffer did not complete");
      break;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kOutputBytes));
}
// Wall time, because the calling thread's CPU time would leave out work done elsewhere while it
// waits.
BENCHMARK(BM_EdramDump)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Memcpy(benchmark::State& state) {
  for (auto _ : state) setup().Memcpy();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kOutputBytes));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

// A dump converts its texels once: held to four copies of its output, as every kernel is.
constexpr double kGoal = 4;

void ReportRatio() {
  // Without a pipeline there is nothing to dispatch, so neither a ratio nor a goal is reported.
  if (!setup().pipeline) return;
  // One call of either side is a fraction of a millisecond: rounds of milliseconds of each.
  const orvix::bench::PerCallMedians t = orvix::bench::AlternatedLongRounds(
      [] { setup().Dump(); }, [] { setup().Memcpy(); }, 21, orvix::bench::Caches::kWarmed);
  std::printf("\n");
  orvix::bench::PrintAgainstFloor("EDRAM dump 1280x720 8_8_8_8", t.first, uint64_t(kWidth) * kHeight, "texel",
                                  "memcpy of its output", t.second);
  orvix::bench::ReportGoal("EDRAM dump 1280x720 8_8_8_8 / memcpy of its output", t.first / t.second,
                           orvix::bench::Goal::kAtMost, kGoal);
  orvix::bench::PrintSpreads("dump and memcpy", t);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, ReportRatio); }
