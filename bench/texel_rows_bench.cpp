// The stand-in's texel conversion, a 1280x720 8-bit RGBA image read a row at a time into shader
// values and written back as 8-bit BGRA (what a paint or a copy between formats does to every
// texel), against a memcpy of the bytes it writes. One thread: no row threads on either side.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "Metal/Metal.hpp"
#include "orvix/metal/ref.h"
#include "orvix/metal/texels.h"
#include "support/ratio.h"

namespace {

using orvix::metal::Ref;

constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;
constexpr size_t kOutputBytes = size_t(kWidth) * kHeight * 4;

struct Setup {
  Setup() {
    device = Ref<MTL::Device>::Adopt(MTL::CreateSystemDefaultDevice());
    source = Texture(MTL::PixelFormatRGBA8Unorm);
    dest = Texture(MTL::PixelFormatBGRA8Unorm);
    const orvix::metal::TexelImage image = orvix::metal::TextureImage(source.get());
    std::mt19937 random(1280);
    for (uint32_t y = 0; y < image.height; ++y) {
      for (uint32_t x = 0; x < image.width; ++x) {
        const uint32_t texel = random();
        std::memcpy(image.Texel(x, y), &texel, 4);
      }
    }
    row.resize(kWidth);
    copy_source.assign(kOutputBytes, 1);
    copy_destination.assign(kOutputBytes, 0);
  }

  Ref<MTL::Texture> Texture(MTL::PixelFormat format) {
    MTL::TextureDescriptor* d = MTL::TextureDescriptor::texture2DDescriptor(format, kWidth, kHeight, false);
    return Ref<MTL::Texture>::Adopt(device->newTexture(d));
  }

  void Convert() {
    const orvix::metal::TexelImage from = orvix::metal::TextureImage(source.get());
    const orvix::metal::TexelImage to = orvix::metal::TextureImage(dest.get());
    for (uint32_t y = 0; y < kHeight; ++y) {
      orvix::metal::ReadTexelRow(from, 0, y, row);
      orvix::metal::WriteTexelRow(to, 0, y, row);
    }
    benchmark::ClobberMemory();
  }

  void Memcpy() {
    std::memcpy(copy_destination.data(), copy_source.data(), kOutputBytes);
    benchmark::ClobberMemory();
  }

  NS::AutoreleasePool* pool = NS::AutoreleasePool::alloc()->init();
  Ref<MTL::Device> device;
  Ref<MTL::Texture> source, dest;
  std::vector<orvix::metal::Float4> row;
  std::vector<uint8_t> copy_source, copy_destination;
};

Setup& setup() {
  static Setup* s = new Setup();
  return *s;
}

void BM_TexelRows(benchmark::State& state) {
  for (auto _ : state) setup().Convert();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kOutputBytes));
}
BENCHMARK(BM_TexelRows)->Unit(benchmark::kMillisecond);

void BM_Memcpy(benchmark::State& state) {
  for (auto _ : state) setup().Memcpy();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kOutputBytes));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

// Each texel decoded and encoded once: held to four copies of its output, as every kernel is.
constexpr double kGoal = 4;

void ReportRatio() {
  const auto t = orvix::bench::TimeAlternated([] { setup().Convert(); }, [] { setup().Memcpy(); }, 15);
  std::printf("\n");
  orvix::bench::PrintAgainstFloor("texel rows 1280x720, RGBA8 to BGRA8", t.first_median, uint64_t(kWidth) * kHeight,
                                  "texel", "memcpy of its output", t.second_median);
  orvix::bench::ReportGoal("texel rows 1280x720, RGBA8 to BGRA8 / memcpy of its output",
                           t.first_median / t.second_median, orvix::bench::Goal::kAtMost, kGoal);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, ReportRatio); }
