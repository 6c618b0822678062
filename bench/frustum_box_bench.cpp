// ViewVectorKernelB over 100,000 tested records against a plain host loop over the same boxes (host
// floats, the six planes in host order, one result byte a box), and against a memcpy of the bytes
// it tests (the six floats of each box). Both timed in one run, so that the ratio holds on whatever
// machine runs it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bridge/guest_global.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/render/render_object.h"
#include "game/render/view_box_tests.h"
#include "game/render/view_frustum.h"
#include "orvix/memory/memory.h"
#include "support/ratio.h"

namespace tarn::render {
namespace {

constexpr uint32_t kRecords = 100000;
constexpr uint32_t kBoxFloats = 6;
constexpr uint32_t kBoxBytes = kBoxFloats * sizeof(float);

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "frustum box bench: %s\n", what);
  std::abort();
}

struct Setup {
  orvix::memory::Memory memory;
  uint32_t frustum = 0, matrix = 0, records = 0, boxes = 0;
  std::vector<uint8_t> copy = std::vector<uint8_t>(size_t(kRecords) * kBoxBytes);
  // The host loop's input and output: the boxes as host floats, the planes, a result a box.
  std::vector<float> host_boxes = std::vector<float>(size_t(kRecords) * kBoxFloats);
  float host_planes[kFrustumPlaneCount][4] = {};
  std::vector<uint8_t> results = std::vector<uint8_t>(kRecords);
  volatile uint32_t sink = 0;

  Setup() {
    if (!memory.Initialize() || !bridge::PlaceGuestGlobals(memory)) Fail("no guest memory");
    core::HeapLockStaticInit();
    core::GcWorkerLocksStaticInit();
    frustum = FrustumCreate();
    matrix = core::NewLockedZeroed(sizeof(math::Matrix44));
    records = core::NewLockedZeroed(kRecords * uint32_t(sizeof(RenderObject)));
    boxes = core::NewLockedZeroed(kRecords * kBoxBytes);
    if (frustum == 0 || matrix == 0 || records == 0 || boxes == 0) Fail("no room in the game heap");
    // A right-handed perspective, depth 0 to 1.
    const float n = 0.5f, f = 300.0f;
    math::Store(core::GuestRef<math::Matrix44>(matrix),
                {{{1.2f, 0, 0, 0}, {0, 1.6f, 0, 0}, {0, 0, f / (n - f), -1}, {0, 0, n * f / (n - f), 0}}});
    core::GuestRef<ViewFrustum>(frustum).centre_matrix = matrix;
    ViewSetupMath(frustum, matrix);
    uint32_t seed = 84;
    auto next = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      return float(seed >> 8) / float(1u << 24);
    };
    for (uint32_t r = 0; r < kRecords; ++r) {
      const float x = next() * 200 - 100, y = next() * 200 - 100, z = -next() * 320, s = next() * 10 + 0.5f;
      const float box[kBoxFloats] = {x, y, z, x + s, y + s, z + s};
      const uint32_t at = boxes + r * kBoxBytes;
      for (uint32_t k = 0; k < kBoxFloats; ++k) {
        core::GuestRef<orvix::be<float>>(at + 4 * k) = box[k];
        host_boxes[size_t(r) * kBoxFloats + k] = box[k];
      }
      core::GuestRef<RenderObject>(Record(r)).bounds = at;
    }
    const ViewFrustum& view = core::GuestRef<ViewFrustum>(frustum);
    for (uint32_t k = 0; k < kFrustumPlaneCount; ++k) {
      const FrustumPlane& p = view.planes[k];
      host_planes[k][0] = p.nx;
      host_planes[k][1] = p.ny;
      host_planes[k][2] = p.nz;
      host_planes[k][3] = p.d;
    }
  }
  uint32_t Record(uint32_t r) const { return records + r * uint32_t(sizeof(RenderObject)); }

  void Kernel() {
    uint32_t n = 0;
    for (uint32_t r = 0; r < kRecords; ++r) n += ViewVectorKernelB(frustum, Record(r));
    sink = n;
  }
  // Each box against each plane: outside when its farthest corner along the normal is behind it,
  // wholly inside when its nearest is in front.
  void HostLoop() {
    for (uint32_t r = 0; r < kRecords; ++r) {
      const float* b = &host_boxes[size_t(r) * kBoxFloats];
      uint32_t outside = 0, inside = 0;
      for (uint32_t k = 0; k < kFrustumPlaneCount; ++k) {
        const float* p = host_planes[k];
        const float px = p[0] >= 0 ? b[3] : b[0], py = p[1] >= 0 ? b[4] : b[1], pz = p[2] >= 0 ? b[5] : b[2];
        const float nx = p[0] >= 0 ? b[0] : b[3], ny = p[1] >= 0 ? b[1] : b[4], nz = p[2] >= 0 ? b[2] : b[5];
        outside |= uint32_t(!(p[0] * px + p[1] * py + p[2] * pz + p[3] > 0)) << k;
        inside |= uint32_t(p[0] * nx + p[1] * ny + p[2] * nz + p[3] >= 0) << k;
      }
      results[r] = uint8_t(outside != 0 ? kBoxOutside : inside == 0x3F ? kBoxInside : kBoxCrossing);
    }
    benchmark::DoNotOptimize(results.data());
    benchmark::ClobberMemory();
  }
  // Boxes whose answer from the kernel differs from the host loop's.
  uint64_t DifferingAnswers() {
    HostLoop();
    uint64_t differing = 0;
    for (uint32_t r = 0; r < kRecords; ++r) differing += ViewVectorKernelB(frustum, Record(r)) != results[r];
    return differing;
  }
  void Copy() {
    std::memcpy(copy.data(), &core::GuestRef<uint8_t>(boxes), copy.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

void BM_ViewVectorKernelB(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.Kernel();
  state.SetItemsProcessed(int64_t(state.iterations()) * kRecords);
}
BENCHMARK(BM_ViewVectorKernelB);

void BM_MemcpyOfTheBoxes(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.Copy();
  state.SetBytesProcessed(int64_t(state.iterations()) * kRecords * kBoxBytes);
}
BENCHMARK(BM_MemcpyOfTheBoxes);

void BM_PlainHostLoop(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.HostLoop();
  state.SetItemsProcessed(int64_t(state.iterations()) * kRecords);
}
BENCHMARK(BM_PlainHostLoop);

void ReportRatio() {
  Setup& s = Shared();
  orvix::bench::RequireSameResult("frustum box bench", "ViewVectorKernelB against the host loop", s.DifferingAnswers());
  const auto t = orvix::bench::TimeAlternated([&] { s.Kernel(); }, [&] { s.HostLoop(); }, 21);
  const double copy = orvix::bench::SecondsPerCall([&] { s.Copy(); }, 10, 5);
  orvix::bench::PrintAgainstFloor("ViewVectorKernelB over 100,000 records", t.first_median, kRecords, "record",
                                  "a plain host loop over the same boxes", t.second_median);
  std::printf("memcpy of their boxes: %.1f us\n", copy * 1e6);
  // The kernel adds the byte swaps of the boxes and planes and the record's flag writes.
  constexpr double kHostLoopGoal = 2.0;
  orvix::bench::ReportGoal("ViewVectorKernelB over 100,000 records / a plain host loop over the same boxes",
                           t.first_median / t.second_median, orvix::bench::Goal::kAtMost, kHostLoopGoal);
}

}  // namespace
}  // namespace tarn::render

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &tarn::render::ReportRatio); }
