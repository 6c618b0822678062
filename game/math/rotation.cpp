/*
 * Builds rotation matrices from angles, reads angles back and turns matrices in place. Rows are
 * the images of the axes, the same layout as QuatToMatrix, and the signs of the sine terms follow
 * from that in every routine. Matrix44ToEulerAngles depends on the exact element layout of
 * Matrix44FromEulerAngles, so the two must change together.
 */
#include "game/math/rotation.h"

#include <cmath>

#include "game/math/trig.h"
#include "orvix/console/crt_math.h"

namespace tarn::math {
namespace {

// Below this |cos b| the extraction treats b as ±π/2.
constexpr float kNearVerticalTolerance = 1.0e-6f;

float Atan2(float y, float x) { return float(orvix::console::GuestAtan2(y, x)); }

}  // namespace

void Matrix44BuildRotation(Matrix44* out, const Matrix44* source) {
  Mat4f m = Load(*source);
  for (int i = 0; i < 3; ++i) m[i][3] = 0.0f;
  m[3] = {0.0f, 0.0f, 0.0f, 1.0f};
  Store(*out, m);
}

void Matrix44BuildAxisRotationX(Matrix44* out, float angle) {
  const SinCos sc = SinCosValues(angle);
  Store(*out, {{{1, 0, 0, 0}, {0, sc.cos, sc.sin, 0}, {0, -sc.sin, sc.cos, 0}, {0, 0, 0, 1}}});
}

void Matrix44BuildAxisRotationY(Matrix44* out, float angle) {
  const SinCos sc = SinCosValues(angle);
  Store(*out, {{{sc.cos, 0, -sc.sin, 0}, {0, 1, 0, 0}, {sc.sin, 0, sc.cos, 0}, {0, 0, 0, 1}}});
}

void Matrix44BuildAxisRotation(Matrix44* out, float angle) {
  const SinCos sc = SinCosValues(angle);
  Store(*out, {{{sc.cos, sc.sin, 0, 0}, {-sc.sin, sc.cos, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}});
}

void Matrix44FromEulerAngles(Matrix44* out, float a, float b, float c) {
  const float angles[3] = {a, b, c};
  SinCos r[3];
  SinCosValues(angles, r);
  const float sa = r[0].sin, ca = r[0].cos, sb = r[1].sin, cb = r[1].cos, sc = r[2].sin, cc = r[2].cos;
  Store(*out, {{{cc * cb, (sa * sb) * cc - ca * sc, (sb * ca) * cc + sa * sc, 0},
                {cb * sc, (sa * sb) * sc + cc * ca, (sb * ca) * sc - cc * sa, 0},
                {-sb, cb * sa, cb * ca, 0},
                {0, 0, 0, 1}}});
}

void Matrix44ToEulerAngles(const Matrix44* matrix, Vec3* out) {
  const Mat4f m = Load(*matrix);
  // Column 0 starts with cos c · cos b and sin c · cos b, so h is |cos b|. The middle angle
  // therefore stays within ±π/2; a larger b comes back as an equivalent set of three angles.
  const float h = std::sqrt(m[1][0] * m[1][0] + m[0][0] * m[0][0]);
  const float y = Atan2(-m[2][0], h);
  float x, z;
  if (h > kNearVerticalTolerance) {
    x = Atan2(m[2][1], m[2][2]);
    z = Atan2(m[1][0], m[0][0]);
  } else {  // also a NaN h
    // With cos b near 0 the elements used above vanish. These give a - c at b = π/2 and a + c at b
    // = -π/2: a = 0.7 and c = 0.2 return 0.5 or 0.9.
    x = Atan2(-m[1][2], m[1][1]);
    z = 0.0f;
  }
  Store(*out, {x, y, z});
}

void Matrix44FromAxisAngle(Matrix44* out, const Vec3* axis, float angle) {
  const SinCos half = SinCosValues(angle * 0.5f);
  const float qx = axis->x * half.sin, qy = axis->y * half.sin, qz = axis->z * half.sin, qw = half.cos;
  const float x2 = 2.0f * qx, y2 = 2.0f * qy, z2 = 2.0f * qz;
  auto& m = out->m;
  // Elements are written straight into out, so its column 3 and row 3 keep their values. A quarter
  // turn about (0, 0, 1) has qz = qw = √½, which makes m[0][0] 0 and m[0][1] 1.
  m[0][0] = 1.0f - (qz * z2 + qy * y2);
  m[0][1] = qx * y2 + z2 * qw;
  m[0][2] = qx * z2 - y2 * qw;
  m[1][0] = qx * y2 - z2 * qw;
  m[1][1] = 1.0f - (qz * z2 + qx * x2);
  m[1][2] = qy * z2 + x2 * qw;
  m[2][0] = qx * z2 + y2 * qw;
  m[2][1] = qy * z2 - x2 * qw;
  m[2][2] = 1.0f - (qy * y2 + qx * x2);
}

void Matrix44RotateAboutAxisB(Matrix44* m, float angle) {
  const SinCos sc = SinCosValues(angle);
  for (int j = 0; j < 3; ++j) {
    // Both old values are read before either row is written, or row 2 would be built from the
    // already turned row 1.
    const float r1 = m->m[1][j], r2 = m->m[2][j];
    m->m[1][j] = r2 * sc.sin + r1 * sc.cos;
    m->m[2][j] = r2 * sc.cos - r1 * sc.sin;
  }
}

void Matrix44RotateAboutAxis(Matrix44* m, float angle) {
  const SinCos sc = SinCosValues(angle);
  for (int j = 0; j < 3; ++j) {
    const float r0 = m->m[0][j], r2 = m->m[2][j];
    // The sine signs are opposite to those of the X turn: a quarter turn of the identity gives row
    // 0 = (0, 0, -1) and row 2 = (1, 0, 0), as Matrix44BuildAxisRotationY does.
    m->m[0][j] = sc.cos * r0 - sc.sin * r2;
    m->m[2][j] = r2 * sc.cos + r0 * sc.sin;
  }
}

}  // namespace tarn::math
