/*
 * Performs small vector operations directly on guest memory, with each operand given as a 32-bit
 * guest address. The copies move components as integers, while the arithmetic works on floats. The
 * sum, scale, difference and absolute value routines take local copies of their inputs and write
 * the result last; the in-place add works through references instead.
 */
#include "game/sound/ambient/sound_vec3.h"

#include <cmath>

#include "game/core/guest_ref.h"
#include "game/math/types.h"
#include "game/sound/ambient/path_constants.h"
#include "game/sound/ambient/planar_vector.h"

namespace tarn::sound {

namespace {

using core::GuestRef;
using math::Vec3;

// Overlays a Vec3 with integers, so that a copy never passes the bits through a float; the size
// assertion below holds the two to the same length.
struct Words {
  orvix::be<uint32_t> x, y, z;
};
static_assert(sizeof(Words) == sizeof(Vec3));

}  // namespace

void SoundVec3Copy(uint32_t destination, uint32_t source) {
  const Words w = GuestRef<Words>(source);
  GuestRef<Words>(destination) = w;
}

void SoundVec3AddTo(uint32_t target, uint32_t addend) {
  // With one address for both operands each component doubles: (1, 2, 3) becomes (2, 4, 6).
  Vec3& t = GuestRef<Vec3>(target);
  const Vec3& a = GuestRef<Vec3>(addend);
  t.x = t.x + a.x;
  t.y = t.y + a.y;
  t.z = t.z + a.z;
}

void SoundVec3AddToB(uint32_t target, uint32_t addend) { SoundVec3AddTo(target, addend); }

void SoundVec3CopyFlat(uint32_t destination, uint32_t source) {
  const Words w = GuestRef<Words>(source);
  Words& d = GuestRef<Words>(destination);
  d.x = w.x;
  d.y = w.y;
  GuestRef<Vec3>(destination).z = kPathZero;
}

void SoundVec3Set(uint32_t destination, double x, double y, double z) {
  GuestRef<Vec3>(destination) = Vec3{float(x), float(y), float(z)};
}

uint32_t SoundVec3Equal(uint32_t a, uint32_t b) { return Vec3Equal(a, b); }

void SoundVec3Sum(uint32_t result, uint32_t a, uint32_t b) {
  const Vec3 p = GuestRef<Vec3>(a);
  const Vec3 q = GuestRef<Vec3>(b);
  GuestRef<Vec3>(result) = Vec3{p.x + q.x, p.y + q.y, p.z + q.z};
}

void SoundVec3ScaleBy(uint32_t result, uint32_t v, uint32_t scalar) {
  const Vec3 p = GuestRef<Vec3>(v);
  const float s = GuestRef<orvix::be<float>>(scalar);
  GuestRef<Vec3>(result) = Vec3{s * p.x, s * p.y, s * p.z};
}

void Vec3Sub(uint32_t result, uint32_t a, uint32_t b) {
  const Vec3 p = GuestRef<Vec3>(a);
  const Vec3 q = GuestRef<Vec3>(b);
  GuestRef<Vec3>(result) = Vec3{p.x - q.x, p.y - q.y, p.z - q.z};
}

void Vec3Abs(uint32_t result, uint32_t v) {
  const Vec3 p = GuestRef<Vec3>(v);
  GuestRef<Vec3>(result) = Vec3{std::fabs(float(p.x)), std::fabs(float(p.y)), std::fabs(float(p.z))};
}

uint32_t Vec3AllBelow(uint32_t v, uint32_t scalar) {
  const Vec3 p = GuestRef<Vec3>(v);
  const float s = GuestRef<orvix::be<float>>(scalar);
  // The sign counts: (-5, 0, 0.5) against 1 gives 1, so a test of magnitude needs Vec3Abs first.
  return p.x < s && p.y < s && p.z < s ? 1 : 0;
}

void Vec3ToVec2(uint32_t result, uint32_t v) {
  const Vec3 p = GuestRef<Vec3>(v);
  Vec2Set(result, p.x, p.y);
}

}  // namespace tarn::sound
