// The surface marks' frame update with 2,000 live marks (a third of them quads, the rest
// triangles, every other one carried by its owner's matrix), against a memcpy of as many vertex
// bytes from ordinary memory into the buffers the update writes, the floor of writing them once (not
// a copy out of the locked GPU buffer, whose reads are not what the update pays). The copy writes
// the bytes the update writes, where it writes them: each frame the next of the manager's three
// buffers, in the update's order, so that both sides find their destination in the same cache state
// and leave the same bytes. Both sides are timed in one run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/shape_manager.h"
#include "game/math/types.h"
#include "game/render/device_lock.h"
#include "game/render/marks/mark_frame_update.h"
#include "game/render/marks/mark_vertex.h"
#include "game/render/render_object.h"
#include "game/scene/record_vector.h"
#include "game/scene/short_array_ensure.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"

namespace {

using namespace tarn;
using core::GuestRef;

constexpr uint32_t kMarks = 2000;
constexpr uint32_t kOwners = 20;
constexpr uint32_t kQuadEvery = 3;  // 667 quads and 1,333 triangles: 7,998 vertices

struct Setup {
  test::GuestProgram program{"marks bench"};
  uint32_t manager = 0;
  std::vector<uint8_t> source;  // the written vertices, in ordinary memory
  // The buffers the update writes, by the manager's buffer index; the copy takes them in turn.
  uint8_t* destinations[core::kShapeGpuBufferCount] = {};
  uint32_t next_copy = 0;

  Setup() {
    render::DeviceLockStaticInit();
    manager = core::NewLockedZeroed(sizeof(core::ShapeManager));
    if (manager == 0) program.Fail("no heap for the manager");
    core::ShapeManagerInit(manager);
    *core::g_shape_manager_instance = manager;
    const uint32_t cls = scene::RecordVectorPush60(manager + uint32_t(offsetof(core::ShapeManager, entries)));
    const uint32_t batch = scene::ShortArrayPush64(manager + uint32_t(offsetof(core::ShapeManager, groups)));
    if (cls == 0 || batch == 0) program.Fail("no heap for the class");
    GuestRef<core::ShapeDrawEntry>(cls).p[core::MarkClassParameter::kInitialLife] = 100.0f;
    GuestRef<core::ShapeDrawEntry>(cls).p[core::MarkClassParameter::kFadeStart] = 200.0f;  // every mark fades
    GuestRef<core::ShapeDrawEntry>(cls).fade_scale = 1.0f / 200.0f;
    GuestRef<core::ShapeDrawGroup>(batch).head = 0;

    const uint32_t matrix = core::NewLockedZeroed(sizeof(math::Matrix44));
    math::Store(GuestRef<math::Matrix44>(matrix), {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {10, 20, 30, 1}}});
    uint32_t owners[kOwners];
    for (uint32_t& o : owners) {
      o = core::NewLockedZeroed(sizeof(render::RenderObject));
      render::RenderObject& r = GuestRef<render::RenderObject>(o);
      r.shape_chain = render::kNoShapeChain;
      r.visible_mark = 255;
      r.weight_product = 255 * 255;
      r.transform = matrix;
    }
    const uint32_t tangent = render::MarkPackVector({1, 0, 0}, 0), bitangent = render::MarkPackVector({0, 1, 0}, 0);
    for (uint32_t i = 0; i < kMarks; ++i) {
      const int32_t node = core::ShapeNodeCreate(manager, owners[i % kOwners], 0, 1, 0);
      const uint32_t kind = i % kQuadEvery == 0 ? core::MarkQuadKind::kQuad : core::MarkQuadKind::kTriangle;
      const uint32_t quad = node >= 0 ? core::ShapeBlockCreate(manager, node, kind) : 0;
      if (quad == 0) program.Fail("no heap for the marks");
      if (i % 2 != 0) {
        core::ShapeManager& m = GuestRef<core::ShapeManager>(manager);
        GuestRef<core::ShapeNode>(m.nodes.data + uint32_t(node) * uint32_t(sizeof(core::ShapeNode))).flags =
            core::MarkNodeFlags::kAttached;
      }
      for (uint32_t k = 0; k < 4; ++k) {
        core::MarkVertex& v = GuestRef<core::ShapeBlock>(quad).vertices[k];
        v.position = {float(i), float(k), 0.5f};
        v.colour = 0x00FF8040;
        v.u = float(k & 1);
        v.v = float(k >> 1);
        v.tangent = tangent;
        v.bitangent = bitangent;
      }
    }
    for (uint32_t i = 0; i < core::kShapeGpuBufferCount; ++i) {
      const uint32_t b = NextBuffer();
      Update();
      destinations[b] = Destination();
    }
    source.assign(Destination(), Destination() + size_t(Written()) * sizeof(core::MarkVertex));
  }

