// One 1280x720 resolve on the graphics stand-in, as the render-target cache dispatches it: the raw
// copy of 32-bit colour, the converting copy of the same, a 64-bit copy, and the 2x2-scaled raw copy
// into the scaled buffer; and the EDRAM dump of a 1280x720 8:8:8:8 target of one and two samples,
// through the C++ kernel and the device module, its texels written again before each. Each waits for its command buffer; the CPU time is the whole process's, the
// row threads' included, which a loaded machine changes less. The two 32-bit copies are held to the
// same copy written plainly on this thread (each pixel's EDRAM word found in its tile, converted
// through floats for the full copy, stored at its tiled offset in the window), checked to make the
// resolve's bytes; every resolve, those two too, is held to a memcpy of its output.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Metal/Metal.hpp"
#include "orvix/graphics/metal/guest_tiling.h"
#include "orvix/graphics/metal/metal_edram_kernels.h"
#include "orvix/graphics/metal/metal_render_target_cache.h"
#include "orvix/graphics/metal/shader_numbers.h"
#include "orvix/metal/ref.h"
#include "orvix/metal/system.h"
#include "orvix/metal/texels.h"
#include "support/ratio.h"

namespace {

using orvix::metal::Ref;
using namespace orvix::graphics;
using namespace orvix::graphics::metal;
using Index = draw_util::ResolveCopyShaderIndex;

constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;
constexpr uint32_t kPitchTiles = kWidth / edram::kTileWidthSamples32bpp;

struct Case {
  Index shader;
  bool scaled;
  uint32_t scale;
  bool is_64bpp;
  uint32_t format;       // of the EDRAM
  uint32_t dest_format;  // of the guest texture
};

struct Setup {
  Setup() {
    orvix::metal::SetDefaultDeviceTraits(orvix::metal::DeviceTraits{});
    RegisterEdramHostFunctions();
    device = Ref<MTL::Device>::Adopt(MTL::CreateSystemDefaultDevice());
    queue = Ref<MTL::CommandQueue>::Adopt(device->newCommandQueue());
    std::mt19937 random(67);
    // Room for the 64-bit surface at twice the scale in each direction.
    std::vector<uint32_t> words(size_t(kWidth) * kHeight * 2 * 4);
    for (uint32_t& word : words) word = uint32_t(random());
    edram = Buffer(words.data(), words.size() * 4);
    dest = Buffer(nullptr, size_t(kWidth) * kHeight * 8 * 4);
    const uint32_t window[2] = {0, uint32_t(dest->length())};
    dest_window = Buffer(window, sizeof(window));
    copy_source.assign(size_t(kWidth) * kHeight * 16, 1);  // the largest output, 64-bit at 2x2
    copy_destination.assign(copy_source.size(), 0);
    plain.assign(size_t(kWidth) * (kHeight / 32 + 1) * 32 * 4, 0);
  }

  Ref<MTL::Buffer> Buffer(const void* bytes, size_t size) {
    auto buffer = Ref<MTL::Buffer>::Adopt(device->newBuffer(size, MTL::ResourceStorageModeShared));
    if (bytes) std::memcpy(buffer->contents(), bytes, size);
    return buffer;
  }

  Ref<MTL::ComputePipelineState> Pipeline(const Case& c) {
    NS::Error* error = nullptr;
    auto library = Ref<MTL::Library>::Adopt(device->newLibrary(
        NS::String::string(GetResolveKernelSource(c.shader, c.scaled).c_str(), NS::UTF8StringEncoding), nullptr,
        &error));
    if (!library) return {};
    auto function = Ref<MTL::Function>::Adopt(
        library->newFunction(NS::String::string(kEdramKernelEntryName, NS::UTF8StringEncoding)));
    if (!function) return {};
    return Ref<MTL::ComputePipelineState>::Adopt(device->newComputePipelineState(function.get(), &error));
  }

  // The kernel's device module beside its text, as the plug-in makes it: dispatches run on the
  // stand-in's Vulkan device.
  Ref<MTL::ComputePipelineState> DevicePipeline(const Case& c) {
    const std::string name = GetResolveKernelName(c.shader, c.scaled);
    return Ref<MTL::ComputePipelineState>::Adopt(CreateComputePipelineFromEmbeddedLibrary(
        device.get(), GetResolveKernelSource(c.shader, c.scaled).c_str(), 0, name.c_str(),
        GetResolveKernelSpirv(c.shader, c.scaled)));
  }

