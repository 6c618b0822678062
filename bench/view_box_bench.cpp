// ViewBoxVisible over 10,000 boxes against nine direct projective transforms per box (the centre
// and eight corners): the extreme-point bookkeeping over the projections it cannot avoid. Both
// timed in one run, so that the ratio holds on whatever machine runs it.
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
  volatile float fsink = 0;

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
    }
  }
  orvix::be<float>* Box(uint32_t b) { return &core::GuestRef<orvix::be<float>>(BoxAddress(b)); }
  uint32_t BoxAddress(uint32_t b) const { return boxes + b * kBoxFloats * uint32_t(sizeof(float)); }

  void Visible() {
    uint32_t n = 0;
    for (uint32_t b = 0; b < kBoxes; ++b) n += ViewBoxVisible(view, BoxAddress(b));
    sink = n;
  }
  void NineTransforms() {
    float acc = 0;
    for (uint32_t b = 0; b < kBoxes; ++b) {
      const orvix::be<float>* p = Box(b);
      const float x0 = p[0], y0 = p[1], z0 = p[2], x1 = p[3], y1 = p[4], z1 = p[5];
      acc += TransformPointProjective(clip, {(x0 + x1) * 0.5f, (y0 + y1) * 0.5f, (z0 + z1) * 0.5f}).x;
      for (uint32_t k = 0; k < 8; ++k) {
        acc += TransformPointProjective(clip, {(k & 4) ? x1 : x0, (k & 2) ? y1 : y0, (k & 1) ? z1 : z0}).x;
      }
    }
    fsink = acc;
  }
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

void BM_NineProjectiveTransforms(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.NineTransforms();
  state.SetItemsProcessed(int64_t(state.iterations()) * kBoxes);
}
BENCHMARK(BM_NineProjectiveTransforms);

void ReportRatio() {
  Setup& s = Shared();
  const double visible = orvix::bench::SecondsPerCall([&] { s.Visible(); }, 20, 5);
  const double direct = orvix::bench::SecondsPerCall([&] { s.NineTransforms(); }, 20, 5);
  std::printf("ViewBoxVisible over %u boxes: %.1f us; nine projective transforms per box: %.1f us\n", kBoxes,
              visible * 1e6, direct * 1e6);
  // The test reads the clip matrix and the box from guest memory and keeps four extremes: it
  // should stay within a small factor of the projections themselves.
  constexpr double kDirectGoal = 2.0;
  orvix::bench::ReportGoal("ViewBoxVisible over 10,000 boxes, time over nine TransformPointProjective per box",
                           visible / direct, orvix::bench::Goal::kAtMost, kDirectGoal);
}

}  // namespace
}  // namespace tarn::render

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &tarn::render::ReportRatio); }
