// GPU texture loading on this machine's graphics stand-in, in one run: a tiled 8_8_8_8 texture
// (untiled and swapped by the 32-bit copy kernel) and a tiled DXT1 texture decompressed to RGBA8,
// each 1024 x 1024, from the load call to the completed copy into the texture. Each is held to the
// same conversion written plainly on this thread: every block's tiled offset, its words swapped,
// the texels (decoded, for DXT1) stored into a host image of the texture's size. A memcpy of the
// texels is printed beside them.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Metal/Metal.hpp"
#include "orvix/graphics/flags.h"
#include "orvix/graphics/metal/metal_command_processor.h"
#include "orvix/graphics/metal/metal_graphics_system.h"
#include "orvix/graphics/metal/guest_tiling.h"
#include "orvix/graphics/metal/metal_texture_cache.h"
#include "orvix/memory/memory.h"
#include "orvix/metal/ref.h"
#include "orvix/metal/texels.h"
#include "support/ratio.h"

namespace {

using namespace orvix::graphics;
using namespace orvix::graphics::metal;

constexpr uint32_t kPhysicalView = 0xA0000000;
constexpr uint32_t kTextureAddress = 0x00100000;
constexpr uint32_t kSide = 1024;

// A graphics system over the benchmark's memory, without a guest GPU.
class BenchGraphicsSystem : public MetalGraphicsSystem {
 public:
  explicit BenchGraphicsSystem(orvix::memory::Memory* memory) { set_memory_for_testing(memory); }
};

class BenchProcessor : public MetalCommandProcessor {
 public:
  BenchProcessor(BenchGraphicsSystem* graphics, MTL::Device* device, MTL::CommandQueue* queue,
                 MTL::Buffer* shared_memory)
      : MetalCommandProcessor(graphics, nullptr) {
    device_ = device;
    command_queue_ = queue;
    shared_memory_buffer_ = shared_memory;
  }
};

class ResidentSharedMemory : public SharedMemory {
 public:
  using SharedMemory::SharedMemory;

 protected:
  bool UploadRanges(const std::vector<std::pair<uint32_t, uint32_t>>&) override { return true; }
};

struct Setup {
  Setup() {
    memory = std::make_unique<orvix::memory::Memory>();
    memory->Initialize();
    memory->Commit(kPhysicalView, 0x01000000);
    std::mt19937 random(1);
    uint8_t* guest = memory->virtual_membase() + kPhysicalView + kTextureAddress;
    for (uint32_t i = 0; i < kSide * kSide * 4; ++i) guest[i] = uint8_t(random());
    device = orvix::metal::Ref<MTL::Device>::Adopt(MTL::CreateSystemDefaultDevice());
    queue = orvix::metal::Ref<MTL::CommandQueue>::Adopt(device->newCommandQueue());
    shared_buffer = orvix::metal::Ref<MTL::Buffer>::Adopt(device->newBuffer(
        memory->virtual_membase() + kPhysicalView, SharedMemory::kBufferSize, MTL::ResourceStorageModeShared, nullptr));
    graphics = std::make_unique<BenchGraphicsSystem>(memory.get());
    processor = std::make_unique<BenchProcessor>(graphics.get(), device.get(), queue.get(), shared_buffer.get());
    registers = std::make_unique<RegisterFile>();
    shared = std::make_unique<ResidentSharedMemory>(*memory);
    cache = std::make_unique<MetalTextureCache>(processor.get(), *registers, *shared, 1, 1);
    cache->Initialize();
    orvix::graphics::metal::cvars::metal_force_bc_decompress.set(true);
    rgba8 = cache->FindOrCreateTexture(Key(xenos::TextureFormat::k_8_8_8_8));
    dxt1 = cache->FindOrCreateTexture(Key(xenos::TextureFormat::k_DXT1));
    copy_source.assign(size_t(kSide) * kSide * 4, 1);
    copy_destination.assign(size_t(kSide) * kSide * 4, 0);
    plain.assign(size_t(kSide) * kSide, 0);
  }

  const uint8_t* Guest() const { return memory->virtual_membase() + kPhysicalView + kTextureAddress; }

  // The texture's guest words, 8-in-32 swapped (its endianness 2).
  static uint32_t GuestWord(const uint8_t* at) {
    uint32_t word;
    std::memcpy(&word, at, sizeof(word));
    return __builtin_bswap32(word);
  }

