/*
 * Does single-precision vector arithmetic on records in guest memory. Each native first tests its
 * addresses, then either loads whole vectors into host floats or works component by component
 * through InTurn. Lengths go through FusedLengthSquared, so the measuring, comparing and rescaling
 * natives share one rounding order. The file keeps no state between calls.
 */
#include "game/natives/vec3_arithmetic_natives.h"

#include <bit>
#include <cmath>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/math/types.h"
#include "game/math/vec3.h"
#include "game/natives/current_object.h"
#include "game/natives/float_function_natives.h"
#include "game/natives/float_select_natives.h"
#include "orvix/memory/memory.h"

namespace tarn::natives {

namespace {

using math::Vec3f;
using Word = orvix::be<uint32_t>;

inline constexpr uint32_t kVec3Bytes = sizeof(math::Vec3);
inline constexpr float kZero = 0.0f;

// Takes a host copy of the whole vector, so later writes to the record do not affect the
// calculation. The address must already have been tested.
Vec3f Load(uint32_t address) { return math::Load(VecAt(address)); }
float LengthSquared(const Vec3f& v) { return FusedLengthSquared(v.x, v.y, v.z); }
// Only the y product is rounded on its own; the other two are fused into the sum. Changing the
// order can change the last bit of the result.
float Dot(const Vec3f& a, const Vec3f& b) {
  float s = a.y * b.y;
  s = std::fma(a.z, b.z, s);
  return std::fma(a.x, b.x, s);
}
Vec3f Difference(const Vec3f& a, const Vec3f& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// Moves the components as integers, so their bits arrive unchanged, a NaN's included.
void CopyWords(uint32_t out, uint32_t from) {
  for (uint32_t i = 0; i < 3; ++i) core::GuestRef<Word>(out + 4 * i) = uint32_t(core::GuestRef<Word>(from + 4 * i));
}

// Each component of out from the same component of the inputs, x, then y, then z: out may be an
// input.
template <typename F>
void InTurn(uint32_t out, F component) {
  // A component is stored before the next is computed. This suits only functions that read
  // component i alone of their inputs; one that mixes components, as the cross product does, must
  // load its inputs first.
  math::Vec3& o = VecAt(out);
  for (int i = 0; i < 3; ++i) {
    orvix::be<float>& c = i == 0 ? o.x : (i == 1 ? o.y : o.z);
    c = component(i);
  }
}
// Reads the record anew on each call, which is what lets InTurn see the inputs as they stand at
// that moment.
float Component(uint32_t v, int i) {
  const math::Vec3& r = VecAt(v);
  return i == 0 ? float(r.x) : (i == 1 ? float(r.y) : float(r.z));
}

float Magnitude(float x) { return std::fabs(x); }

}  // namespace

bool Vec3Readable(uint32_t address) {
  return core::GuestReadable(address, kVec3Bytes);
}
bool Vec3Writable(uint32_t address) {
  return core::GuestWritable(address, kVec3Bytes);
}

float FusedLengthSquared(float x, float y, float z) {
  float s = y * y;
  s = std::fma(x, x, s);
  return std::fma(z, z, s);
}

void NativeVec3Set(uint32_t out, float x, float y, float z) {
  if (Vec3Writable(out)) math::Store(VecAt(out), {x, y, z});
}
TARN_GUEST_FUNCTION(NativeVec3Set);

void NativeVec3Cross(uint32_t out, uint32_t a, uint32_t b) {
  if (!Vec3Writable(out) || !Vec3Readable(a) || !Vec3Readable(b)) return;
  // Each result component mixes two components of both inputs, so both are loaded before the first
  // store.
  const Vec3f p = Load(a), q = Load(b);
  math::Vec3& o = VecAt(out);
  // One product is rounded and the other is fused into the difference. For (1, 0, 0) and (0, 1, 0)
  // only z is nonzero: 1 * 1 - 0 * 0 = 1.
  o.y = std::fma(p.z, q.x, -(p.x * q.z));
  o.x = std::fma(p.y, q.z, -(p.z * q.y));
  o.z = std::fma(p.x, q.y, -(p.y * q.x));
}
TARN_GUEST_FUNCTION(NativeVec3Cross);

float NativeVec3Dot(uint32_t a, uint32_t b) {
  return Vec3Readable(a) && Vec3Readable(b) ? Dot(Load(a), Load(b)) : kZero;
}
TARN_GUEST_FUNCTION(NativeVec3Dot);

float NativeVec3LengthSquared(uint32_t v) { return Vec3Readable(v) ? LengthSquared(Load(v)) : kZero; }
TARN_GUEST_FUNCTION(NativeVec3LengthSquared);

float NativeVec3Length(uint32_t v) { return Vec3Readable(v) ? std::sqrt(LengthSquared(Load(v))) : kZero; }
TARN_GUEST_FUNCTION(NativeVec3Length);

float NativeVec3DistanceSquared(uint32_t a, uint32_t b) {
  return Vec3Readable(a) && Vec3Readable(b) ? LengthSquared(Difference(Load(a), Load(b))) : kZero;
}
TARN_GUEST_FUNCTION(NativeVec3DistanceSquared);

float NativeVec3Distance(uint32_t a, uint32_t b) {
  return Vec3Readable(a) && Vec3Readable(b) ? std::sqrt(LengthSquared(Difference(Load(a), Load(b)))) : kZero;
}
TARN_GUEST_FUNCTION(NativeVec3Distance);

void NativeVec3Shorter(uint32_t out, uint32_t a, uint32_t b) {
  if (!Vec3Writable(out) || !Vec3Readable(a) || !Vec3Readable(b)) return;
  // Comparing squares gives the same order as comparing lengths and saves two roots.
  CopyWords(out, LengthSquared(Load(a)) < LengthSquared(Load(b)) ? a : b);
}
TARN_GUEST_FUNCTION(NativeVec3Shorter);

void NativeVec3Longer(uint32_t out, uint32_t a, uint32_t b) {
  if (!Vec3Writable(out) || !Vec3Readable(a) || !Vec3Readable(b)) return;
  CopyWords(out, LengthSquared(Load(a)) > LengthSquared(Load(b)) ? a : b);
}
TARN_GUEST_FUNCTION(NativeVec3Longer);

void NativeVec3Negate(uint32_t out, uint32_t v) {
  if (Vec3Writable(out) && Vec3Readable(v)) InTurn(out, [&](int i) { return -Component(v, i); });
}
TARN_GUEST_FUNCTION(NativeVec3Negate);

void NativeVec3Abs(uint32_t out, uint32_t v) {
  if (Vec3Writable(out) && Vec3Readable(v)) InTurn(out, [&](int i) { return Magnitude(Component(v, i)); });
}
TARN_GUEST_FUNCTION(NativeVec3Abs);

void NativeVec3Scale(uint32_t out, uint32_t v, float s) {
  if (Vec3Writable(out) && Vec3Readable(v)) InTurn(out, [&](int i) { return Component(v, i) * s; });
}
TARN_GUEST_FUNCTION(NativeVec3Scale);

void NativeVec3Midpoint(uint32_t out, uint32_t a, uint32_t b) {
  if (!Vec3Writable(out) || !Vec3Readable(a) || !Vec3Readable(b)) return;
  InTurn(out, [&](int i) {
    const float sum = Component(a, i) + Component(b, i);
    return sum * kHalf;
  });
}
TARN_GUEST_FUNCTION(NativeVec3Midpoint);

// The factor is not clamped: from 2 to 6, t = 0.25 gives 3 and t = 1.5 gives 8.
void NativeVec3Lerp(uint32_t out, uint32_t a, uint32_t b, float t) {
  if (!Vec3Writable(out) || !Vec3Readable(a) || !Vec3Readable(b)) return;
  InTurn(out, [&](int i) {
    const float ai = Component(a, i);
    // The difference is rounded before the fused step, so t = 1 can miss b by a rounding error.
    return std::fma(Component(b, i) - ai, t, ai);
  });
}
TARN_GUEST_FUNCTION(NativeVec3Lerp);

// A zero component gives an infinity with the sign of that zero.
void NativeVec3Reciprocal(uint32_t out, uint32_t v) {
  if (Vec3Writable(out) && Vec3Readable(v)) InTurn(out, [&](int i) { return kOne / Component(v, i); });
}
TARN_GUEST_FUNCTION(NativeVec3Reciprocal);

void NativeVec3RoundToStep(uint32_t out, uint32_t v, float step) {
  if (!Vec3Writable(out) || !Vec3Readable(v)) return;
  // The reciprocal depends on the step alone, so it is made once and shared by the three
  // components.
  const float r = StepReciprocal(step);
  InTurn(out, [&](int i) { return RoundToMultiple(Component(v, i), r, step); });
}
TARN_GUEST_FUNCTION(NativeVec3RoundToStep);

void NativeVec3Normalize(uint32_t out, uint32_t v) {
  if (!Vec3Writable(out) || !Vec3Readable(v)) return;
  const Vec3f p = Load(v);
  // The root is taken of the reciprocal, not the reciprocal of the root, which rounds differently.
  // For (0, 3, 4) the square is 25, k is 0.2 and the result is (0, 0.6, 0.8).
  const float k = std::sqrt(kOne / LengthSquared(p));
  math::Store(VecAt(out), {p.x * k, p.y * k, p.z * k});
}
TARN_GUEST_FUNCTION(NativeVec3Normalize);

void NativeVec3SetLength(uint32_t out, uint32_t v, float length) {
  if (!Vec3Writable(out)) return;
  // With the sign cleared, the bit patterns of floats sort as their values do. A NaN's pattern
  // lies above those of all finite numbers, so a NaN length goes on to the scaling below.
  if (std::bit_cast<uint32_t>(std::fabs(length)) < std::bit_cast<uint32_t>(kVectorTolerance)) {
    math::Store(VecAt(out), {kZero, kZero, kZero});
    return;
  }
  // Tested only here because the zero result does not need v: a tiny length clears out even when v
  // cannot be read.
  if (!Vec3Readable(v)) return;
  // For (0, 3, 4) and length 10, k is 2 and the result (0, 6, 8). A negative length turns the
  // vector round.
  const float k = std::sqrt(kOne / LengthSquared(Load(v))) * length;
  InTurn(out, [&](int i) { return Component(v, i) * k; });
}
TARN_GUEST_FUNCTION(NativeVec3SetLength);

// The limits are themselves vectors, and only their lengths matter.
void NativeVec3ClampLength(uint32_t out, uint32_t v, uint32_t lo, uint32_t hi) {
  if (!Vec3Writable(out) || !Vec3Readable(v) || !Vec3Readable(lo) || !Vec3Readable(hi)) return;
  const float s = LengthSquared(Load(v));
  const float length = std::sqrt(s);
  const float upper = std::sqrt(LengthSquared(Load(hi)));
  const float lower = std::sqrt(LengthSquared(Load(lo)));
  float k;
  // The upper limit is tested first, so it wins if the limits are crossed. For (0, 6, 8) and an
  // upper length of 5, k is 5 * 0.1 = 0.5, giving (0, 3, 4). A NaN length fails both comparisons
  // and writes nothing.
  if (length > upper) {
    k = upper * std::sqrt(kOne / s);
  } else if (length < lower) {
    k = lower * std::sqrt(kOne / s);
  } else {
    return;
  }
  InTurn(out, [&](int i) { return Component(v, i) * k; });
}
TARN_GUEST_FUNCTION(NativeVec3ClampLength);

uint32_t NativeVec3IsNearZero(uint32_t v, float tol) {
  if (!Vec3Readable(v)) return 0;
  const Vec3f p = Load(v);
  const float ax = Magnitude(p.x), ay = Magnitude(p.y), az = Magnitude(p.z);
  // Finds the largest magnitude, not the length: (1, -5, 2) gives 5, which passes a tolerance of 5
  // because the limit is inclusive.
  float m = math::SelectNonNegative(ay - ax, ay, ax);
  m = math::SelectNonNegative(az - m, az, m);
  return m <= tol ? 1 : 0;
}
TARN_GUEST_FUNCTION(NativeVec3IsNearZero);

uint32_t NativeVec3IsParallel(uint32_t a, uint32_t b, float tol) {
  if (!Vec3Readable(a) || !Vec3Readable(b)) return 0;
  return math::Vec3CrossNearZero(&VecAt(a), &VecAt(b), tol);
}
TARN_GUEST_FUNCTION(NativeVec3IsParallel);

}  // namespace tarn::natives
