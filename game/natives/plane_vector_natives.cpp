/*
 * Gives scripts arithmetic on two-component vectors in guest memory, unit directions in the plane,
 * and a countdown timer. The vector natives first copy their inputs into host floats through
 * Vec2Read, then compute on the copies. Both direction natives check the result address first,
 * then store either the scaled vector or, for short or unreadable input, the fallback. The order
 * of rounding and fused steps affects the last bits of a result, so keep it when changing the
 * formulas.
 */
#include "game/natives/plane_vector_natives.h"

#include <bit>
#include <cmath>

#include "bridge/guest_function.h"
#include "game/core/game_clock.h"
#include "game/core/guest_ref.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"

namespace tarn::natives {
namespace {

struct Plane {
  float x = 0.0f, y = 0.0f;
};

// On failure out is left untouched, so a default Plane stays (0, 0).
bool Vec2Read(uint32_t address, Plane& out) {
  if (!GuestReadable(address, sizeof(Vec2))) return false;
  const Vec2& v = core::GuestRef<Vec2>(address);
  out = {v.x, v.y};
  return true;
}

// fused y*y + (x*x rounded), then its root.
float PlaneLength(float x, float y) {
  const float xx = x * x;
  return std::sqrt(std::fma(y, y, xx));
}

bool Short(float length, float minimum) {
  // For values without a sign bit, unsigned order of the bits matches numeric order: 0.5 is
  // 0x3F000000 and 1.0 is 0x3F800000, so 0.5 is short of 1.0.
  return std::bit_cast<uint32_t>(std::fabs(length)) < std::bit_cast<uint32_t>(minimum);
}

// The three words of a direction: the fallback's words unchanged, or (1, 0, 0) without a
// readable fallback.
void StoreShortDirection(uint32_t result, uint32_t fallback) {
  if (!GuestWritable(result, 12)) return void(RefuseScriptAddress("direction native", result));
  orvix::be<uint32_t>* out = &core::GuestRef<orvix::be<uint32_t>>(result);
  if (GuestReadable(fallback, 12)) {
    const orvix::be<uint32_t>* from = &core::GuestRef<orvix::be<uint32_t>>(fallback);
    // Copied as integers so that no float conversion can alter the bits.
    for (uint32_t k = 0; k < 3; ++k) out[k] = uint32_t(from[k]);
    return;
  }
  const float words[3] = {kOne, kZero, kZero};
  for (uint32_t k = 0; k < 3; ++k) out[k] = std::bit_cast<uint32_t>(words[k]);
}

// Does not check result; callers must have found all 12 bytes writable.
void StoreDirection(uint32_t result, float x, float y, float z) {
  orvix::be<float>* out = &core::GuestRef<orvix::be<float>>(result);
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

}  // namespace

float NativeCross2D(uint32_t a, uint32_t b) {
  Plane p, q;
  if (!Vec2Read(a, p) || !Vec2Read(b, q)) return kZero;
  const float yx = p.y * q.x;
  // Positive when b lies counterclockwise from a: (1, 0) with (0, 1) gives 1, and swapping them
  // gives -1.
  return std::fma(p.x, q.y, -yx);
}
TARN_GUEST_FUNCTION(NativeCross2D);

float NativeDot2D(uint32_t a, uint32_t b) {
  Plane p, q;
  if (!Vec2Read(a, p) || !Vec2Read(b, q)) return kZero;
  const float xx = p.x * q.x;
  return std::fma(p.y, q.y, xx);
}
TARN_GUEST_FUNCTION(NativeDot2D);

float NativeDistance2D(uint32_t a, uint32_t b) {
  Plane p, q;
  if (!Vec2Read(a, p) || !Vec2Read(b, q)) return kZero;
  return PlaneLength(p.x - q.x, p.y - q.y);
}
TARN_GUEST_FUNCTION(NativeDistance2D);

float NativeLength2D(uint32_t a) {
  Plane p;
  if (!Vec2Read(a, p)) return kZero;
  return PlaneLength(p.x, p.y);
}
TARN_GUEST_FUNCTION(NativeLength2D);

void NativeDirection2D(uint32_t result, uint32_t v, uint32_t fallback, float minimum) {
  if (!GuestWritable(result, 12)) return void(RefuseScriptAddress("NativeDirection2D", result));
  Plane p;
  const bool readable = Vec2Read(v, p);
  const float length = readable ? PlaneLength(p.x, p.y) : kZero;
  if (!readable || Short(length, minimum)) {
    StoreShortDirection(result, fallback);
    return;
  }
  // For (3, 4) the length is 5 and k is 0.2, giving about (0.6, 0.8, 0). Multiplying by a rounded
  // reciprocal can differ in the last bit from dividing each component.
  const float k = kOne / length;
  StoreDirection(result, p.x * k, p.y * k, kZero);
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeDirection2D);  // the minimum stands in position 3

void NativeFlatDirection(uint32_t result, uint32_t a, uint32_t b, uint32_t fallback, float minimum) {
  if (!GuestWritable(result, 12)) return void(RefuseScriptAddress("NativeFlatDirection", result));
  Plane p, q;
  const bool readable = Vec2Read(a, p) && Vec2Read(b, q);
  // The direction points from b towards a. If either read failed, these differences go unused and
  // the fallback is stored.
  const float dx = p.x - q.x, dy = p.y - q.y;
  const float length = readable ? PlaneLength(dx, dy) : kZero;
  if (!readable || Short(length, minimum)) {
    StoreShortDirection(result, fallback);
    return;
  }
  const float k = kOne / length;
  StoreDirection(result, dx * k, dy * k, kZero * k);
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeFlatDirection);  // the minimum stands in position 4

uint32_t NativeTimerStep(uint32_t mode, uint32_t timer) {
  // A return of 0 here looks the same to the script as a timer still running.
  if (!GuestWritable(timer, 4)) return 0;
  orvix::be<uint32_t>& word = core::GuestRef<orvix::be<uint32_t>>(timer);
  float left;
  if ((mode & 0xFF) == 0) {
    const uint32_t clock = *core::g_game_clock;
    const float frame = clock != 0 ? core::GameClockFrameDelta(core::GuestRef<core::GameClock>(clock)) : NAN;
    // A frame step that is not a number steps by the fallback, as a long frame does.
    const float step = frame <= kOne ? frame : float(core::kFrameStepFallback);
    // The word must already hold float bits, so a timer set as an integer needs one call with a
    // nonzero mode first.
    left = std::bit_cast<float>(uint32_t(word)) - step;
  } else {
    // Converts without stepping: a count of 60 becomes about 2.0, and a count of 0 or less reports
    // 1 at once.
    left = kTimerCountScale * float(int32_t(uint32_t(word)));
  }
  word = std::bit_cast<uint32_t>(left);
  return left <= kZero ? 1 : 0;
}
TARN_GUEST_FUNCTION(NativeTimerStep);

}  // namespace tarn::natives