  uint32_t Written() { return GuestRef<core::ShapeManager>(manager).vertices_written; }
  uint32_t NextBuffer() { return GuestRef<core::ShapeManager>(manager).buffer_index % core::kShapeGpuBufferCount; }
  uint8_t* Destination() { return &GuestRef<uint8_t>(GuestRef<core::ShapeManager>(manager).write_address); }
  void Update() { render::MarkFrameUpdate(manager, 0.0f); }  // no ageing: the same work every frame
  void CopyAll() {
    uint8_t* destination = destinations[next_copy];
    next_copy = (next_copy + 1) % core::kShapeGpuBufferCount;
    std::memcpy(destination, source.data(), source.size());
    benchmark::DoNotOptimize(destination);
  }
  // A frame's update of each buffer, in turn: the bytes that differ from the first frame's, and a
  // whole buffer's for an update that wrote elsewhere than the copy would.
  uint64_t DifferingBytesOfUpdates() {
    uint64_t differing = 0;
    for (uint32_t frame = 0; frame < core::kShapeGpuBufferCount; ++frame) {
      const uint8_t* destination = destinations[NextBuffer()];
      Update();
      const uint8_t* written = Destination();
      if (written != destination) {
        differing += source.size();
        continue;
      }
      for (size_t i = 0; i < source.size(); ++i) differing += written[i] != source[i];
    }
    return differing;
  }
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

void BM_MarkFrameUpdate2000(benchmark::State& state) {
  for (auto _ : state) Shared().Update();
  state.SetItemsProcessed(int64_t(state.iterations()) * kMarks);
}
BENCHMARK(BM_MarkFrameUpdate2000);

void BM_MarkVerticesMemcpy(benchmark::State& state) {
  for (auto _ : state) Shared().CopyAll();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Shared().source.size()));
}
BENCHMARK(BM_MarkVerticesMemcpy);

// Per mark: its age, fade and, for the carried ones, the owner's matrix over three or four vertices.
constexpr double kGoal = 8;

void ReportRatio() {
  Setup& s = Shared();
  s.next_copy = s.NextBuffer();
  orvix::bench::RequireSameResult("marks_bench", "vertex bytes of later frame updates",
                                  s.DifferingBytesOfUpdates());
  for (uint32_t i = 0; i < core::kShapeGpuBufferCount; ++i) s.CopyAll();
  orvix::bench::RequireSameResult("marks_bench", "vertex bytes of updates after the copies",
                                  s.DifferingBytesOfUpdates());
  // Rounds of milliseconds of each side: one call of the copy lasts a few microseconds, at the
  // clock's own grain, and a round of one call moved with whatever ran before it.
  const int updates = orvix::bench::CallsForRound([&] { s.Update(); });
  const int copies = orvix::bench::CallsForRound([&] { s.CopyAll(); });
  const orvix::bench::PerCallMedians t = orvix::bench::AlternatedSecondsPerCall(
      [&] { s.Update(); }, updates, [&] { s.CopyAll(); }, copies, 31, orvix::bench::Caches::kWarmed);
  std::printf("2,000 marks, %u vertices (%d updates and %d copies a round): ", s.Written(), updates, copies);
  orvix::bench::PrintAgainstFloor("one frame update", t.first, kMarks, "mark",
                                  "memcpy of the vertices from ordinary memory into their buffers", t.second);
  orvix::bench::ReportGoal("surface marks frame update, 2,000 marks / memcpy of their vertices", t.first / t.second,
                           orvix::bench::Goal::kAtMost, kGoal);
  orvix::bench::PrintSpreads("update and memcpy", t);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &ReportRatio); }
