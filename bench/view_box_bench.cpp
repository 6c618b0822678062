// ViewBoxVisible over 10,000 boxes against its own test over the same boxes in host floats (the
// same nine projections, extremes and clip counts, the same answers, checked before timing): what
// reading the matrix and the boxes from big-endian guest memory costs. Medians of alternated
// rounds in one run, so that the ratio holds on whatever machine runs it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bridge/guest_global.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/render/render_utilities.h"
#include "game/render/view_points.h"
#include "game/render/view_record.h"
#include "orvix/memory/memory.h"
#include "support/ratio.h"

namespace tarn::render {
namespace {

constexpr uint32_t kBoxes = 10000;
constexpr uint32_t kBoxFloats = 6;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "view box bench: %s\n", what);
  std::abort();
}

struct Setup {
  orvix::memory::Memory memory;
  uint32_t view = 0;
  uint32_t boxes = 0;
  math::Mat4f clip{};
  volatile uint32_t sink = 0;

  Setup() {
    if (!memory.Initialize() || !bridge::PlaceGuestGlobals(memory)) Fail("no guest memory");
    core::HeapLockStaticInit();
    core::GcWorkerLocksStaticInit();
    view = core::NewLockedZeroed(sizeof(ViewRecord));
    boxes = core::NewLockedZeroed(kBoxes * kBoxFloats * sizeof(float));
    if (view == 0 || boxes == 0) Fail("no room in the game heap");
    clip = {{{1.2f, 0, 0, 0}, {0, 0, 1.01f, 1}, {0, 1.6f, 0, 0}, {0, 0, -0.1f, 0}}};
    math::Store(core::GuestRef<ViewRecord>(view).camera_matrix, clip);
    uint32_t seed = 12345;
    auto next = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      return float(seed >> 8) / float(1u << 24);
    };
    for (uint32_t b = 0; b < kBoxes; ++b) {
      const float x = next() * 200 - 100, y = next() * 200, z = next() * 200 - 100, s = next() * 10 + 0.5f;
      const float box[kBoxFloats] = {x, y, z, x + s, y + s, z + s};
      for (uint32_t k = 0; k < kBoxFloats; ++k) Box(b)[k] = box[k];
      host_boxes.insert(host_boxes.end(), box, box + kBoxFloats);
    }
  }
  orvix::be<float>* Box(uint32_t b) { return &core::GuestRef<orvix::be<float>>(BoxAddress(b)); }
  uint32_t BoxAddress(uint32_t b) const { return boxes + b * kBoxFloats * uint32_t(sizeof(float)); }

  void Visible() {
    uint32_t n = 0;
    for (uint32_t b = 0; b < kBoxes; ++b) n += ViewBoxVisible(view, BoxAddress(b));
    sink = n;
  }
  void HostVisible() {
    uint32_t n = 0;
    for (uint32_t b = 0; b < kBoxes; ++b) n += BoxVisibleInClip(clip, &host_boxes[b * kBoxFloats]);
    sink = n;
  }
  // Boxes whose answers differ between the two sides.
  uint32_t DifferingAnswers() {
    uint32_t differing = 0;
    for (uint32_t b = 0; b < kBoxes; ++b) {
      differing += ViewBoxVisible(view, BoxAddress(b)) != BoxVisibleInClip(clip, &host_boxes[b * kBoxFloats]);
    }
    return differing;
  }
  std::vector<float> host_boxes;
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

void BM_ViewBoxVisible(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.Visible();
  state.SetItemsProcessed(int64_t(state.iterations()) * kBoxes);
}
BENCHMARK(BM_ViewBoxVisible);

void BM_HostBoxVisible(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.HostVisible();
  state.SetItemsProcessed(int64_t(state.iterations()) * kBoxes);
}
BENCHMARK(BM_HostBoxVisible);

void ReportRatio() {
  Setup& s = Shared();
  orvix::bench::RequireSameResult("view box bench", "ViewBoxVisible against the host loop", s.DifferingAnswers());
  const auto medians = orvix::bench::AlternatedSecondsPerCall([&] { s.Visible(); }, 10, [&] { s.HostVisible(); }, 10);
  const double visible = medians.first, host = medians.second;
  std::printf("ViewBoxVisible over %u boxes: %.1f us; the same test over host floats: %.1f us\n", kBoxes,
              visible * 1e6, host * 1e6);
  // The guest side reads the matrix and every box through byte swaps; beyond that it does the host
  // loop's work, so it should stay within a small factor of it.
  constexpr double kHostGoal = 1.5;
  orvix::bench::ReportGoal("ViewBoxVisible over 10,000 boxes, time over the same test over host floats",
                           visible / host, orvix::bench::Goal::kAtMost, kHostGoal);
}

}  // namespace
}  // namespace tarn::render

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &tarn::render::ReportRatio); }