  // In the plug-in's groups of 8x8 threads.
  bool Resolve(const Case& c, MTL::ComputePipelineState* pipeline, bool groups = false) {
    draw_util::ResolveCopyShaderConstants constants{};
    constants.edram_info.pitch_tiles = c.is_64bpp ? kPitchTiles * 2 : kPitchTiles;
    constants.edram_info.format = c.format;
    constants.edram_info.format_is_64bpp = c.is_64bpp;
    constants.coordinate_info.width_div_8 = kWidth / 8;
    constants.coordinate_info.resolution_scale_x = c.scale;
    constants.coordinate_info.resolution_scale_y = c.scale;
    constants.dest_info.copy_dest_format = xenos::TextureFormat(c.dest_format);
    constants.dest_coordinate_info.pitch_aligned_div_32 = kWidth / 32;
    constants.dest_coordinate_info.height_aligned_div_32 = kHeight / 32 + 1;
    const uint32_t threads = kWidth * c.scale / GetResolveKernelPixelsPerThread(c.shader);
    MTL::CommandBuffer* command_buffer = queue->commandBuffer();
    MTL::ComputeCommandEncoder* encoder = command_buffer->computeCommandEncoder();
    encoder->setComputePipelineState(pipeline);
    encoder->setBytes(&constants, c.scaled ? kResolveScaledConstantsBytes : kResolveConstantsBytes,
                      kResolveConstantsBuffer);
    encoder->setBuffer(dest.get(), 0, kResolveDestBuffer);
    encoder->setBuffer(edram.get(), 0, kResolveEdramBuffer);
    encoder->setBuffer(dest_window.get(), 0, kResolveDestWindowBuffer);
    if (groups) {
      encoder->dispatchThreadgroups(MTL::Size{(threads + 7) / 8, kHeight * c.scale / 8, 1}, MTL::Size{8, 8, 1});
    } else {
      encoder->dispatchThreadgroups(MTL::Size{threads, kHeight * c.scale, 1}, MTL::Size{1, 1, 1});
    }
    encoder->endEncoding();
    command_buffer->commit();
    command_buffer->waitUntilCompleted();
    return command_buffer->status() == MTL::CommandBufferStatusCompleted;
  }

  static uint8_t PlainUnorm8(float v) {
    const float clamped = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    return uint8_t(clamped * 255.0f + 0.5f);
  }

  // The unscaled 32-bit resolve of 8_8_8_8 colour into a k_8_8_8_8 texture written plainly: each
  // pixel's word from its 80x16 tile of the EDRAM, through floats when converting, stored at its
  // tiled offset where the window holds it.
  void PlainResolve(bool convert) {
    const auto* words = static_cast<const uint32_t*>(edram->contents());
    const size_t edram_words = edram->length() / 4;
    const uint32_t window_length = uint32_t(dest->length());
    uint8_t* out = plain.data();
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        const uint32_t tile = ((y / 16) * kPitchTiles + x / 80) % 2048;
        const size_t index = size_t(tile) * 80 * 16 + (y % 16) * 80 + x % 80;
        uint32_t word = index < edram_words ? words[index] : 0;
        if (convert) {
          uint32_t packed = 0;
          for (uint32_t c = 0; c < 4; ++c) {
            const float value = float((word >> (8 * c)) & 0xFF) / 255.0f;
            packed |= uint32_t(PlainUnorm8(value)) << (8 * c);
          }
          word = packed;
        }
        const uint32_t address = orvix::graphics::metal::tiling::Tiled2D(x, y, kWidth / 32, 2);
        if (address <= window_length - 4 && address <= plain.size() - 4) std::memcpy(out + address, &word, 4);
      }
    }
    benchmark::ClobberMemory();
  }

  NS::AutoreleasePool* pool = NS::AutoreleasePool::alloc()->init();
  Ref<MTL::Device> device;
  Ref<MTL::CommandQueue> queue;
  Ref<MTL::Buffer> edram, dest, dest_window;
  std::vector<uint8_t> copy_source, copy_destination;
  std::vector<uint8_t> plain;  // the plain resolve's destination: the tiled surface's bytes
};

