// Loading a stored mesh of 65,535 vertices (the most a mesh holds) from the object directory's
// load stream, against memcpy of its vertex bytes: the 64-byte layout (sixteen words turned
// big-endian per vertex) and the 32-byte one (sixteen halves and four words), each with the buffer
// made, filled and given back; and the vertex readers alone, into one guest buffer already
// touched, which shows what of the load is the first touch of a new buffer's pages. Both sides
// timed in one run, so that the ratios hold on whatever machine runs them.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/object_directory.h"
#include "game/render/device_lock.h"
#include "game/render/resources/mesh_resource_load.h"
#include "game/render/resources/stream_vertex_readers.h"
#include "game/scene/meshgroups/mesh_resource_lifetime.h"
#include "support/ratio.h"
#include "tests/support/data_archive_environment.h"
#include "tests/support/directory_block.h"
#include "tools/mesh_stream/mesh_resource_writer.h"

namespace tarn::render {
namespace {

constexpr uint32_t kVertices = 65535;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "mesh load bench: %s\n", what);
  std::abort();
}

struct StoredMesh {
  uint32_t block = 0, size = 0;
  uint32_t vertices_at = 0;  // the stream's first vertex
  uint32_t flags = 0;
  std::vector<uint8_t> vertex_bytes;  // the stream's vertex bytes, what memcpy copies
  std::vector<uint8_t> copy;
};

struct Setup {
  test::DataArchiveEnvironment env;
  StoredMesh wide, narrow;
  uint32_t target = 0;  // a guest buffer for the readers alone

  Setup() {
    DeviceLockStaticInit();
    target = core::NewLockedZeroed(64 * kVertices);
    if (target == 0) Fail("no room in the game heap for the readers' buffer");
    Store(0, wide);
    Store(tools::MeshBlockFlags::kQuantised, narrow);
  }
  void Store(uint32_t flags, StoredMesh& m) {
    tools::MeshResourceDesc d;
    d.flags = flags;
    const size_t fields = tools::MeshVertexFieldWidths(flags).size();
    d.vertices.assign(kVertices, std::vector<uint32_t>(fields));
    for (uint32_t v = 0; v < kVertices; ++v) {
      for (size_t f = 0; f < fields; ++f) d.vertices[v][f] = v * 31 + uint32_t(f);
    }
    // One triangle over the three indices: the vertices are the load's work.
    d.sub_meshes = {{.vertex_count = uint16_t(kVertices), .primitive_count = 1}};
    d.indices = {0, 1, 2};
    const tools::MaterialStream s = tools::WriteMeshResource(d);
    core::IdRegistry& dir = core::GuestRef<core::IdRegistry>(*core::g_object_directory);
    m.block = test::DirectoryBlockPut(dir, s.words, s.bytes);
    if (m.block == 0) Fail("no room in the game heap for the block");
    m.size = uint32_t(s.bytes.size());
    m.flags = flags;
    // The vertices end where the three indices, the box and the mesh byte begin.
    m.vertices_at = m.block + m.size - (2 * 3 + 4 * 6 + 1) - tools::MeshVertexSize(flags) * kVertices;
    m.vertex_bytes.assign(size_t(tools::MeshVertexSize(flags)) * kVertices, 1);
    m.copy.resize(m.vertex_bytes.size());
  }
  void Load(const StoredMesh& m) {
    test::DirectoryBlockOpen(core::GuestRef<core::IdRegistry>(*core::g_object_directory), m.block, m.block, m.size);
    const uint32_t mesh = MeshResourceReadStream(0);
    if (mesh == 0) Fail("the mesh did not load");
    scene::MeshResourceDestroy(mesh);
    core::HeapFreeLocked(mesh);
  }
  // The layout's readers over the stored vertices, as the loader calls them.
  void ReadOnly(const StoredMesh& m) {
    const uint32_t stride = tools::MeshVertexSize(m.flags);
    test::DirectoryBlockOpen(core::GuestRef<core::IdRegistry>(*core::g_object_directory), m.block, m.vertices_at,
                             stride * kVertices);
    core::LoadStream stream = core::LoadStream::Open();
    for (uint32_t v = 0; v < kVertices; ++v) {
      const uint32_t vertex = target + v * stride;
      if (stride == 64) {
        StreamReadWords64(stream, vertex);
      } else {
        StreamReadShorts24B(stream, vertex);
        core::GuestRef<orvix::be<uint32_t>>(vertex + 24) = stream.U32();
        core::GuestRef<orvix::be<uint32_t>>(vertex + 28) = stream.U32();
      }
    }
    if (!stream.ok() || stream.bytes_left() != 0) Fail("the readers did not take the vertices whole");
  }
  static void Memcpy(StoredMesh& m) {
    std::memcpy(m.copy.data(), m.vertex_bytes.data(), m.copy.size());
    benchmark::ClobberMemory();
  }
};

