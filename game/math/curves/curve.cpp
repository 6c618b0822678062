#include "game/math/curves/curve.h"

#include <cmath>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/math/curves/curve_track.h"
#include "game/math/curves/spline_geometry.h"
#include "game/math/float_util.h"
#include "game/math/trig.h"
#include "orvix/console/crt_math.h"

namespace tarn::math {

using core::GuestRef;

bridge::PlacedGuestGlobal<orvix::be<float>> g_wave_product_multiplier{"math.wave_product_multiplier"};

void CurveWaveStaticInit() { *g_wave_product_multiplier = kWaveProductGlobalMultiplierInitial; }
TARN_GUEST_FUNCTION(CurveWaveStaticInit);

namespace {

constexpr float kHalf = 0.5f;

float Sine(float x) { return float(orvix::console::GuestSin(double(x))); }

float SineProduct(float frac, float multiplier) {
  const float a = frac * kTwoPi;
  return Sine(a) * (Sine(2.0f * a) * Sine(multiplier * a));
}

float WaveValue(uint32_t shape, float frac) {
  switch (WaveShape(shape)) {
    case WaveShape::kSine: return Sine(frac * kTwoPi);
    case WaveShape::kTriangle:
      return frac < kHalf ? FusedMultiplyAdd(4.0f, frac, -1.0f) : FusedNegativeMultiplySubtract(4.0f, frac, 3.0f);
    case WaveShape::kSquare: return frac < kHalf ? 1.0f : -1.0f;
    case WaveShape::kRisingSaw: return frac;
    case WaveShape::kFallingSaw: return 1.0f - frac;
    case WaveShape::kSineProduct: return SineProduct(frac, kWaveProductMultiplier);
    case WaveShape::kSineProductGlobal: return SineProduct(frac, *g_wave_product_multiplier);
  }
  return 0.0f;
}

}  // namespace

float CurveEvaluate(uint32_t record, float t) {
  const CurveRecord& r = GuestRef<CurveRecord>(record);
  switch (CurveKind(r.kind)) {
    case CurveKind::kWave: return CurveWaveEvaluate(r.data, t);
    case CurveKind::kKeyTable: return CurveKeyTableEvaluate(r.data, t);
    case CurveKind::kSplinePath: return SplineCurveEvaluate(r.data, t);
    case CurveKind::kTrack: return CurveTrackEvaluate(r.data, t);
    case CurveKind::kConstant: break;  // callers read the value from the record
  }
  return 0.0f;
}

float CurveWaveEvaluate(uint32_t wave, float t) {
  const CurveWave& w = GuestRef<CurveWave>(wave);
  const float x = FusedMultiplyAdd(w.rate, t, w.phase);
  const float frac = x - float(TruncateToInt64Saturated(x));
  return FusedMultiplyAdd(WaveValue(w.shape, frac), w.amplitude, w.offset);
}

float CurveKeyTableEvaluate(uint32_t table, float t) {
  const CurveKeyTable& k = GuestRef<CurveKeyTable>(table);
  const uint32_t n = k.count < k.capacity ? k.count : k.capacity;
  if (n == 0 || k.data == 0) return 0.0f;
  auto key = [&](uint32_t i) -> const CurveKey& { return GuestRef<CurveKey>(k.data + i * sizeof(CurveKey)); };
  uint32_t i = 0;
  while (i < n && !(t <= key(i).key)) ++i;
  if (i == 0) return key(0).value;
  if (i == n) return key(n - 1).value;
  const float ka = key(i - 1).key, va = key(i - 1).value;
  const float kb = key(i).key, vb = key(i).value;
  const float m = (t - ka) * (va - vb);
  return va + m / (ka - kb);
}

// Step i of a segment samples the fraction i/2 of its length; the sample depends on the fraction
// only through the search target length·(i/2). Equal targets give the same sample, and once a
// target lies past both passes of the search every later one does too (the targets rise with i),
// so the scan stops there. A length that is not a positive finite number gives one target at step
// 0 and, from step 1 on, targets that are all equal (0, NaN, infinite) or all negative, which the
// search answers alike; those two are both searched (an infinite length's NaN at step 0 reaches
// no pass, its infinite targets may). Either way: the first match of sampling every step, in a
// handful of searches per segment.
float SplineCurveEvaluate(uint32_t path, float t) {
  const uint32_t n = SplinePathPointCount(path);
  if (n < 2) return 0.0f;
  for (uint32_t s = 0; s + 1 < n; ++s) {
    SplineSegmentArc arc(path, s);
    const float length = arc.length();
    const bool rising = length > 0.0f && std::isfinite(length);
    const uint32_t steps = rising ? kSplineCurveScanSteps : 2;
    float last_target = 0.0f;
    uint32_t last_index = 0x10000;
    for (uint32_t i = 0; i < steps; ++i) {
      const float target = length * (float(i) * kHalf);
      if (i != 0 && FloatBits(target) == FloatBits(last_target)) continue;
      last_target = target;
      const SplineSegmentArc::Step step = arc.Find(target);
      if (step.index != last_index) {
        last_index = step.index;
        const Vec3f p = arc.PointAtStep(step.index);
        if (MagnitudeAtMost(t - p.x, kSplineCurveMatchTolerance)) return p.y;
      }
      if (step.past_end && rising) break;
    }
  }
  return 0.0f;
}

}  // namespace tarn::math