// Bytes a resolve of the case writes: its pixels at the scale, at the destination's size.
size_t OutputBytes(const Case& c) {
  return size_t(kWidth) * kHeight * c.scale * c.scale * (c.is_64bpp ? 8 : 4);
}

Setup& setup() {
  static Setup* s = new Setup();
  return *s;
}

void BM_Resolve(benchmark::State& state, Case c) {
  Ref<MTL::ComputePipelineState> pipeline = setup().Pipeline(c);
  if (!pipeline) {
    state.SkipWithError("the kernel did not build");
    return;
  }
  for (auto _ : state) {
    if (!setup().Resolve(c, pipeline.get())) {
      state.SkipWithError("the command buffer did not complete");
      break;
    }
  }
  const double pixels = double(kWidth) * kHeight * c.scale * c.scale;
  state.counters["Mpixels/s"] = benchmark::Counter(double(state.iterations()) * pixels / 1e6, benchmark::Counter::kIsRate);
}

// The same resolve through the kernel's device module: the process's time, the software device's
// threads included.
void BM_ResolveOnDevice(benchmark::State& state, Case c) {
  orvix::metal::SetDeviceKernelsOnCpu(true);
  Ref<MTL::ComputePipelineState> pipeline = setup().DevicePipeline(c);
  if (!pipeline || !orvix::metal::GuestDrawCountsOf(setup().device.get()).vulkan) {
    state.SkipWithError("no device module or no Vulkan device");
    return;
  }
  for (auto _ : state) {
    if (!setup().Resolve(c, pipeline.get(), true)) {
      state.SkipWithError("the command buffer did not complete");
      break;
    }
  }
  const double pixels = double(kWidth) * kHeight * c.scale * c.scale;
  state.counters["Mpixels/s"] = benchmark::Counter(double(state.iterations()) * pixels / 1e6, benchmark::Counter::kIsRate);
}

// A 1280x720 8:8:8:8 target of `samples` samples, its texels random, and the EDRAM it dumps into.
struct DumpTarget {
  explicit DumpTarget(uint32_t samples) : samples(samples) {
    MTL::TextureDescriptor* d = MTL::TextureDescriptor::texture2DDescriptor(MTL::PixelFormatRGBA8Unorm, kWidth, kHeight, false);
    if (samples > 1) d->setTextureType(MTL::TextureType2DMultisample);
    d->setSampleCount(samples);
    d->setUsage(MTL::TextureUsageRenderTarget | MTL::TextureUsageShaderRead);
    d->setStorageMode(MTL::StorageModePrivate);
    texture = Ref<MTL::Texture>::Adopt(setup().device->newTexture(d));
    const orvix::metal::TexelImage image = orvix::metal::TextureImage(texture.get());
    std::mt19937 random(71);
    for (uint32_t y = 0; y < image.height; ++y) {
      for (uint32_t x = 0; x < image.width * samples; ++x) {
        const uint32_t word = uint32_t(random());
        std::memcpy(image.Texel(0, y) + size_t(x) * 4, &word, 4);
      }
    }
    edram = setup().Buffer(nullptr, edram::kSizeBytes);
  }

  Ref<MTL::ComputePipelineState> Pipeline(bool on_device) const {
    const xenos::MsaaSamples msaa = samples > 1 ? xenos::MsaaSamples::k2X : xenos::MsaaSamples::k1X;
    const std::string name = GetEdramDumpKernelName(MetalRenderTargetCache::kEdramDumpColor32bpp, msaa);
    const std::string& text = GetEdramDumpKernelSource(MetalRenderTargetCache::kEdramDumpColor32bpp, msaa);
    NS::Error* error = nullptr;
    const NS::String* source = NS::String::string(text.c_str(), NS::UTF8StringEncoding);
    auto library = Ref<MTL::Library>::Adopt(
        on_device ? orvix::metal::NewLibraryWithSpirv(
                        setup().device.get(), source, nullptr,
                        *GetEdramDumpKernelSpirv(MetalRenderTargetCache::kEdramDumpColor32bpp, msaa), &error)
                  : setup().device->newLibrary(source, nullptr, &error));
    if (!library) return {};
    auto function =
        Ref<MTL::Function>::Adopt(library->newFunction(NS::String::string(name.c_str(), NS::UTF8StringEncoding)));
    if (!function) return {};
    return Ref<MTL::ComputePipelineState>::Adopt(setup().device->newComputePipelineState(function.get(), &error));
  }

