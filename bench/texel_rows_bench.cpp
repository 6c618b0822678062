// The stand-in's texel conversion, a 1280x720 8-bit RGBA image read a row at a time into shader
// values and written back as 8-bit BGRA (what a paint or a copy between formats does to every
// texel), against the same conversion written plainly: each row's bytes divided into floats, then
// clamped, scaled, rounded and stored in the other order, over the same images. A memcpy of the
// output is printed beside them. One thread: no row threads on any side.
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
    plain_row.resize(kWidth);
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

  static uint8_t PlainUnorm8(float v) {
    const float clamped = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    return uint8_t(clamped * 255.0f + 0.5f);
  }

  // The same texels through floats and back, without the format's and swizzle's choices.
  void Plain() {
    const orvix::metal::TexelImage from = orvix::metal::TextureImage(source.get());
    const orvix::metal::TexelImage to = orvix::metal::TextureImage(dest.get());
    for (uint32_t y = 0; y < kHeight; ++y) {
      const auto* in = reinterpret_cast<const uint8_t*>(from.Texel(0, y));
      for (uint32_t x = 0; x < kWidth; ++x) {
        for (int c = 0; c < 4; ++c) plain_row[x][c] = float(in[4 * x + c]) / 255.0f;
      }
      auto* out = reinterpret_cast<uint8_t*>(to.Texel(0, y));
      for (uint32_t x = 0; x < kWidth; ++x) {
        const orvix::metal::Float4& t = plain_row[x];
        out[4 * x] = PlainUnorm8(t[2]);
        out[4 * x + 1] = PlainUnorm8(t[1]);
        out[4 * x + 2] = PlainUnorm8(t[0]);
        out[4 * x + 3] = PlainUnorm8(t[3]);
      }
    }
    benchmark::ClobberMemory();
  }

  // The destination's texels after a side, from a cleared destination.
  std::vector<uint8_t> Written(void (Setup::*side)()) {
    const orvix::metal::TexelImage to = orvix::metal::TextureImage(dest.get());
    for (uint32_t y = 0; y < kHeight; ++y) std::memset(to.Texel(0, y), 0, size_t(kWidth) * 4);
    (this->*side)();
    std::vector<uint8_t> bytes;
    for (uint32_t y = 0; y < kHeight; ++y) {
      const auto* texels = reinterpret_cast<const uint8_t*>(to.Texel(0, y));
      bytes.insert(bytes.end(), texels, texels + size_t(kWidth) * 4);
    }
    return bytes;
  }

  void Memcpy() {
    std::memcpy(copy_destination.data(), copy_source.data(), kOutputBytes);
    benchmark::ClobberMemory();
  }

  NS::AutoreleasePool* pool = NS::AutoreleasePool::alloc()->init();
  Ref<MTL::Device> device;
  Ref<MTL::Texture> source, dest;
  std::vector<orvix::metal::Float4> row, plain_row;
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

void BM_Plain(benchmark::State& state) {
  for (auto _ : state) setup().Plain();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kOutputBytes));
}
BENCHMARK(BM_Plain)->Unit(benchmark::kMillisecond);

void BM_Memcpy(benchmark::State& state) {
  for (auto _ : state) setup().Memcpy();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kOutputBytes));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

// The row forms make the format's choices once a row and take a texel's channels as one vector:
// held to a quarter of the plain loop, which goes channel by channel.
constexpr double kGoal = 0.25;

void ReportRatio() {
  const std::vector<uint8_t> converted = setup().Written(&Setup::Convert), plain = setup().Written(&Setup::Plain);
  uint64_t differing = 0;
  for (size_t i = 0; i < converted.size(); ++i) differing += converted[i] != plain[i];
  orvix::bench::RequireSameResult("texel_rows_bench", "bytes of the converted image", differing);
  // A conversion takes about 0.25 ms, the memcpy of its output about a quarter of that: each side
  // gets its own count of calls for rounds of milliseconds, and its first call of a round untimed,
  // so that neither finds its images where the other side left them.
  constexpr auto kWarmed = orvix::bench::Caches::kWarmed;
  const orvix::bench::PerCallMedians t =
      orvix::bench::AlternatedLongRounds([] { setup().Convert(); }, [] { setup().Plain(); }, 31, kWarmed);
  const orvix::bench::PerCallMedians copy =
      orvix::bench::AlternatedLongRounds([] { setup().Convert(); }, [] { setup().Memcpy(); }, 31, kWarmed);
  std::printf("\n");
  orvix::bench::PrintAgainstFloor("texel rows 1280x720, RGBA8 to BGRA8", t.first, uint64_t(kWidth) * kHeight,
                                  "texel", "the same conversion written plainly", t.second);
  orvix::bench::PrintAgainstFloor("texel rows 1280x720, RGBA8 to BGRA8", copy.first, uint64_t(kWidth) * kHeight,
                                  "texel", "memcpy of its output", copy.second);
  orvix::bench::ReportGoal("texel rows 1280x720, RGBA8 to BGRA8 / the same conversion written plainly",
                           t.first / t.second, orvix::bench::Goal::kAtMost, kGoal);
  // The physical anchor of a kernel over a whole image: the memcpy of its output's bytes.
  constexpr double kMemcpyGoal = 4.0;
  orvix::bench::ReportGoal("texel rows 1280x720, RGBA8 to BGRA8 / memcpy of its output", copy.first / copy.second,
                           orvix::bench::Goal::kAtMost, kMemcpyGoal);
  orvix::bench::PrintSpreads("conversion and plain conversion", t);
  orvix::bench::PrintSpreads("conversion and memcpy", copy);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, ReportRatio); }
