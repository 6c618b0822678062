#include "game/physics/pose_math.h"

#include <cmath>

#include "game/math/matrix_point.h"
#include "game/math/matrix_rows.h"
#include "game/math/quat.h"
#include "game/math/vec3.h"

namespace tarn::physics {

namespace {

constexpr float kUnit = 1.0f;

// The quaternion of the rotation of m's inverse with its rows normalised (the conjugate of the
// normalised rotation's quaternion).
math::Vec4f InverseRotationQuat(const math::Matrix44& m) {
  math::Matrix44 n = m;
  math::Matrix44NormalizeRows(&n);
  math::Matrix44 inverse;
  math::Matrix44InverseRigid(&inverse, &n);
  math::Quat q;
  math::MatrixToQuat(&q, &inverse);
  return math::Load(q);
}

bool NearZero(const math::Vec3& v) { return math::Vec3IsNearZero(&v) != 0; }

void Normalize(math::Vec3& v) {
  const math::Vec3f f = math::Load(v);
  const float k = std::sqrt(kUnit / (f.x * f.x + f.y * f.y + f.z * f.z));
  math::Store(v, {f.x * k, f.y * k, f.z * k});
}

math::Vec3 Cross(const math::Vec3& a, const math::Vec3& b) {
  const math::Vec3f p = math::Load(a), q = math::Load(b);
  math::Vec3 out;
  math::Store(out, {p.y * q.z - p.z * q.y, p.z * q.x - p.x * q.z, p.x * q.y - p.y * q.x});
  return out;
}

float AbsDot(const math::Vec3& a, const math::Vec3& b) {
  return std::fabs(float(a.x) * float(b.x) + float(a.y) * float(b.y) + float(a.z) * float(b.z));
}

}  // namespace

void PoseMatrixBlend(uint32_t, math::Matrix44* out, const math::Matrix44* a, const math::Matrix44* b, float t) {
  math::Vec3 sa, sb;
  math::Matrix44RowLengths(a, &sa);
  math::Matrix44RowLengths(b, &sb);
  // p = conj(qB) ⊗ qA over the inverses' quaternions: the turn r that takes a's rotation onto
  // b's when applied on a's local side (rot(a) × R(p) = rot(b)), so a full blend composed on a
  // lands on b.
  const math::Vec4f p = math::QuatProduct(math::QuatConjugate(InverseRotationQuat(*b)), InverseRotationQuat(*a));
  math::Quat r{0.0f, 0.0f, 0.0f, kUnit};
  math::Quat pq;
  math::Store(pq, p);
  math::QuatConcatFraction(&r, &pq, t);
  math::Matrix44 m;
  math::QuatToMatrix(&r, &m, 1);
  math::Matrix44Orthonormalize(&m);
  const float ra[3] = {sa.x, sa.y, sa.z}, rb[3] = {sb.x, sb.y, sb.z};
  for (int i = 0; i < 3; ++i) {
    const float s = t * ra[i] + (1.0f - t) * rb[i];
    for (int j = 0; j < 3; ++j) out->m[i][j] = float(m.m[i][j]) * s;
    out->m[i][3] = 0.0f;
  }
  for (int j = 0; j < 3; ++j) out->m[3][j] = t * float(a->m[3][j]) + (1.0f - t) * float(b->m[3][j]);
  out->m[3][3] = kUnit;
}

uint8_t OrthonormalizeAxes(uint32_t, math::Vec3* u, math::Vec3* v, math::Vec3* w, int32_t variant) {
  for (math::Vec3* x : {u, v, w}) {
    if (NearZero(*x)) return 0;
    Normalize(*x);
  }
  if (variant < 0) variant = AbsDot(*u, *v) > AbsDot(*u, *w) ? 1 : 0;
  math::Vec3* first;
  math::Vec3* second;
  if (variant > 0) {
    *v = Cross(*w, *u);
    *w = Cross(*u, *v);
    first = v, second = w;
  } else {
    *w = Cross(*u, *v);
    *v = Cross(*w, *u);
    first = w, second = v;
  }
  if (NearZero(*first) || NearZero(*second)) return 0;
  Normalize(*first);
  Normalize(*second);
  return 1;
}

}  // namespace tarn::physics
