// ViewVectorKernelB over 100,000 tested records against a memcpy of the bytes it tests (the six
// floats of each box): how far the six plane tests and the flag writes are from just reading the
// boxes. Both timed in one run, so that the ratio holds on whatever machine runs it.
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
      for (uint32_t k = 0; k < kBoxFloats; ++k) core::GuestRef<orvix::be<float>>(at + 4 * k) = box[k];
      core::GuestRef<RenderObject>(Record(r)).bounds = at;
    }
  }
  uint32_t Record(uint32_t r) const { return records + r * uint32_t(sizeof(RenderObject)); }

  void Kernel() {
    uint32_t n = 0;
    for (uint32_t r = 0; r < kRecords; ++r) n += ViewVectorKernelB(frustum, Record(r));
    sink = n;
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

void ReportRatio() {
  Setup& s = Shared();
  const double kernel = orvix::bench::SecondsPerCall([&] { s.Kernel(); }, 10, 5);
  const double copy = orvix::bench::SecondsPerCall([&] { s.Copy(); }, 10, 5);
  std::printf("ViewVectorKernelB over %u records: %.1f us; memcpy of their boxes: %.1f us; ratio %.2f\n", kRecords,
              kernel * 1e6, copy * 1e6, kernel / copy);
  // Per box: 30 byte swaps, twelve four-term dot products with their vertex selects and the flag
  // writes, against about one cycle per 32 bytes for the copy of a cache-resident block.
  constexpr double kCopyGoal = 100.0;
  orvix::bench::ReportGoal("ViewVectorKernelB over 100,000 records, time over memcpy of their boxes",
                           kernel / copy, orvix::bench::Goal::kAtMost, kCopyGoal);
}

}  // namespace
}  // namespace tarn::render

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &tarn::render::ReportRatio); }
