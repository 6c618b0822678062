// Laying out a 1,000-character text mesh (words wrapped in a box, one quad a character) into its
// cached buffer pair, against memcpy of the vertex bytes it writes. Both sides timed in one run, so
// that the ratio holds on whatever machine runs it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/device_lock.h"
#include "game/render/mesh_set.h"
#include "game/render/text_mesh.h"
#include "game/render/text_mesh_state.h"
#include "game/scene/meshgroups/mesh_resource.h"
#include "game/types/buffer_slots.h"
#include "support/ratio.h"
#include "tests/support/data_archive_environment.h"
#include "tests/support/grid_font.h"

namespace tarn::render {
namespace {

constexpr uint32_t kCharacters = 1000;
constexpr float kBoxWidth = 400.0f;
constexpr float kBoxHeight = 4000.0f;
constexpr uint16_t kTextureTexels = 128;
constexpr uint32_t kGridCells = 16;

using core::GuestRef;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "text mesh bench: %s\n", what);
  std::abort();
}

struct Setup {
  test::DataArchiveEnvironment env;
  uint32_t state = 0, text = 0, set = 0, mesh = 0;
  std::vector<uint8_t> vertex_bytes, copy;

  Setup() {
    DeviceLockStaticInit();
    state = TextMeshStateCreate();
    // A font of 8 x 8 cells over a 128 x 128 texture, held by the state alone.
    const uint32_t font = test::GridFontCreate(kTextureTexels, kGridCells);
    if (state == 0 || font == 0) Fail("no room in the game heap");
    GuestRef<TextMeshState>(state).font = font;
    const std::string words = "the quick brown fox jumps over a lazy dog ";
    std::string t;
    while (t.size() < kCharacters) t += words;
    t.resize(kCharacters);
    text = core::NewLockedZeroed(kCharacters + 1);
    if (text == 0) Fail("no room for the text");
    for (uint32_t i = 0; i < kCharacters; ++i) GuestRef<uint8_t>(text + i) = uint8_t(t[i]);
    set = TextMeshBuild(state, text, kBoxWidth, kBoxHeight);
    if (set == 0) Fail("the text mesh was not built");
    mesh = GuestRef<MeshPart>(MeshPartAddress(set, 0)).resource;
    const uint32_t vertices = GuestRef<scene::MeshResource>(mesh).sub_meshes[0].vertex_count;
    if (vertices < 4 * (kCharacters - kCharacters / 5)) Fail("the text was not laid out");
    vertex_bytes.assign(size_t(vertices) * sizeof(TextVertex), 1);
    copy.resize(vertex_bytes.size());
  }
  // One build into the mesh; the slot is given back as the frame code does between builds.
  void Fill() {
    TextMeshFill(state, mesh, text, kBoxWidth, kBoxHeight);
    const core::ShortArray& slots = GuestRef<TextMeshState>(state).slots;
    for (uint32_t i = 0; i < slots.count; ++i) {
      types::BufferSlot& s = GuestRef<types::BufferSlot>(slots.data + i * uint32_t(sizeof(types::BufferSlot)));
      s.claim = uint16_t(s.claim & ~types::kSlotClaimed);
    }
  }
  void Memcpy() {
    std::memcpy(copy.data(), vertex_bytes.data(), copy.size());
    benchmark::ClobberMemory();
  }
};

Setup& Shared() {
  static Setup* setup = new Setup();
  return *setup;
}

void BM_TextMeshFill(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.Fill();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.vertex_bytes.size()));
}
BENCHMARK(BM_TextMeshFill)->Unit(benchmark::kMicrosecond);

void BM_MemcpyVertices(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.Memcpy();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.vertex_bytes.size()));
}
BENCHMARK(BM_MemcpyVertices)->Unit(benchmark::kMicrosecond);

void ReportRatio() {
  Setup& s = Shared();
  // The copy lasts some 6 us: each side gets its own count of calls for rounds of milliseconds.
  const auto fill_times = orvix::bench::AlternatedLongRounds([&] { s.Fill(); }, [&] { s.Memcpy(); }, 31,
                                                             orvix::bench::Caches::kWarmed);
  const double fill = fill_times.first, copy = fill_times.second;
  std::printf("text mesh of %u characters (%zu vertex bytes): %.1f us; memcpy of its vertex bytes: %.1f us; "
              "build over memcpy %.1f\n",
              kCharacters, s.vertex_bytes.size(), fill * 1e6, copy * 1e6, fill / copy);
  // regression bound: no goal was set
  orvix::bench::ReportBound("text mesh of 1,000 characters, time over a memcpy of its vertex bytes", fill / copy,
                            orvix::bench::Goal::kAtMost, 19.0);
  orvix::bench::PrintSpreads("build and memcpy", fill_times);
}

}  // namespace
}  // namespace tarn::render

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &tarn::render::ReportRatio); }
