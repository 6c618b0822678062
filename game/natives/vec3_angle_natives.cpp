/*
 * Measures angles between guest vectors and converts between Cartesian and spherical triples. Each
 * native tests its addresses before it forms a reference through VecAt. The angle measures are
 * then left to the math library, while the two conversions are worked out here.
 */
#include "game/natives/vec3_angle_natives.h"

#include <cmath>

#include "bridge/guest_function.h"
#include "game/math/trig.h"
#include "game/math/types.h"
#include "game/math/vec3.h"
#include "game/natives/current_object.h"
#include "game/natives/vec3_arithmetic_natives.h"
#include "orvix/console/crt_math.h"

namespace tarn::natives {

float NativeVec3AngleCos(uint32_t a, uint32_t b) {
  if (!Vec3Readable(a) || !Vec3Readable(b)) return 0.0f;
  return math::Vec3AngleCos(&VecAt(a), &VecAt(b));
}
TARN_GUEST_FUNCTION(NativeVec3AngleCos);

// All three vectors must be readable; otherwise the result is 0, which a caller cannot tell from a
// true sine of 0.
float NativeVec3SignedSine(uint32_t a, uint32_t b, uint32_t n) {
  if (!Vec3Readable(a) || !Vec3Readable(b) || !Vec3Readable(n)) return 0.0f;
  return math::Vec3SignedSine(&VecAt(a), &VecAt(b), &VecAt(n));
}
TARN_GUEST_FUNCTION(NativeVec3SignedSine);

float NativeVec3SignedAngle(uint32_t a, uint32_t b, uint32_t n) {
  if (!Vec3Readable(a) || !Vec3Readable(b) || !Vec3Readable(n)) return 0.0f;
  return math::Vec3SignedAngle(&VecAt(a), &VecAt(b), &VecAt(n));
}
TARN_GUEST_FUNCTION(NativeVec3SignedAngle);

void NativeVec3ToSpherical(uint32_t out, uint32_t v) {
  if (!Vec3Writable(out) || !Vec3Readable(v)) return;
  math::Vec3& o = VecAt(out);
  const math::Vec3& in = VecAt(v);
  // h2 is the squared length in the xy plane and r2 adds z. For (3, 4, 0) both are 25, so the
  // radius is 5, the azimuth atan2(4, 3) and the polar angle atan2(5, 0), a quarter turn.
  float h2 = float(in.y) * float(in.y);
  h2 = std::fma(float(in.x), float(in.x), h2);
  const float r2 = std::fma(float(in.z), float(in.z), h2);
  o.x = std::sqrt(r2);
  o.y = float(orvix::console::GuestAtan2(float(in.y), float(in.x)));
  o.z = float(orvix::console::GuestAtan2(float(std::sqrt(double(h2))), float(in.z)));
}
TARN_GUEST_FUNCTION(NativeVec3ToSpherical);

void NativeVec3FromSpherical(uint32_t out, uint32_t s) {
  if (!Vec3Writable(out) || !Vec3Readable(s)) return;
  const math::Vec3& in = VecAt(s);
  // Both angles are in radians and are read before the first store. A triple of radius 2, azimuth
  // 0 and polar angle pi/2 gives about (2, 0, 0).
  const math::SinCos azimuth = math::SinCosValues(in.y);
  const math::SinCos polar = math::SinCosValues(in.z);
  math::Vec3& o = VecAt(out);
  o.x = (float(in.x) * polar.sin) * azimuth.cos;
  o.y = (float(in.x) * polar.sin) * azimuth.sin;
  o.z = float(in.x) * polar.cos;
}
TARN_GUEST_FUNCTION(NativeVec3FromSpherical);

}  // namespace tarn::natives