  // The 8_8_8_8 load written plainly: each texel's tiled offset, its word swapped, stored in rows.
  void PlainRgba8() {
    const uint8_t* guest = Guest();
    for (uint32_t y = 0; y < kSide; ++y) {
      for (uint32_t x = 0; x < kSide; ++x) {
        plain[size_t(y) * kSide + x] = GuestWord(guest + orvix::graphics::metal::tiling::Tiled2D(x, y, kSide / 32, 2));
      }
    }
    benchmark::ClobberMemory();
  }

  // The DXT1 load written plainly: each 8-byte block's tiled offset, its two words swapped, its four
  // colours made from the endpoints and its sixteen texels stored as RGBA8.
  void PlainDxt1() {
    constexpr uint32_t kBlocks = kSide / 4;
    const uint8_t* guest = Guest();
    auto widen5 = [](uint32_t v) { return (v << 3) | (v >> 2); };
    auto widen6 = [](uint32_t v) { return (v << 2) | (v >> 4); };
    for (uint32_t by = 0; by < kBlocks; ++by) {
      for (uint32_t bx = 0; bx < kBlocks; ++bx) {
        const uint8_t* block = guest + orvix::graphics::metal::tiling::Tiled2D(bx, by, kBlocks / 32, 3);
        const uint32_t endpoints = GuestWord(block);
        const uint32_t indices = GuestWord(block + 4);
        const uint32_t e[2] = {endpoints & 0xFFFF, endpoints >> 16};
        uint32_t r[4], g[4], b[4], a[4] = {255, 255, 255, 255};
        for (int i = 0; i < 2; ++i) {
          r[i] = widen5(e[i] >> 11);
          g[i] = widen6((e[i] >> 5) & 63);
          b[i] = widen5(e[i] & 31);
        }
        if (e[0] > e[1]) {
          r[2] = (2 * r[0] + r[1]) / 3, g[2] = (2 * g[0] + g[1]) / 3, b[2] = (2 * b[0] + b[1]) / 3;
          r[3] = (r[0] + 2 * r[1]) / 3, g[3] = (g[0] + 2 * g[1]) / 3, b[3] = (b[0] + 2 * b[1]) / 3;
        } else {
          r[2] = (r[0] + r[1]) / 2, g[2] = (g[0] + g[1]) / 2, b[2] = (b[0] + b[1]) / 2;
          r[3] = g[3] = b[3] = a[3] = 0;
        }
        for (uint32_t i = 0; i < 16; ++i) {
          const uint32_t c = (indices >> (2 * i)) & 3;
          plain[size_t(by * 4 + i / 4) * kSide + bx * 4 + i % 4] = r[c] | g[c] << 8 | b[c] << 16 | a[c] << 24;
        }
      }
    }
    benchmark::ClobberMemory();
  }

  static TextureCache::TextureKey Key(xenos::TextureFormat format) {
    TextureCache::TextureKey key;
    key.base_page = kTextureAddress >> 12;
    key.dimension = xenos::DataDimension::k2DOrStacked;
    key.width_minus_1 = kSide - 1;
    key.height_minus_1 = kSide - 1;
    key.tiled = true;
    key.pitch = kSide / 32;
    key.format = format;
    key.endianness = 2;
    key.is_valid = 1;
    return key;
  }

  // One load, waited for: the queue completes in order.
  bool Load(TextureCache::Texture* texture) {
    if (!texture || !cache->TryGpuLoadTexture(*texture, true, false)) return false;
    MTL::CommandBuffer* marker = queue->commandBuffer();
    marker->commit();
    marker->waitUntilCompleted();
    return true;
  }

  NS::AutoreleasePool* pool = NS::AutoreleasePool::alloc()->init();
  std::unique_ptr<orvix::memory::Memory> memory;
  orvix::metal::Ref<MTL::Device> device;
  orvix::metal::Ref<MTL::CommandQueue> queue;
  orvix::metal::Ref<MTL::Buffer> shared_buffer;
  std::unique_ptr<BenchGraphicsSystem> graphics;
  std::unique_ptr<BenchProcessor> processor;
  std::unique_ptr<RegisterFile> registers;
  std::unique_ptr<ResidentSharedMemory> shared;
  std::unique_ptr<MetalTextureCache> cache;
  TextureCache::Texture* rgba8 = nullptr;
  TextureCache::Texture* dxt1 = nullptr;
  std::vector<uint8_t> copy_source;
  std::vector<uint8_t> copy_destination;
  std::vector<uint32_t> plain;  // the plain loads' host image
};

Setup& setup() {
  static Setup* s = new Setup();
  return *s;
}

// The host bytes of either texture: 1024 x 1024 RGBA8.
constexpr size_t kHostBytes = size_t(kSide) * kSide * 4;

void Memcpy() {
  std::memcpy(setup().copy_destination.data(), setup().copy_source.data(), kHostBytes);
  benchmark::ClobberMemory();
}

void BM_Load(benchmark::State& state, bool dxt1) {
  TextureCache::Texture* texture = dxt1 ? setup().dxt1 : setup().rgba8;
  for (auto _ : state) {
    if (!setup().Load(texture)) {
      state.SkipWithError("the load failed");
      break;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kHostBytes));
}

void BM_PlainLoad(benchmark::State& state, bool dxt1) {
  for (auto _ : state) dxt1 ? setup().PlainDxt1() : setup().PlainRgba8();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kHostBytes));
}

