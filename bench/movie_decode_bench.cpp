// The codec stand-in's frame step: 300 frames of a 640 × 360 movie decoded and converted into
// their Y, Cr and Cb planes (what BinkDoFrame does; the planes' flush has nothing to write back on
// the host), against the same work written plainly: each frame's runs stepped through pixel by
// pixel into the frame, then the frame converted pixel by pixel into the same planes. The ratio to
// a memcpy of the planes is printed beside it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "orvix/video/movie_container.h"
#include "support/ratio.h"
#include "tools/movie_container/movie_writer.h"

namespace {

namespace video = orvix::video;

constexpr uint32_t kWidth = 640, kHeight = 360, kFrames = 300;
// The stand-in's run fills and wide conversion loops take at most half the plain per-pixel time.
constexpr double kRatioGoal = 0.5;

struct Planes {
  uint32_t pitch_y = 704, pitch_c = 384;  // rows padded as the console's linear textures are
  std::vector<uint8_t> y = std::vector<uint8_t>(size_t(704) * kHeight);
  std::vector<uint8_t> cr = std::vector<uint8_t>(size_t(384) * video::ChromaExtent(kHeight));
  std::vector<uint8_t> cb = std::vector<uint8_t>(size_t(384) * video::ChromaExtent(kHeight));
  video::FramePlanes targets() { return {{y.data(), pitch_y}, {cr.data(), pitch_c}, {cb.data(), pitch_c}, {}}; }
};

struct Shared {
  Shared()
      : bytes(tarn::tools::SyntheticMovie({kWidth, kHeight, kFrames, 30, 1})),
        movie(*video::MovieContainer::Parse(bytes, nullptr)) {}
  std::vector<uint8_t> bytes;
  video::MovieContainer movie;
  std::vector<uint8_t> rgba = std::vector<uint8_t>(size_t(kWidth) * kHeight * video::kBytesPerPixel);
  Planes planes;
  Planes copy;
  std::vector<uint8_t> plain_rgba = std::vector<uint8_t>(rgba.size());
  Planes plain;
};
Shared& Data() {
  static Shared shared;
  return shared;
}

void DecodeFrame(Shared& s, uint32_t i) {
  s.movie.DecodeFrame(i, s.rgba);
  video::RgbaToPlanes(s.rgba, kWidth, kHeight, s.planes.targets());
}

void DecodeAll() {
  Shared& s = Data();
  for (uint32_t i = 0; i < kFrames; ++i) DecodeFrame(s, i);
  benchmark::DoNotOptimize(s.planes.y.data());
}

uint8_t Clamp(int32_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// One frame's runs {length, red, green, blue, alpha}, checked as the container checks them.
bool PlainDecode(std::span<const uint8_t> runs, std::vector<uint8_t>& rgba) {
  size_t done = 0;
  const size_t pixels = rgba.size() / video::kBytesPerPixel;
  for (size_t i = 0; i < runs.size(); i += video::kRunBytes) {
    if (runs.size() - i < video::kRunBytes || runs[i] == 0 || runs[i] > pixels - done) return false;
    for (uint32_t k = 0; k < runs[i]; ++k, ++done) {
      for (uint32_t c = 0; c < video::kBytesPerPixel; ++c) rgba[done * video::kBytesPerPixel + c] = runs[i + 1 + c];
    }
  }
  return done == pixels;
}

// Full-range BT.601: Y per pixel, Cr and Cb from the mean colour of each 2 x 2 (an odd last row or
// column pairing with itself).
void PlainPlanes(const std::vector<uint8_t>& rgba, Planes& planes) {
  auto at = [&](uint32_t x, uint32_t y, uint32_t c) { return int32_t(rgba[(size_t(y) * kWidth + x) * 4 + c]); };
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      planes.y[size_t(y) * planes.pitch_y + x] = uint8_t((77 * at(x, y, 0) + 150 * at(x, y, 1) + 29 * at(x, y, 2) + 128) >> 8);
    }
  }
  for (uint32_t cy = 0; cy < video::ChromaExtent(kHeight); ++cy) {
    for (uint32_t cx = 0; cx < video::ChromaExtent(kWidth); ++cx) {
      const uint32_t x0 = 2 * cx, x1 = std::min(x0 + 1, kWidth - 1), y0 = 2 * cy, y1 = std::min(y0 + 1, kHeight - 1);
      int32_t mean[3];
      for (uint32_t c = 0; c < 3; ++c) mean[c] = (at(x0, y0, c) + at(x1, y0, c) + at(x0, y1, c) + at(x1, y1, c) + 2) >> 2;
      const size_t o = size_t(cy) * planes.pitch_c + cx;
      planes.cr[o] = Clamp(((128 * mean[0] - 107 * mean[1] - 21 * mean[2] + 128) >> 8) + 128);
      planes.cb[o] = Clamp(((-43 * mean[0] - 85 * mean[1] + 128 * mean[2] + 128) >> 8) + 128);
    }
  }
}

