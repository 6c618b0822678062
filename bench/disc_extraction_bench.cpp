// Extracting a large disc image into a game folder, against copying the same bytes as one file: the
// extraction's own cost over the copy is its bounded reads, its chunking and its folder walk.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "launcher/disc_media.h"
#include "support/ratio.h"
#include "tools/disc_image/disc_image_writer.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kFileSize = 32u << 20;
constexpr int kFiles = 8;

// Removed again when the run ends.
struct ScratchFolder {
  fs::path path = fs::temp_directory_path() / ("tarn-disc-bench-" + std::to_string(getpid()));
  ScratchFolder() { fs::create_directories(path); }
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
} scratch;

const fs::path& Scratch() { return scratch.path; }

// 256 MiB in eight files over nested folders, written once per run.
const fs::path& LargeImage() {
  static const fs::path image = [] {
    const fs::path content = Scratch() / "content.bin";
    std::vector<char> bytes(kFileSize);
    uint32_t state = 1;
    for (char& byte : bytes) byte = static_cast<char>((state = state * 1664525u + 1013904223u) >> 24);
    std::ofstream(content, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    disc_image::Writer writer;
    for (int i = 0; i < kFiles; ++i) writer.AddHostFile("data/set" + std::to_string(i % 3) + "/file" + std::to_string(i), content);
    const fs::path path = Scratch() / "large.iso";
    writer.Write(path);
    fs::remove(content);
    return path;
  }();
  return image;
}

void BM_ExtractImage(benchmark::State& state) {
  const DiscMedia::ISO iso(LargeImage());
  const fs::path root = Scratch() / "extracted";
  for (auto _ : state) {
    iso.extract(root, {});
    state.PauseTiming();
    fs::remove_all(root);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kFileSize} * kFiles);
}
BENCHMARK(BM_ExtractImage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CopySameBytes(benchmark::State& state) {
  const fs::path copy = Scratch() / "copy.bin";
  for (auto _ : state) {
    fs::copy_file(LargeImage(), copy, fs::copy_options::overwrite_existing);
    state.PauseTiming();
    fs::remove(copy);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(LargeImage())));
}
BENCHMARK(BM_CopySameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

// The best of three rounds each, the removal of what a round wrote left out of its time.
void Report() {
  const DiscMedia::ISO iso(LargeImage());
  const fs::path root = Scratch() / "extracted";
  const fs::path copy = Scratch() / "copy.bin";
  auto best_of = [](auto&& work, auto&& clean) {
    double best = 1e30;
    for (int round = 0; round < 3; ++round) {
      const auto start = std::chrono::steady_clock::now();
      work();
      best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      clean();
    }
    return best;
  };
  const double extract = best_of([&] { iso.extract(root, {}); }, [&] { fs::remove_all(root); });
  const double plain = best_of([&] { fs::copy_file(LargeImage(), copy, fs::copy_options::overwrite_existing); },
                               [&] { fs::remove(copy); });
  // regression bound: no goal was set
  orvix::bench::ReportBound("disc image extraction, 256 MiB / copying the image as one file", extract / plain,
                            orvix::bench::Goal::kAtMost, 1.5);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &Report); }