void BM_Memcpy(benchmark::State& state) {
  for (auto _ : state) Memcpy();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kHostBytes));
}

BENCHMARK_CAPTURE(BM_Load, tiled_8_8_8_8, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Load, tiled_dxt1_decompressed, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_PlainLoad, tiled_8_8_8_8, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_PlainLoad, tiled_dxt1_decompressed, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

// Texels of the texture that the plain load made otherwise (all of them when the load or the
// texture's image fails): the two must do the same work.
uint64_t DifferingTexels(bool dxt1) {
  constexpr uint64_t kAll = uint64_t(kSide) * kSide;
  TextureCache::Texture* texture = dxt1 ? setup().dxt1 : setup().rgba8;
  if (!setup().Load(texture)) return kAll;
  dxt1 ? setup().PlainDxt1() : setup().PlainRgba8();
  const orvix::metal::TexelImage image =
      orvix::metal::TextureImage(static_cast<MetalTextureCache::MetalTexture*>(texture)->texture());
  if (!image.data || image.width != kSide || image.height != kSide || image.bytes_per_sample != 4) return kAll;
  uint64_t differing = 0;
  for (uint32_t y = 0; y < kSide; ++y) {
    for (uint32_t x = 0; x < kSide; ++x) {
      differing += std::memcmp(image.Texel(x, y), &setup().plain[size_t(y) * kSide + x], 4) != 0;
    }
  }
  return differing;
}

void ReportRatios() {
  orvix::bench::RequireSameResult("texture load bench", "the 8_8_8_8 texture's texels against the plain load's",
                                  DifferingTexels(false));
  orvix::bench::RequireSameResult("texture load bench", "the DXT1 texture's texels against the plain load's",
                                  DifferingTexels(true));
  std::printf("\n%-28s %12s %12s %10s %12s %10s\n", "load (1024 x 1024)", "ms", "plain ms", "ratio", "memcpy ms",
              "ratio");
  for (bool dxt1 : {false, true}) {
    TextureCache::Texture* texture = dxt1 ? setup().dxt1 : setup().rgba8;
    const auto plain = orvix::bench::TimeAlternated([texture] { setup().Load(texture); },
                                                    [dxt1] { dxt1 ? setup().PlainDxt1() : setup().PlainRgba8(); }, 21);
    // A load takes 0.5 to 0.8 ms, the memcpy of its texels about a tenth of that: rounds of about a
    // millisecond and more on each side.
    const orvix::bench::PerCallMedians copy =
        orvix::bench::AlternatedSecondsPerCall([texture] { setup().Load(texture); }, 2, Memcpy, 15, 21);
    const char* name = dxt1 ? "tiled DXT1 decompressed" : "tiled 8_8_8_8";
    std::printf("%-28s %12.3f %12.3f %9.2fx %12.3f %9.1fx\n", name, plain.first_median * 1e3,
                plain.second_median * 1e3, plain.first_median / plain.second_median, copy.second * 1e3,
                copy.first / copy.second);
    // The load's rows of blocks go to the device's row threads: held to three quarters of the plain
    // loop on one thread.
    constexpr double kGoal = 0.75;
    const std::string path = std::string("texture load 1024 x 1024, ") + name + " / the same load written plainly";
    orvix::bench::ReportGoal(path.c_str(), plain.first_median / plain.second_median, orvix::bench::Goal::kAtMost,
                             kGoal);
    // The physical anchor of a kernel over a whole texture: the memcpy of the texels it stores.
    constexpr double kMemcpyGoal = 4.0;
    const std::string memcpy_path = std::string("texture load 1024 x 1024, ") + name + " / memcpy of its texels";
    orvix::bench::ReportGoal(memcpy_path.c_str(), copy.first / copy.second, orvix::bench::Goal::kAtMost, kMemcpyGoal);
  }
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, ReportRatios); }