  // The target's texels written (as a frame's draws write them), then its dump.
  bool Dump(MTL::ComputePipelineState* pipeline) {
    orvix::metal::TextureImage(texture.get());
    RenderTargetCache::RenderTargetKey key;
    key.pitch_tiles = kPitchTiles;
    key.msaa_samples = samples > 1 ? xenos::MsaaSamples::k2X : xenos::MsaaSamples::k1X;
    key.resource_format = uint32_t(xenos::ColorRenderTargetFormat::k_8_8_8_8);
    const uint32_t tile_rows = kHeight * samples / edram::kTileHeightSamples;
    const EdramDumpConstants constants = MakeEdramDumpConstants(0, key, kPitchTiles, 1, 1, kEdramDumpRgba8, 0);
    MTL::CommandBuffer* command_buffer = setup().queue->commandBuffer();
    MTL::ComputeCommandEncoder* encoder = command_buffer->computeCommandEncoder();
    encoder->setComputePipelineState(pipeline);
    encoder->setBytes(&constants, sizeof(constants), kEdramDumpConstantsBuffer);
    encoder->setBuffer(edram.get(), 0, kEdramDumpEdramBuffer);
    encoder->setTexture(texture.get(), kEdramDumpSourceTexture);
    encoder->dispatchThreadgroups(MTL::Size{kPitchTiles * 2, tile_rows, 1},
                                  MTL::Size{kEdramDumpGroupWidth, kEdramDumpGroupHeight, 1});
    encoder->endEncoding();
    command_buffer->commit();
    command_buffer->waitUntilCompleted();
    return command_buffer->status() == MTL::CommandBufferStatusCompleted;
  }

  uint32_t samples;
  Ref<MTL::Texture> texture;
  Ref<MTL::Buffer> edram;
};

// On the device, the process's time, the software device's threads included.
void BM_Dump(benchmark::State& state, uint32_t samples, bool on_device) {
  orvix::metal::SetDeviceKernelsOnCpu(on_device);
  DumpTarget target(samples);
  Ref<MTL::ComputePipelineState> pipeline = target.Pipeline(on_device);
  if (!pipeline || (on_device && !orvix::metal::GuestDrawCountsOf(setup().device.get()).vulkan)) {
    state.SkipWithError("no pipeline or no Vulkan device");
    return;
  }
  for (auto _ : state) {
    if (!target.Dump(pipeline.get())) {
      state.SkipWithError("the command buffer did not complete");
      break;
    }
  }
  orvix::metal::SetDeviceKernelsOnCpu(false);
}

void Memcpy(size_t bytes) {
  std::memcpy(setup().copy_destination.data(), setup().copy_source.data(), bytes);
  benchmark::ClobberMemory();
}

