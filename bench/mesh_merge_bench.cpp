// The merge's vertex processor over one member of 65,535 vertices (the most a merged mesh holds)
// against memcpy of the same vertex bytes between the same guest buffers: the 64-byte float layout
// and the 32-byte quantised one (positions decoded into the scratch, packed directions through the
// normal matrix). Both sides timed in one run, so that the ratios hold on whatever machine runs them.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/math/matrix_point.h"
#include "game/render/device_lock.h"
#include "game/render/gpu_buffer.h"
#include "game/scene/meshgroups/mesh_geometry.h"
#include "game/scene/meshgroups/mesh_group.h"
#include "game/scene/meshgroups/mesh_resource.h"
#include "game/scene/meshgroups/mesh_resource_build.h"
#include "game/scene/meshgroups/mesh_vertices_process.h"
#include "orvix/console/graphics.h"
#include "support/ratio.h"
#include "tests/support/data_archive_environment.h"

namespace tarn::scene {
namespace {

using core::GuestRef;

constexpr uint32_t kVertices = 65535;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "mesh merge bench: %s\n", what);
  std::abort();
}

uint32_t BufferOf(uint32_t record) { return GuestRef<render::GpuBufferRecord>(record).resource; }

// One member: its source mesh, the merged mesh it is written into (its buffer locked throughout),
// its item with a turned, stretched transform, and the slots of its one sub-mesh.
struct Member {
  uint32_t source = 0, merged = 0, item = 0, index_byte = 0;
  uint32_t source_bytes = 0, target = 0, stride = 0;
  uint32_t scratch = 0;
  std::vector<uint16_t> slots = std::vector<uint16_t>(1);

  void Make(uint32_t flags, uint8_t format, uint8_t stride_bytes) {
    stride = stride_bytes;
    source = AllocZeroedBlock(1);
    if (source == 0) Fail("no room for the source mesh");
    MeshResource& r = GuestRef<MeshResource>(source);
    r.flags = flags;
    r.vertex_format = format;
    r.vertex_stride = stride_bytes;
    r.low_x = -8.0f, r.low_y = -8.0f, r.low_z = -8.0f;
    r.high_x = 8.0f, r.high_y = 8.0f, r.high_z = 8.0f;
    GuestRef<SubMesh>(SubMeshAddress(source, 0)).vertex_count = uint16_t(kVertices);
    MeshVertexBufferAssign(source, MeshVertexBufferCreate(kVertices * stride), uint16_t(kVertices));
    source_bytes = orvix::console::GpuVertexBufferLock(BufferOf(r.vertex_buffer), 0, 0, 0);
    if (source_bytes == 0) Fail("no source vertex buffer");
    for (uint32_t i = 0; i < kVertices * stride / 4; ++i) {
      GuestRef<orvix::be<uint32_t>>(source_bytes + 4 * i) = (i * 2654435761u) & 0x3F7F7F7Fu;
    }
    orvix::console::GpuVertexBufferUnlock(BufferOf(r.vertex_buffer));

    merged = MeshResourceClone(source);
    const uint32_t record = MeshVertexBufferCreate(kVertices * stride);
    MeshVertexBufferAssign(merged, record, uint16_t(kVertices));
    target = orvix::console::GpuVertexBufferLock(BufferOf(record), 0, 0, 0);
    if (merged == 0 || target == 0) Fail("no merged mesh");
    scratch = core::NewLockedZeroed(kMeshMergeScratchBytes);
    item = core::NewLockedZeroed(sizeof(MeshBuildItem));
    index_byte = core::NewLockedZeroed(4);
    if (scratch == 0 || item == 0 || index_byte == 0) Fail("no room for the item");
    MeshBuildItem& it = GuestRef<MeshBuildItem>(item);
    it.resource = source;
    it.index_bytes = index_byte;
    const float rows[4][4] = {{0, 2, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {5, 6, 7, 1}};
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) it.transform.m[i][j] = rows[i][j];
  }
  void Process() {
    VertexJob job{merged, item, {1.0f, 2.0f, 3.0f}, slots};
    const bool quantised = (GuestRef<MeshResource>(merged).flags & MeshResourceFlags::kQuantised) != 0;
    VertexCursor cursor{quantised ? scratch : 0u, target, 0, 0, 0};
    MeshVerticesProcess(job, cursor, 0, 1);
    if (cursor.written != kVertices) Fail("the processor did not write every vertex");
  }
  void Memcpy() {
    std::memcpy(&GuestRef<uint8_t>(target), &GuestRef<uint8_t>(source_bytes), size_t(kVertices) * stride);
    benchmark::ClobberMemory();
  }
};

struct Setup {
  test::DataArchiveEnvironment env;
  Member wide, narrow;
  Setup() {
    render::DeviceLockStaticInit();
    // The image's tolerance of the scale test, which no image provides here.
    orvix::memory::Memory& memory = *orvix::memory::Memory::active();
    if (!memory.Commit(math::kRowScaleToleranceAddress & ~0xFFFu, 0x1000)) Fail("no page for the scale tolerance");
    for (auto& t : GuestRef<math::RowScaleTolerance>(math::kRowScaleToleranceAddress).row) t = 0.001f;
    wide.Make(0, VertexFormat::kFloat, kFloatVertexStride);
    narrow.Make(MeshResourceFlags::kQuantised, VertexFormat::kQuantised, kQuantisedVertexStride);
  }
};

Setup& Shared() {
  static Setup* setup = new Setup();
  return *setup;
}

void BM_MeshVerticesProcess(benchmark::State& state, bool narrow) {
  Member& m = narrow ? Shared().narrow : Shared().wide;
  for (auto _ : state) m.Process();
  state.SetBytesProcessed(int64_t(state.iterations()) * kVertices * m.stride);
}
BENCHMARK_CAPTURE(BM_MeshVerticesProcess, float64, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MeshVerticesProcess, quantised32, true)->Unit(benchmark::kMillisecond);

void BM_MemcpyVertices(benchmark::State& state, bool narrow) {
  Member& m = narrow ? Shared().narrow : Shared().wide;
  for (auto _ : state) m.Memcpy();
  state.SetBytesProcessed(int64_t(state.iterations()) * kVertices * m.stride);
}
BENCHMARK_CAPTURE(BM_MemcpyVertices, float64, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MemcpyVertices, quantised32, true)->Unit(benchmark::kMillisecond);

void ReportRatio() {
  for (const bool narrow : {false, true}) {
    Member& m = narrow ? Shared().narrow : Shared().wide;
    // Rounds of a few milliseconds: a round's first call, after the other side has run, finds the caches cold.
    const orvix::bench::PerCallMedians timed = orvix::bench::AlternatedSecondsPerCall(
        [&] { m.Process(); }, 3, [&] { m.Memcpy(); }, 90);
    const double process = timed.first, copy = timed.second;
    std::printf("%s: MeshVerticesProcess over %u vertices: %.0f us; memcpy of their %u bytes: %.0f us; ratio %.1f\n",
                narrow ? "32-byte quantised layout" : "64-byte float layout", kVertices, process * 1e6,
                kVertices * m.stride, copy * 1e6, process / copy);
    // regression bound: no goal was set
    orvix::bench::ReportBound(narrow ? "MeshVerticesProcess, 32-byte quantised layout / memcpy of its bytes"
                                     : "MeshVerticesProcess, 64-byte float layout / memcpy of its bytes",
                              process / copy, orvix::bench::Goal::kAtMost, narrow ? 67.0 : 9.5);
  }
}

}  // namespace
}  // namespace tarn::scene

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &tarn::scene::ReportRatio); }
