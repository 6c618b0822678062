#include "game/math/trig.h"

#include <cmath>

#include "game/math/float_util.h"
#include "orvix/console/crt_math.h"

namespace tarn::math {
namespace {

// Taylor coefficients of cos (r^0, r^2, ..., r^22) and sin (r^1, r^3, ..., r^23): on [−π, π] the
// truncation error is far below single precision.
constexpr Vec4f kCosCoefficients[3] = {
    {1.000000000e+00f, -5.000000000e-01f, 4.166666791e-02f, -1.388888923e-03f},
    {2.480158764e-05f, -2.755731998e-07f, 2.087675588e-09f, -1.147074536e-11f},
    {4.779477256e-14f, -1.561920681e-16f, 4.110317591e-19f, -8.896790960e-22f}};
constexpr Vec4f kSinCoefficients[3] = {
    {1.000000000e+00f, -1.666666716e-01f, 8.333333768e-03f, -1.984127011e-04f},
    {2.755731884e-06f, -2.505210794e-08f, 1.605904437e-10f, -7.647163610e-13f},
    {2.811457359e-15f, -8.220635078e-18f, 1.957294152e-20f, -3.868170298e-23f}};

// The sine series of VecSin past its first term: y^3, y^5, ..., y^23.
constexpr float kSineSeries[11] = {-1.666666716e-01f, 8.333333768e-03f,  -1.984127011e-04f, 2.755731884e-06f,
                                   -2.505210794e-08f, 1.605904437e-10f,  -7.647163610e-13f, 2.811457359e-15f,
                                   -8.220635078e-18f, 1.957294152e-20f, -3.868170298e-23f};

// asin(x)/x ≈ Front(a) + √(1 − a)·Back(a) with a = |x|, Front and Back of degree 5; element k of
// the three vectors gives Pk(a) = (Ak·a + Bk)·a + Ck. Fitted for the least absolute error of the
// arc-sine over [0, 1] with the coefficients rounded to single precision.
constexpr Vec4f kArcPolyA = {-3.429754451e-02f, -3.876286030e+00f, 9.162339568e-02f, 6.915977478e+00f};
constexpr Vec4f kArcPolyB = {1.730718464e-01f, 7.075047016e+00f, -7.181145251e-02f, -9.732194901e+00f};
constexpr Vec4f kArcPolyC = {5.625797510e-01f, -5.314327717e+00f, -1.947125435e+00f, 6.314327240e+00f};

constexpr float kArcSinLowerBound = -1.0f;
constexpr double kArcSinLowReplacement = -1.0;
constexpr double kArcSinHighReplacement = 1.0;

// Cody–Waite split of π/2 (the high part has few enough bits that k·h is exact) and 2/π.
constexpr float kHalfPiHigh = 1.5703125f;
constexpr float kHalfPiLow = 4.838267923e-04f;
constexpr float kTwoOverPi = 6.366197467e-01f;
// The [7/8] Padé approximant of tan r on |r| ≤ π/4 as N/D:
// N = r + r·q·((a3·q + a2)·q + a1), D = (((a0·q + b3)·q + b2)·q + b1)·q + b0 with q = r².
constexpr Vec4f kTanPolyA = {4.933338005e-07f, -1.333333403e-01f, 3.418803448e-03f, -1.776001773e-05f};
constexpr Vec4f kTanPolyB = {1.000000000e+00f, -4.666666687e-01f, 2.564102598e-02f, -3.108003002e-04f};

constexpr double kSignedPowExponent = 1.0 / 3.0;

// Four-term dot product summed pairwise, ((a3·b3 + a2·b2) + (a1·b1 + a0·b0)).
float DotPairwise(const Vec4f& a, const Vec4f& b) {
  return (a[3] * b[3] + a[2] * b[2]) + (a[1] * b[1] + a[0] * b[0]);
}
Vec4f Scale(float s, const Vec4f& v) { return {s * v[0], s * v[1], s * v[2], s * v[3]}; }

// The arc-sine of x for |x| ≤ 1: x·Front − g·Back with the root factor g = −x·√(1 − a).
float ArcSinSeries(float x) {
  const float a = std::fabs(x);
  float p[4];
  for (int k = 0; k < 4; ++k) p[k] = (kArcPolyA[k] * a + kArcPolyB[k]) * a + kArcPolyC[k];
  const float a3 = (x * x) * a;
  const float front = p[3] + a3 * p[2];
  const float back = p[1] + a3 * p[0];
  const float t = 1.0f - a;
  // x·a − x is one multiply-add on the vector unit: rounded on its own, x·a would cancel against x
  // near |x| = 1. At t = 0 the factor is 0 rather than 0·∞.
  const float root = t == 0.0f ? 0.0f : FusedMultiplyAdd(x, a, -x) * ReciprocalSqrtRefined(t);
  return x * front - root * back;
}

float SinLane(float x) {
  const float n = RoundToNearestEven(x * kInverseTwoPi);
  const float y = x - n * kTwoPi;
  const float y2 = y * y;
  float power = y;
  float s = y;
  for (float c : kSineSeries) {
    power = power * y2;
    s = s + c * power;
  }
  return s;
}

float TanLane(float x) {
  if (x == 0.0f) return 0.0f;  // either sign gives +0
  const float k = RoundToNearestEven(x * kTwoOverPi);
  const float r = -((k * kHalfPiHigh - x) + k * kHalfPiLow);
  const float q = r * r;
  const float n = r + (r * q) * ((kTanPolyA[3] * q + kTanPolyA[2]) * q + kTanPolyA[1]);
  const float d = (((kTanPolyA[0] * q + kTanPolyB[3]) * q + kTanPolyB[2]) * q + kTanPolyB[1]) * q + kTanPolyB[0];
  // An odd multiple of π/2 away: −cot r. A huge k saturates to an odd count, a NaN counts as even.
  const bool odd = (TruncateToInt32Saturated(std::fabs(k)) & 1) != 0;
  return odd ? d * ReciprocalRefined(-n) : n * ReciprocalRefined(d);
}

SinCos SinCosOfLane(float angle) {
  // (angle ± π)/(2π) truncated: the number of turns rounded to nearest, halves away from zero.
  const float h = std::copysign(kPi, angle);
  const int32_t k = TruncateToInt32Saturated((angle + h) * kInverseTwoPi);
  const float r = FusedNegativeMultiplySubtract(float(k), kTwoPi, angle);
  const float r2 = r * r;
  const float r3 = r2 * r;
  const Vec4f p = {1.0f, r, r2, r3};
  const Vec4f even = {p[0] * p[0], p[1] * p[1], p[2] * p[2], p[3] * p[3]};  // 1, r², r⁴, r⁶
  const float r8 = even[3] * even[1];
  const Vec4f even8 = Scale(r8, even);
  const Vec4f even16 = Scale(r8, even8);
  const Vec4f odd = Scale(r, even);  // r, r³, r⁵, r⁷
  const Vec4f odd8 = Scale(r8, odd);
  const Vec4f odd16 = Scale(r8, odd8);
  SinCos out;
  out.cos = (DotPairwise(even8, kCosCoefficients[1]) + DotPairwise(even16, kCosCoefficients[2])) +
            DotPairwise(even, kCosCoefficients[0]);
  out.sin = (DotPairwise(odd8, kSinCoefficients[1]) + DotPairwise(odd16, kSinCoefficients[2])) +
            DotPairwise(odd, kSinCoefficients[0]);
  return out;
}

}  // namespace

SinCos SinCosValues(float angle) {
  VectorFpScope vector_mode;
  return SinCosOfLane(angle);
}

void SinCosValues(std::span<const float> angles, SinCos* out) {
  VectorFpScope vector_mode;
  for (size_t i = 0; i < angles.size(); ++i) out[i] = SinCosOfLane(angles[i]);
}

float SinCosPair(orvix::be<float>* sin_out, orvix::be<float>* cos_out, float angle) {
  const SinCos sc = SinCosValues(angle);
  *sin_out = sc.sin;
  *cos_out = sc.cos;
  return sc.cos;
}

Vec4f VecArcCos(const Vec4f& x) {
  VectorFpScope vector_mode;
  Vec4f out;
  for (int i = 0; i < 4; ++i) out[i] = kHalfPi - ArcSinSeries(x[i]);
  return out;
}

float ClampArcSinArgument(float x) {
  const float y = SelectNonNegative(kArcSinLowerBound - x, float(kArcSinLowReplacement), x);
  return SelectNonNegative(1.0f - y, y, float(kArcSinHighReplacement));
}

float ArcSinApprox(float x) {
  VectorFpScope vector_mode;
  return ArcSinSeries(ClampArcSinArgument(x));
}

Vec4f VecSin(const Vec4f& x) {
  VectorFpScope vector_mode;
  Vec4f out;
  for (int i = 0; i < 4; ++i) out[i] = SinLane(x[i]);
  return out;
}

Vec4f VecTan4(const Vec4f& x) {
  VectorFpScope vector_mode;
  Vec4f out;
  for (int i = 0; i < 4; ++i) out[i] = TanLane(x[i]);
  return out;
}

float FloatSignedPow(float x) {
  if (x > 0.0f) return float(orvix::console::GuestPow(x, kSignedPowExponent));
  if (x < 0.0f) return -float(orvix::console::GuestPow(-x, kSignedPowExponent));
  return 0.0f;
}

}  // namespace tarn::math