void BM_Memcpy(benchmark::State& state) {
  const size_t bytes = size_t(kWidth) * kHeight * 4;
  for (auto _ : state) Memcpy(bytes);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

// 8_8_8_8 colour into a k_8_8_8_8 texture; k_16_16_16_16 into k_16_16_16_16.
BENCHMARK_CAPTURE(BM_Resolve, fast_32bpp, Case{Index::kFast32bpp1x2xMSAA, false, 1, false, 0, 6})
    ->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK_CAPTURE(BM_Resolve, full_32bpp, Case{Index::kFull32bpp, false, 1, false, 0, 6})
    ->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK_CAPTURE(BM_Resolve, fast_64bpp, Case{Index::kFast64bpp1x2xMSAA, false, 1, true, 5, 26})
    ->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK_CAPTURE(BM_Resolve, fast_32bpp_scaled_2x2, Case{Index::kFast32bpp1x2xMSAA, true, 2, false, 0, 6})
    ->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK_CAPTURE(BM_ResolveOnDevice, fast_32bpp, Case{Index::kFast32bpp1x2xMSAA, false, 1, false, 0, 6})
    ->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK_CAPTURE(BM_ResolveOnDevice, full_32bpp, Case{Index::kFull32bpp, false, 1, false, 0, 6})
    ->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK_CAPTURE(BM_Dump, color_32bpp_1x, 1u, false)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK_CAPTURE(BM_Dump, color_32bpp_2x, 2u, false)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK_CAPTURE(BM_Dump, color_32bpp_1x_on_device, 1u, true)
    ->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK_CAPTURE(BM_Dump, color_32bpp_2x_on_device, 2u, true)
    ->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// A resolve is a conversion of its output's bytes: held to four copies of them.
constexpr double kGoal = 4;
// The 32-bit resolves' rows go to the device's row threads, their addressing split once a row and
// once a column: held to under a third of the plain copy on one thread.
constexpr double kPlainGoal = 0.3;

// Bytes of the plain copy that differ from the resolve of the case (all of them if it failed).
uint64_t PlainDiffers(const Case& c, MTL::ComputePipelineState* pipeline) {
  std::memset(setup().dest->contents(), 0, setup().dest->length());
  if (!setup().Resolve(c, pipeline)) return setup().plain.size();
  std::fill(setup().plain.begin(), setup().plain.end(), 0);
  setup().PlainResolve(c.shader == Index::kFull32bpp);
  const auto* resolved = static_cast<const uint8_t*>(setup().dest->contents());
  uint64_t differing = 0;
  for (size_t i = 0; i < setup().plain.size(); ++i) differing += resolved[i] != setup().plain[i];
  return differing;
}

void ReportRatios() {
  struct Named {
    const char* name;
    Case c;
  };
  const Named cases[] = {
      {"fast 32bpp", {Index::kFast32bpp1x2xMSAA, false, 1, false, 0, 6}},
      {"full 32bpp", {Index::kFull32bpp, false, 1, false, 0, 6}},
      {"fast 64bpp", {Index::kFast64bpp1x2xMSAA, false, 1, true, 5, 26}},
      {"fast 32bpp scaled 2x2", {Index::kFast32bpp1x2xMSAA, true, 2, false, 0, 6}},
  };
  std::printf("\n");
  for (const Named& n : cases) {
    Ref<MTL::ComputePipelineState> pipeline = setup().Pipeline(n.c);
    if (!pipeline) continue;
    const size_t bytes = OutputBytes(n.c);
    // A resolve takes 0.3 to 1.2 ms, the memcpy of its output 0.05 to 1.4 ms: each side gets its own
    // count of calls for rounds of milliseconds.
    const auto resolve = [&] { setup().Resolve(n.c, pipeline.get()); };
    const orvix::bench::PerCallMedians t =
        orvix::bench::AlternatedLongRounds(resolve, [&] { Memcpy(bytes); }, 21, orvix::bench::Caches::kWarmed);
    const std::string work = std::string("resolve 1280x720, ") + n.name;
    orvix::bench::PrintAgainstFloor(work.c_str(), t.first, 0, nullptr, "memcpy of its output", t.second);
    // Every resolve is held to the memcpy of its output; the 32-bit ones unscaled to their plain copy too.
    orvix::bench::ReportGoal((work + " / memcpy of its output").c_str(), t.first / t.second,
                             orvix::bench::Goal::kAtMost, kGoal);
    orvix::bench::PrintSpreads("resolve and memcpy", t);
    const bool plain_anchor = !n.c.scaled && !n.c.is_64bpp;
    if (!plain_anchor) continue;
    const std::string what = std::string("bytes of the plain ") + n.name + " copy";
    orvix::bench::RequireSameResult("resolve kernel bench", what.c_str(), PlainDiffers(n.c, pipeline.get()));
    const bool convert = n.c.shader == Index::kFull32bpp;
    const orvix::bench::PerCallMedians plain = orvix::bench::AlternatedLongRounds(
        resolve, [&] { setup().PlainResolve(convert); }, 21, orvix::bench::Caches::kWarmed);
    orvix::bench::PrintAgainstFloor(work.c_str(), plain.first, 0, nullptr, "the same copy written plainly",
                                    plain.second);
    orvix::bench::ReportGoal((work + " / the same copy written plainly").c_str(), plain.first / plain.second,
                             orvix::bench::Goal::kAtMost, kPlainGoal);
    orvix::bench::PrintSpreads("resolve and plain copy", plain);
  }
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, ReportRatios); }