void PlainFrame(Shared& s, uint32_t i) {
  const uint32_t start = s.movie.FrameStart(i);
  if (!PlainDecode(std::span(s.bytes).subspan(start, s.movie.FrameEnd(i) - start), s.plain_rgba)) std::abort();
  PlainPlanes(s.plain_rgba, s.plain);
}

void PlainAll() {
  Shared& s = Data();
  for (uint32_t i = 0; i < kFrames; ++i) PlainFrame(s, i);
  benchmark::DoNotOptimize(s.plain.y.data());
}

// Bytes of the planes, padding included, that differ between the two sides, frame by frame.
uint64_t DifferingPlaneBytes() {
  Shared& s = Data();
  uint64_t differing = 0;
  auto count = [&](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    for (size_t k = 0; k < a.size(); ++k) differing += a[k] != b[k];
  };
  for (uint32_t i = 0; i < kFrames; ++i) {
    DecodeFrame(s, i);
    PlainFrame(s, i);
    count(s.planes.y, s.plain.y);
    count(s.planes.cr, s.plain.cr);
    count(s.planes.cb, s.plain.cb);
  }
  return differing;
}

void CopyAll() {
  Shared& s = Data();
  for (uint32_t i = 0; i < kFrames; ++i) {
    std::memcpy(s.copy.y.data(), s.planes.y.data(), s.planes.y.size());
    std::memcpy(s.copy.cr.data(), s.planes.cr.data(), s.planes.cr.size());
    std::memcpy(s.copy.cb.data(), s.planes.cb.data(), s.planes.cb.size());
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(s.copy.y.data());
}

void BM_DecodeThreeHundredFrames(benchmark::State& state) {
  Data();  // the movie is written before the clock runs
  for (auto _ : state) DecodeAll();
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_DecodeThreeHundredFrames)->Unit(benchmark::kMillisecond);

void BM_PlainDecodeThreeHundredFrames(benchmark::State& state) {
  Data();
  for (auto _ : state) PlainAll();
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_PlainDecodeThreeHundredFrames)->Unit(benchmark::kMillisecond);

void BM_CopyThreeHundredFramesOfPlanes(benchmark::State& state) {
  Data();
  for (auto _ : state) CopyAll();
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_CopyThreeHundredFramesOfPlanes)->Unit(benchmark::kMillisecond);

void ReportRatios() {
  orvix::bench::RequireSameResult("movie decode bench", "the planes of every frame against the plain decode's",
                                  DifferingPlaneBytes());
  const orvix::bench::AlternatedTiming copy = orvix::bench::TimeAlternated(DecodeAll, CopyAll, 9);
  std::printf("movie: 300 frames decoded into planes: %.2f ms, %.1f times a memcpy of the planes\n",
              copy.first_median * 1e3, copy.first_median / copy.second_median);
  const orvix::bench::AlternatedTiming t = orvix::bench::TimeAlternated(DecodeAll, PlainAll, 9);
  orvix::bench::ReportGoal("movie: 300 frames decoded into planes, against a plain decode into the same planes",
                           t.first_median / t.second_median, orvix::bench::Goal::kAtMost, kRatioGoal);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &ReportRatios); }
