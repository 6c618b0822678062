// A spline path read as a curve (kind 3) against the scan it stands for, sampling every one of the
// 32,768 steps of each segment, for a t that no sample matches (the scan's worst case); also the
// time of one arc-length point and of one keyframe-track value. Both sides of the ratio are timed
// in one run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "support/ratio.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/math/curves/curve.h"
#include "game/math/curves/curve_arrays.h"
#include "game/math/curves/curve_track.h"
#include "game/math/curves/spline_geometry.h"
#include "game/math/curves/spline_path.h"
#include "game/math/float_util.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/guest_program.h"

namespace {

using namespace tarn::math;
using tarn::core::GuestRef;

constexpr float kNoMatch = -100.0f;

struct Setup {
  tarn::test::GuestProgram program{"curve bench"};
  uint32_t path = 0;
  uint32_t track = 0;

  Setup() {
    path = tarn::core::NewLocked(sizeof(SplinePath));
    track = tarn::core::NewLocked(sizeof(CurveTrack));
    if (path == 0 || track == 0) program.Fail("no heap for the records");
    orvix::console::GuestMemset(path, 0, sizeof(SplinePath));
    SplinePath& p = GuestRef<SplinePath>(path);
    p.reference_count = 1;
    p.steps = kSplineStepsPerSegment;
    p.position_mode = uint8_t(SplinePositionMode::kInline);
    p.tangents_computed = 1;
    const Vec3f points[] = {{0, 0, 0}, {4, 3, 0}, {6, -1, 2}, {9, 0, 1}};
    for (const Vec3f& v : points) {
      if (const uint32_t slot = ShortArrayEmplace96(SplinePositions(path)); slot != 0) Store(GuestRef<Vec3>(slot), v);
    }
    SplinePathComputeTangents(path);
    SplinePathComputeLengths(path);
    CurveTrackPrepare(track);
    CurveTrackSetKeyCount(track, 64);
    for (int i = 0; i < 64; ++i) {
      GuestRef<CurveTrackKey>(GuestRef<CurveTrack>(track).keys + 20 * i) = {float(i), float(i % 7), 1, -1, 1.0f};
    }
  }
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

float ScanEveryStep(uint32_t path, float t) {
  Vec3 p;
  const uint32_t n = SplinePathPointCount(path);
  for (uint32_t s = 0; s + 1 < n; ++s) {
    for (uint32_t i = 0; i < kSplineCurveScanSteps; ++i) {
      SplinePathPointAt(&p, path, int32_t(s), float(i) * 0.5f);
      if (MagnitudeAtMost(t - p.x, kSplineCurveMatchTolerance)) return p.y;
    }
  }
  return 0.0f;
}

void BM_SplineCurveEvaluate(benchmark::State& state) {
  const uint32_t path = Shared().path;
  for (auto _ : state) benchmark::DoNotOptimize(SplineCurveEvaluate(path, kNoMatch));
}
BENCHMARK(BM_SplineCurveEvaluate);

void BM_SplinePathPointAt(benchmark::State& state) {
  const uint32_t path = Shared().path;
  Vec3 p;
  float s = 0;
  for (auto _ : state) {
    SplinePathPointAt(&p, path, 1, s);
    s = s < 1.0f ? s + 0.01f : 0.0f;
    benchmark::DoNotOptimize(p);
  }
}
BENCHMARK(BM_SplinePathPointAt);

void BM_CurveTrackEvaluateRising(benchmark::State& state) {
  const uint32_t track = Shared().track;
  float t = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(CurveTrackEvaluate(track, t));
    t = t < 63.0f ? t + 0.05f : 0.0f;
  }
}
BENCHMARK(BM_CurveTrackEvaluateRising);

// Evaluations whose answer differs from the scan's: the timed t, and the x of each segment's start,
// middle and end (the samples a match can meet; another miss would cost a whole scan).
uint64_t DifferingAnswers(uint32_t path) {
  uint64_t differing = 0;
  for (const float t : {kNoMatch, 1.733f, 4.0f, 5.128f, 6.0f, 7.69f, 9.0f}) {
    differing += FloatBits(SplineCurveEvaluate(path, t)) != FloatBits(ScanEveryStep(path, t));
  }
  return differing;
}

void ReportRatio() {
  const uint32_t path = Shared().path;
  orvix::bench::RequireSameResult("curve bench", "the evaluations against the every-step scan", DifferingAnswers(path));
  // Medians of alternated rounds: a round of the scan is one call (milliseconds), of the evaluation
  // 200 calls (over a millisecond together).
  const auto medians = orvix::bench::AlternatedSecondsPerCall(
      [&] { benchmark::DoNotOptimize(SplineCurveEvaluate(path, kNoMatch)); }, 200,
      [&] { benchmark::DoNotOptimize(ScanEveryStep(path, kNoMatch)); }, 1, 11);
  const double fast = medians.first, scan = medians.second;
  std::printf("kind-3 curve over 3 segments: %.1f us per evaluation, every-step scan %.1f ms, %.0f times faster\n",
              fast * 1e6, scan * 1e3, scan / fast);
  // regression bound: no goal was set
  orvix::bench::ReportBound("kind-3 curve evaluation, speed-up over the every-step scan", scan / fast,
                            orvix::bench::Goal::kAtLeast, 15000.0);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &ReportRatio); }