Setup& Shared() {
  static Setup* setup = new Setup();
  return *setup;
}

void BM_LoadMesh(benchmark::State& state, bool narrow) {
  Setup& s = Shared();
  for (auto _ : state) s.Load(narrow ? s.narrow : s.wide);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t((narrow ? s.narrow : s.wide).vertex_bytes.size()));
}
BENCHMARK_CAPTURE(BM_LoadMesh, words64, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadMesh, shorts24_and_words, true)->Unit(benchmark::kMillisecond);

void BM_MemcpyVertices(benchmark::State& state, bool narrow) {
  Setup& s = Shared();
  for (auto _ : state) Setup::Memcpy(narrow ? s.narrow : s.wide);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t((narrow ? s.narrow : s.wide).vertex_bytes.size()));
}
BENCHMARK_CAPTURE(BM_MemcpyVertices, words64, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MemcpyVertices, shorts24_and_words, true)->Unit(benchmark::kMillisecond);

void ReportRatio() {
  Setup& s = Shared();
  for (const bool narrow : {false, true}) {
    StoredMesh& m = narrow ? s.narrow : s.wide;
    // Each side against its own alternated copies, in rounds of milliseconds, each side's first
    // call of a round untimed: after the other side has run, it finds the vertex bytes cold.
    const auto copy_call = [&] { Setup::Memcpy(m); };
    const orvix::bench::PerCallMedians loads = orvix::bench::AlternatedLongRounds(
        [&] { s.Load(m); }, copy_call, 31, orvix::bench::Caches::kWarmed);
    const orvix::bench::PerCallMedians reads = orvix::bench::AlternatedLongRounds(
        [&] { s.ReadOnly(m); }, copy_call, 31, orvix::bench::Caches::kWarmed);
    const double load = loads.first, copy = loads.second, read = reads.first, read_copy = reads.second;
    std::printf("%s: loading %u vertices (%zu bytes): %.0f us; the readers alone: %.0f us; memcpy of their bytes: "
                "%.0f us; load over memcpy %.1f, readers over memcpy %.1f\n",
                narrow ? "32-byte layout" : "64-byte layout", kVertices, m.vertex_bytes.size(), load * 1e6,
                read * 1e6, copy * 1e6, load / copy, read / read_copy);
    const char* layout = narrow ? "32-byte" : "64-byte";
    const std::string of_bytes = std::string(" layout / memcpy of their bytes");
    const std::string load_path = std::string("mesh load of 65,535 vertices, ") + layout + of_bytes;
    const std::string read_path = std::string("mesh readers of 65,535 vertices, ") + layout + of_bytes;
    // regression bound: no goal was set
    orvix::bench::ReportBound(load_path.c_str(), load / copy, orvix::bench::Goal::kAtMost, narrow ? 68.0 : 59.0);
    orvix::bench::ReportBound(read_path.c_str(), read / read_copy, orvix::bench::Goal::kAtMost, narrow ? 21.0 : 8.0);
    orvix::bench::PrintSpreads("load and memcpy", loads);
    orvix::bench::PrintSpreads("readers and memcpy", reads);
  }
}

}  // namespace
}  // namespace tarn::render

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &tarn::render::ReportRatio); }
