// The console's floating-point behaviour as game code needs it, shared by every area: the vector
// unit's subnormal flushing, its reciprocal estimates and the Newton steps after them, the
// saturating float-to-integer conversions, ties-to-even rounding, and the bit-pattern tests that
// console code uses on floats.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "orvix/ppc/context.h"
#include "orvix/ppc/conventions.h"
#include "orvix/ppc/fp_control.h"
#include "orvix/ppc/tables.h"
#include "orvix/runtime/thread_state.h"

namespace tarn::math {

// The vector unit treats subnormal inputs and results as zero; scalar code keeps them. A routine
// that the console runs on the vector unit holds one of these for its whole run: flush-to-zero and
// denormals-are-zero go on and scalar mode comes back at the end unless the caller was already in
// vector mode. The switch is the runtime's, on the thread's register context, so that the mode the
// context records and the host register never disagree and the register is written only when the
// mode changes. A thread without a guest context (a tool, a test) gets one of its own for this.
class VectorFpScope {
 public:
  VectorFpScope() : ctx_(FpContext()), was_flushing_((ctx_.fpcr_image & kFlush) == kFlush) {
    orvix::ppc::EnterVectorFpMode(ctx_);
  }
  ~VectorFpScope() {
    if (!was_flushing_) orvix::ppc::EnterScalarFpMode(ctx_);
  }
  VectorFpScope(const VectorFpScope&) = delete;
  VectorFpScope& operator=(const VectorFpScope&) = delete;

 private:
  static constexpr uint32_t kFlush = orvix::platform::FPSCRPlatform::kFlushDenormals;

  static PPCContext& FpContext() {
    if (orvix::runtime::ThreadState* state = orvix::runtime::ThreadState::Get()) return *state->context();
    thread_local PPCContext host_thread_context{};
    // Nothing else keeps a host thread's image: it is what the register holds now.
    host_thread_context.fpcr_image = orvix::ppc::ReadHostFpControl();
    return host_thread_context;
  }

  PPCContext& ctx_;
  bool was_flushing_;
};

inline uint32_t FloatBits(float x) { return std::bit_cast<uint32_t>(x); }
inline float FloatFromBits(uint32_t bits) { return std::bit_cast<float>(bits); }

inline constexpr uint32_t kFloatSignBit = 0x80000000u;

// The sign bit decides, so −0.0 (and a NaN with its sign set) counts as negative.
inline bool SignBitSet(float x) { return (FloatBits(x) & kFloatSignBit) != 0; }
// Negation by flipping the sign bit: 0.0 becomes −0.0, a NaN keeps its payload.
inline float FlipSign(float x) { return FloatFromBits(FloatBits(x) ^ kFloatSignBit); }

// Magnitude tests against small tolerances compare |x| and the tolerance as unsigned bit patterns:
// for finite non-negative values that is the float order, and a NaN lies above every tolerance.
inline uint32_t MagnitudeBits(float x) { return FloatBits(x) & ~kFloatSignBit; }
inline bool MagnitudeBelow(float x, float tolerance) { return MagnitudeBits(x) < FloatBits(tolerance); }
inline bool MagnitudeAtMost(float x, float tolerance) { return MagnitudeBits(x) <= FloatBits(tolerance); }

// The floating-point select: a when test ≥ 0 (−0.0 included), b when test is negative or a NaN.
inline float SelectNonNegative(float test, float a, float b) { return test >= 0.0f ? a : b; }

// a·c + b and −(a·c − b) with one rounding, as the console's fused instructions compute them. The
// negation comes last, so an exact zero comes out as −0.0.
inline float FusedMultiplyAdd(float a, float c, float b) { return std::fma(a, c, b); }
inline float FusedNegativeMultiplySubtract(float a, float c, float b) { return -std::fma(a, c, -b); }

// The vector unit's reciprocal and reciprocal-square-root estimates. The exact values serve as
// the estimates, which keeps results the same on every host; the Newton steps that the console
// code runs after them then change nothing but rounding.
inline float ReciprocalEstimate(float x) { return 1.0f / x; }
inline float ReciprocalSqrtEstimate(float s) { return 1.0f / std::sqrt(s); }

// The estimate of 1/√s refined by one Newton–Raphson step: y0 − y0·((0.5·s)·(y0·y0) − 0.5). Zero
// gives NaN (∞ times 0 in the step), as on the console.
inline float ReciprocalSqrtRefined(float s) {
  const float y0 = ReciprocalSqrtEstimate(s);
  return y0 - y0 * ((0.5f * s) * (y0 * y0) - 0.5f);
}

// The estimate of 1/x refined by two Newton–Raphson steps r − r·(x·r − 1); where the first step
// gives NaN the estimate is kept, so that 1/0 stays infinite.
inline float ReciprocalRefined(float x) {
  const float r0 = ReciprocalEstimate(x);
  const float r1 = r0 - r0 * (x * r0 - 1.0f);
  if (std::isnan(r1)) return r0;
  return r1 - r1 * (x * r1 - 1.0f);
}

// The console's conversions toward zero: out-of-range values saturate and a NaN gives the most
// negative value (x86's cvtt gives that for positive overflow as well).
inline int32_t TruncateToInt32Saturated(double x) {
  if (!(x > -2147483649.0)) return std::numeric_limits<int32_t>::min();
  if (x >= 2147483648.0) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(x);
}
inline int64_t TruncateToInt64Saturated(double x) {
  if (!(x >= -0x1p63)) return std::numeric_limits<int64_t>::min();
  if (x >= 0x1p63) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(x);
}

// The vector unit's conversion toward zero: saturating like the scalar one, but a NaN gives 0.
inline int32_t VectorTruncateToInt32Saturated(float x) {
  if (std::isnan(x)) return 0;
  return TruncateToInt32Saturated(double(x));
}
// The vector unit's signed pack of a 32-bit value into 16 bits, saturating.
inline int16_t SaturateToInt16(int32_t v) {
  if (v > std::numeric_limits<int16_t>::max()) return std::numeric_limits<int16_t>::max();
  if (v < std::numeric_limits<int16_t>::min()) return std::numeric_limits<int16_t>::min();
  return int16_t(v);
}

// Round to the nearest integer, halves to even, in the thread's rounding mode (nearest on every
// game thread). std::round would take halves away from zero.
inline float RoundToNearestEven(float x) { return std::nearbyint(x); }
inline double RoundToNearestEven(double x) { return std::nearbyint(x); }

}  // namespace tarn::math
