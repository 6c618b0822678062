// Reading a cooked triangle mesh of 65,535 vertices and 130,050 triangles (16-bit indices, a face
// remap and the parts) through the game's read-stream object, in each byte order, against memcpy
// of the stream: the reader's cost is its block reads, the byte swaps and widening, and the
// checks of every index and position. Both sides timed in one run, so that the ratio holds on
// whatever machine runs it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/physics/mesh_read_stream.h"
#include "kit_mesh_streams.h"
#include "support/ratio.h"
#include "tools/physics_meshes/cooked_mesh_writer.h"

namespace tarn::physics {
namespace {

constexpr uint32_t kSide = 255;  // vertices along a side of the grid: 65,025

struct Setup {
  std::vector<uint8_t> little, big;
  std::vector<uint8_t> copy;

  Setup() {
    tools::CookedTriangleMesh m;
    m.flags = tools::CookedMeshFlag::kWordIndices | tools::CookedMeshFlag::kFaceRemap;
    for (uint32_t y = 0; y < kSide; ++y) {
      for (uint32_t x = 0; x < kSide; ++x) m.positions.insert(m.positions.end(), {float(x), float(y), 0.0f});
    }
    for (uint32_t y = 0; y + 1 < kSide; ++y) {
      for (uint32_t x = 0; x + 1 < kSide; ++x) {
        const uint32_t v = y * kSide + x;
        m.indices.insert(m.indices.end(), {v, v + 1, v + kSide, v + 1, v + kSide + 1, v + kSide});
      }
    }
    m.remap_max = uint32_t(m.indices.size() / 3);
    m.convex_parts = 1;
    little = tools::WriteCookedTriangleMesh(m);
    m.little = false;
    big = tools::WriteCookedTriangleMesh(m);
    copy.resize(little.size());
    if (!Read(little) || !Read(big)) {
      std::fprintf(stderr, "cooked mesh bench: the stream does not parse\n");
      std::abort();
    }
  }
  static bool Read(const std::vector<uint8_t>& bytes) {
    MeshReadStream stream(bytes);
    const auto mesh = orvix::physics::ParseCookedMesh(stream, false);
    benchmark::DoNotOptimize(mesh);
    return mesh.has_value();
  }
  void Copy() {
    std::memcpy(copy.data(), little.data(), little.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
};

Setup& S() { return orvix::bench::SharedSetup<Setup>(); }

void BM_ReadLittleEndian(benchmark::State& state) {
  for (auto _ : state) Setup::Read(S().little);
}
BENCHMARK(BM_ReadLittleEndian);

void BM_ReadBigEndian(benchmark::State& state) {
  for (auto _ : state) Setup::Read(S().big);
}
BENCHMARK(BM_ReadBigEndian);

void BM_MemcpyOfTheStream(benchmark::State& state) {
  for (auto _ : state) S().Copy();
}
BENCHMARK(BM_MemcpyOfTheStream);

void ReportRatio() {
  Setup& s = S();
  for (const bool little : {true, false}) {
    const std::vector<uint8_t>& bytes = little ? s.little : s.big;
    const auto t = orvix::bench::TimeAlternated([&] { Setup::Read(bytes); }, [&] { s.Copy(); }, 41);
    orvix::bench::PrintAgainstFloor(little ? "read, little-endian" : "read, big-endian", t.first_median,
                                    bytes.size() / 1024, "KiB", "memcpy", t.second_median);
    orvix::bench::ReportGoal(
        little ? "cooked mesh stream read (little-endian) vs memcpy" : "cooked mesh stream read (big-endian) vs memcpy",
        t.second_median / t.first_median, orvix::bench::Goal::kAtLeast, 0.25);
  }
}

}  // namespace
}  // namespace tarn::physics

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &tarn::physics::ReportRatio); }
