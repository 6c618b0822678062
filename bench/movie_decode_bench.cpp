// The codec stand-in's frame step: 300 frames of a 640 × 360 movie decoded and converted into
// their Y, Cr and Cb planes (what BinkDoFrame does; the planes' flush has nothing to write back on
// the host), against copying the same planes with memcpy.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "orvix/video/movie_container.h"
#include "support/ratio.h"
#include "tools/movie_container/movie_writer.h"

namespace {

namespace video = orvix::video;

constexpr uint32_t kWidth = 640, kHeight = 360, kFrames = 300;
// Decoding runs of RGBA and converting them may cost this many times copying the planes.
constexpr double kRatioGoal = 60.0;

struct Planes {
  uint32_t pitch_y = 704, pitch_c = 384;  // rows padded as the console's linear textures are
  std::vector<uint8_t> y = std::vector<uint8_t>(size_t(704) * kHeight);
  std::vector<uint8_t> cr = std::vector<uint8_t>(size_t(384) * video::ChromaExtent(kHeight));
  std::vector<uint8_t> cb = std::vector<uint8_t>(size_t(384) * video::ChromaExtent(kHeight));
  video::FramePlanes targets() { return {{y.data(), pitch_y}, {cr.data(), pitch_c}, {cb.data(), pitch_c}, {}}; }
};

struct Shared {
  Shared() : movie(*video::MovieContainer::Parse(tarn::tools::SyntheticMovie({kWidth, kHeight, kFrames, 30, 1}), nullptr)) {}
  video::MovieContainer movie;
  std::vector<uint8_t> rgba = std::vector<uint8_t>(size_t(kWidth) * kHeight * video::kBytesPerPixel);
  Planes planes;
  Planes copy;
};
Shared& Data() {
  static Shared shared;
  return shared;
}

void DecodeAll() {
  Shared& s = Data();
  for (uint32_t i = 0; i < kFrames; ++i) {
    s.movie.DecodeFrame(i, s.rgba);
    video::RgbaToPlanes(s.rgba, kWidth, kHeight, s.planes.targets());
  }
  benchmark::DoNotOptimize(s.planes.y.data());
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

void BM_CopyThreeHundredFramesOfPlanes(benchmark::State& state) {
  Data();
  for (auto _ : state) CopyAll();
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_CopyThreeHundredFramesOfPlanes)->Unit(benchmark::kMillisecond);

void ReportRatios() {
  const orvix::bench::AlternatedTiming t = orvix::bench::TimeAlternated(DecodeAll, CopyAll, 9);
  orvix::bench::ReportGoal("movie: 300 frames decoded into planes, against memcpy of the planes",
                           t.first_median / t.second_median, orvix::bench::Goal::kAtMost, kRatioGoal);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &ReportRatios); }
