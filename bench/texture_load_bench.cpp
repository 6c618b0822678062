// GPU texture loading on this machine's graphics stand-in, against memcpy of the bytes the texture
// holds, in one run: a tiled 8_8_8_8 texture (untiled and swapped by the 32-bit copy kernel) and a
// tiled DXT1 texture decompressed to RGBA8, each 1024 x 1024, from the load call to the completed
// copy into the texture.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Metal/Metal.hpp"
#include "orvix/graphics/flags.h"
#include "orvix/graphics/metal/metal_command_processor.h"
#include "orvix/graphics/metal/metal_graphics_system.h"
#include "orvix/graphics/metal/metal_texture_cache.h"
#include "orvix/memory/memory.h"
#include "orvix/metal/ref.h"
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

void BM_Memcpy(benchmark::State& state) {
  for (auto _ : state) Memcpy();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kHostBytes));
}

BENCHMARK_CAPTURE(BM_Load, tiled_8_8_8_8, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Load, tiled_dxt1_decompressed, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

void ReportRatios() {
  const double copy = orvix::bench::SecondsPerCall(Memcpy, 20, 3);
  std::printf("\n%-28s %12s %12s %10s\n", "load (1024 x 1024)", "ms", "memcpy ms", "ratio");
  for (bool dxt1 : {false, true}) {
    TextureCache::Texture* texture = dxt1 ? setup().dxt1 : setup().rgba8;
    const double load = orvix::bench::SecondsPerCall([texture] { setup().Load(texture); }, 3, 3);
    const char* name = dxt1 ? "tiled DXT1 decompressed" : "tiled 8_8_8_8";
    std::printf("%-28s %12.3f %12.3f %9.1fx\n", name, load * 1e3, copy * 1e3, load / copy);
    // A load converts the texture's bytes once: held to four copies of them.
    constexpr double kGoal = 4;
    const std::string path = std::string("texture load 1024 x 1024, ") + name + " / memcpy of its texels";
    orvix::bench::ReportGoal(path.c_str(), load / copy, orvix::bench::Goal::kAtMost, kGoal);
  }
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, ReportRatios); }
