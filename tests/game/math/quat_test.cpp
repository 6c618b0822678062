#include "game/math/quat.h"

#include <gtest/gtest.h>

#include "game/math/matrix_point.h"
#include "game/math/quat_interp.h"
#include "game/math/rotation.h"
#include "game/math/trig.h"
#include "tests/game/math/math_test_support.h"

namespace tarn::math {
namespace {

namespace ref = test::ref;
using test::DVec4;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class MathQuatTest : public test::MathMemoryTest {
 protected:
  Quat* MakeQuat(const Vec4f& q) {
    Quat* r = New<Quat>(true);
    test::Put(r, q);
    return r;
  }
  Quat* MakeQuat(const DVec4& q) { return MakeQuat(test::ToFloat(q)); }
  Vec3* MakeVec(float x, float y, float z) {
    Vec3* v = New<Vec3>();
    test::Put(v, x, y, z);
    return v;
  }
};

double Length(const DVec4& q) { return std::sqrt(ref::Dot(q, q)); }
double MaxDifference(const DVec4& a, const DVec4& b) {
  double d = 0;
  for (int i = 0; i < 4; ++i) d = std::max(d, std::fabs(a[i] - b[i]));
  return d;
}
DVec4 Normalized(DVec4 q) {
  const double n = Length(q);
  for (double& c : q) c /= n;
  return q;
}
DVec4 Negated(const DVec4& q) { return {-q[0], -q[1], -q[2], -q[3]}; }
bool AllFinite(const Quat& q) {
  return std::isfinite(float(q.x)) && std::isfinite(float(q.y)) && std::isfinite(float(q.z)) && std::isfinite(float(q.w));
}
// A unit quaternion whose dot product with q1 is d (q1 unit, d in [−1, 1]).
DVec4 AtCosine(const DVec4& q1, const DVec4& perpendicular_hint, double d) {
  DVec4 p = perpendicular_hint;
  const double k = ref::Dot(p, q1);
  for (int i = 0; i < 4; ++i) p[i] -= k * q1[i];
  const double n = Length(p), s = std::sqrt(1 - d * d);
  DVec4 q;
  for (int i = 0; i < 4; ++i) q[i] = d * q1[i] + s * p[i] / n;
  return q;
}

// The spherical path divides by sin θ: with |d| ≤ 0.99 the result is within 1e-5 of the double
// slerp; the linear path within rounding of the linear blend.
TEST_F(MathQuatTest, SlerpFollowsTheReferenceOnBothPaths) {
  test::Random random(21);
  Quat* out = New<Quat>(true);
  for (int n = 0; n < 300; ++n) {
    const DVec4 q0 = random.UnitQuat(), q1 = random.UnitQuat();
    if (std::fabs(ref::Dot(q0, q1)) > 0.99) continue;
    const float t = float(random.Uniform(-0.2, 1.2));
    Quat *a = MakeQuat(q0), *b = MakeQuat(q1);
    QuatSlerp(out, a, b, t);
    EXPECT_LE(MaxDifference(test::ToDouble(*out), ref::Slerp(test::ToDouble(*a), test::ToDouble(*b), t)), 1e-5) << n;
  }
  // d ≥ the blend threshold: the plain linear blend, exactly q0 at t = 0, shorter than unit between.
  const DVec4 q1 = random.UnitQuat();
  const DVec4 q0 = AtCosine(q1, random.UnitQuat(), 0.99999);
  Quat *a = MakeQuat(q0), *b = MakeQuat(q1);
  QuatSlerp(out, a, b, 0.0f);
  EXPECT_EQ(Load(*out), Load(*a));
  QuatSlerp(out, a, b, 0.5f);
  const DVec4 mid = test::ToDouble(*out);
  EXPECT_LT(Length(mid), 1.0);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(mid[i], 0.5 * (float(Load(*a)[i]) + float(Load(*b)[i])), 1e-7);
  // out may be an input.
  QuatSlerp(a, a, b, 1.0f);
  EXPECT_LE(MaxDifference(test::ToDouble(*a), test::ToDouble(*b)), 1e-7);
}

TEST_F(MathQuatTest, SlerpOfOppositeQuaternionsTakesTheLongWayAndStaysFinite) {
  test::Random random(22);
  Quat* out = New<Quat>(true);
  for (int n = 0; n < 50; ++n) {
    const DVec4 q = random.UnitQuat();
    Quat *a = MakeQuat(q), *b = MakeQuat(Negated(q));
    double previous_dot = 1;
    for (int k = 0; k <= 8; ++k) {
      const float t = k / 8.0f;
      QuatSlerp(out, a, b, t);
      ASSERT_TRUE(AllFinite(*out)) << n << " t " << t;
      const DVec4 r = test::ToDouble(*out);
      EXPECT_NEAR(Length(r), 1.0, 1e-5);
      const double dot = ref::Dot(r, q);  // goes from 1 through 0 to −1: cos(tπ)
      EXPECT_NEAR(dot, std::cos(t * M_PI), 1e-5);
      EXPECT_LE(dot, previous_dot + 1e-6);
      previous_dot = dot;
    }
    QuatSlerp(out, a, b, 0.0f);
    EXPECT_LE(MaxDifference(test::ToDouble(*out), q), 1e-6) << "q0 is not flipped";
  }
}

TEST_F(MathQuatTest, SlerpOfNearlyOppositeQuaternionsKeepsTheSphericalResult) {
  test::Random random(23);
  Quat* out = New<Quat>(true);
  for (double d : {-0.99995, -0.999999, -0.99999999}) {
    for (int n = 0; n < 20; ++n) {
      const DVec4 q1 = random.UnitQuat();
      Quat *a = MakeQuat(AtCosine(q1, random.UnitQuat(), d)), *b = MakeQuat(q1);
      for (float t : {0.0f, 0.3f, 0.5f, 1.0f}) {
        QuatSlerp(out, a, b, t);
        // Against the slerp of the rotations that the rounded inputs stand for: the plain formula
        // on inputs a rounding off unit length would be off by that rounding over sin² θ.
        const DVec4 expected = ref::Slerp(Normalized(test::ToDouble(*a)), Normalized(test::ToDouble(*b)), t);
        EXPECT_LE(MaxDifference(test::ToDouble(*out), expected), 2e-5) << d << " t " << t;
      }
    }
  }
  // A cosine that rounding pushed below −1 stays finite.
  int seen = 0;
  for (int n = 0; n < 2000 && seen < 20; ++n) {
    const Vec4f q = test::ToFloat(random.UnitQuat());
    const Vec4f minus = {-q[0], -q[1], -q[2], -q[3]};
    if (!(QuatDot(q, minus) < -1.0f)) continue;
    ++seen;
    QuatSlerp(out, MakeQuat(q), MakeQuat(minus), 0.25f);
    EXPECT_TRUE(AllFinite(*out));
  }
  EXPECT_GT(seen, 0);
  QuatSlerp(out, MakeQuat(Vec4f{kNaN, 0, 0, 1}), MakeQuat(Vec4f{0, 0, 0, 1}), 0.5f);
  EXPECT_TRUE(std::isnan(float(out->w))) << "a NaN dot product takes the spherical path";
}

TEST_F(MathQuatTest, ShortAndLongArcSlerps) {
  Quat* out = New<Quat>(true);
  test::Random random(24);
  const DVec4 q = random.UnitQuat();
  // Equal inputs blend linearly to q for every t.
  for (float t : {0.0f, 0.5f, 1.0f}) {
    QuatSlerpShortArc(out, MakeQuat(q), MakeQuat(q), t);
    EXPECT_LE(MaxDifference(test::ToDouble(*out), q), 1e-7);
  }
  // Short arc with q1 = −q0: q0 is negated and the result is q1.
  for (float t : {0.0f, 0.5f, 1.0f}) {
    QuatSlerpShortArc(out, MakeQuat(q), MakeQuat(Negated(q)), t);
    EXPECT_LE(MaxDifference(test::ToDouble(*out), Negated(q)), 1e-7);
  }
  // A dot product of exactly 0 negates neither way.
  Quat *x = MakeQuat(Vec4f{1, 0, 0, 0}), *y = MakeQuat(Vec4f{0, 1, 0, 0});
  for (auto slerp : {&QuatSlerpShortArc, &QuatSlerpLongArc}) {
    slerp(out, x, y, 0.5f);
    EXPECT_NEAR(out->x, M_SQRT1_2, 2e-6);
    EXPECT_NEAR(out->y, M_SQRT1_2, 2e-6);
  }
  // Against the reference: the short arc ends at q1 along the shorter way, the long arc the other.
  for (int n = 0; n < 100; ++n) {
    const DVec4 q0 = random.UnitQuat(), q1 = random.UnitQuat();
    const double d = ref::Dot(q0, q1);
    if (std::fabs(d) > 0.99) continue;
    const float t = float(random.Uniform(0, 1));
    QuatSlerpShortArc(out, MakeQuat(q0), MakeQuat(q1), t);
    EXPECT_LE(MaxDifference(test::ToDouble(*out), ref::Slerp(d < 0 ? Negated(q0) : q0, q1, t)), 1e-5);
    QuatSlerpLongArc(out, MakeQuat(q0), MakeQuat(q1), t);
    EXPECT_LE(MaxDifference(test::ToDouble(*out), ref::Slerp(d > 0 ? Negated(q0) : q0, q1, t)), 1e-5);
  }
  // The long arc between equal inputs is a full turn: finite, from −q to q.
  for (float t : {0.0f, 0.5f, 1.0f}) {
    QuatSlerpLongArc(out, MakeQuat(q), MakeQuat(q), t);
    ASSERT_TRUE(AllFinite(*out));
    EXPECT_NEAR(ref::Dot(test::ToDouble(*out), q), -std::cos(t * M_PI), 1e-5);
  }
  // out may be q0 or q1.
  Quat* a = MakeQuat(q);
  QuatSlerpShortArc(a, a, y, 1.0f);
  EXPECT_LE(MaxDifference(test::ToDouble(*a), test::ToDouble(*y)), 1e-5);
}

TEST_F(MathQuatTest, FromAxisAngle) {
  Quat* out = New<Quat>();
  QuatFromAxisAngle(out, MakeVec(0, 0, 1), 0.0f);
  EXPECT_EQ(Load(*out), (Vec4f{0, 0, 0, 1}));
  const test::DVec3 axis = {2.0 / 7, -3.0 / 7, 6.0 / 7};
  QuatFromAxisAngle(out, MakeVec(float(axis[0]), float(axis[1]), float(axis[2])), 2.2f);
  EXPECT_LE(MaxDifference(test::ToDouble(*out), ref::AxisAngle(axis, 2.2)), 2e-6);
  QuatFromAxisAngle(out, MakeVec(0, 0, 2), float(M_PI / 3));
  EXPECT_NEAR(out->z, 1.0, 2e-6) << "the axis is not normalised";
}

TEST_F(MathQuatTest, FromTwoVectors) {
  Quat* out = New<Quat>(true);
  const Vec4f identity = {0, 0, 0, 1};
  // Parallel and zero-length inputs give exactly the identity.
  for (auto [a, b] : {std::pair{MakeVec(1, 2, 3), MakeVec(1, 2, 3)}, std::pair{MakeVec(0, 0, 0), MakeVec(1, 0, 0)},
                      std::pair{MakeVec(1, 0, 0), MakeVec(0, 0, 0)}, std::pair{MakeVec(2, 0, 0), MakeVec(5, 0, 0)}}) {
    test::Put(out, {9, 9, 9, 9});
    QuatFromTwoVectors(out, a, b);
    EXPECT_EQ(Load(*out), identity);
  }
  // Opposite directions: a half turn about the constructed perpendicular (−0, 1, 0).
  QuatFromTwoVectors(out, MakeVec(1, 0, 0), MakeVec(-1, 0, 0));
  EXPECT_EQ(test::Bits(out->x), 0x80000000u);
  EXPECT_NEAR(out->y, 1, 1e-6);
  EXPECT_EQ(out->z, 0.0f);
  EXPECT_NEAR(out->w, 0, 1e-6);
  // Ties of the largest component go to the later one: (1, 1, 1) picks z, axis (1, 0, −1)/√2.
  QuatFromTwoVectors(out, MakeVec(1, 1, 1), MakeVec(-1, -1, -1));
  EXPECT_NEAR(out->x, M_SQRT1_2, 1e-6);
  EXPECT_EQ(test::Bits(out->y), 0u);
  EXPECT_NEAR(out->z, -M_SQRT1_2, 1e-6);
  // General directions: the quaternion turns a onto b.
  test::Random random(25);
  Vec3* turned = New<Vec3>();
  for (int n = 0; n < 100; ++n) {
    const float a[3] = {float(random.Uniform(-5, 5)), float(random.Uniform(-5, 5)), float(random.Uniform(-5, 5))};
    const float b[3] = {float(random.Uniform(-5, 5)), float(random.Uniform(-5, 5)), float(random.Uniform(-5, 5))};
    QuatFromTwoVectors(out, MakeVec(a[0], a[1], a[2]), MakeVec(b[0], b[1], b[2]));
    EXPECT_NEAR(Length(test::ToDouble(*out)), 1.0, 2e-6);
    test::Put(turned, a[0], a[1], a[2]);
    QuatRotateVector3(out, turned);
    const double la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    const double lb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
    const test::DVec3 r = test::ToDouble(*turned);
    // A nearly parallel or opposite pair is ill-conditioned; random pairs stay far from both.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(r[i] / la, b[i] / lb, 2e-4) << n;
  }
}

TEST_F(MathQuatTest, ToAxisAngle) {
  Vec3* axis = New<Vec3>();
  auto* angle = New<orvix::be<float>>();
  QuatToAxisAngle(MakeQuat(Vec4f{0, 0, 0, 1}), axis, angle);
  EXPECT_EQ(test::ToDouble(*axis), (test::DVec3{0, 0, 0}));
  EXPECT_EQ(*angle, 0.0f);
  const test::DVec3 unit = {2.0 / 7, -3.0 / 7, 6.0 / 7};
  QuatToAxisAngle(MakeQuat(ref::AxisAngle(unit, 1.9)), axis, angle);
  const test::DVec3 r = test::ToDouble(*axis);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(r[i], unit[i], 1e-6);
  EXPECT_NEAR(*angle, 1.9, 2e-6);
}

TEST_F(MathQuatTest, ToMatrixWritesTheRotationAndColumnThree) {
  const float sentinel = 4.0f;
  Mat4f filled;
  for (auto& row : filled) row.fill(sentinel);
  Matrix44* m = New<Matrix44>();
  test::Put(m, filled);
  const DVec4 q = ref::AxisAngle({1, 2, 3}, 0.7);
  QuatToMatrix(MakeQuat(q), m, 0);
  const test::DMat expected = ref::QuatToMatrix(q);
  const Mat4f r = Load(*m);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(r[i][j], expected[i][j], 5e-7);
    EXPECT_EQ(r[i][3], 0.0f);
    EXPECT_EQ(r[3][i], sentinel) << "the translation stays";
  }
  EXPECT_EQ(r[3][3], 1.0f);
  QuatToMatrix(MakeQuat(q), m, 1);
  EXPECT_EQ(Load(*m)[3], (Vec4f{0, 0, 0, 1}));
  // (0, 0, sin(a/2), cos(a/2)) gives the rotation about Z.
  Matrix44* z = New<Matrix44>();
  Matrix44BuildAxisRotation(z, 0.9f);
  QuatToMatrix(MakeQuat(Vec4f{0, 0, float(std::sin(0.45)), float(std::cos(0.45))}), m, 1);
  EXPECT_LE(test::MaxDifference(test::ToDouble(*m), test::ToDouble(*z)), 2e-6);
}

TEST_F(MathQuatTest, RotateVector) {
  test::Random random(26);
  Vec3* v = New<Vec3>();
  for (int n = 0; n < 100; ++n) {
    const DVec4 q = random.UnitQuat();
    const test::DVec3 p = {random.Uniform(-10, 10), random.Uniform(-10, 10), random.Uniform(-10, 10)};
    test::Put(v, float(p[0]), float(p[1]), float(p[2]));
    Quat* qr = MakeQuat(q);
    QuatRotateVector3(qr, v);
    const test::DVec3 e = ref::Transform(ref::QuatToMatrix(test::ToDouble(*qr)), {float(p[0]), float(p[1]), float(p[2])});
    const test::DVec3 r = test::ToDouble(*v);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(r[i], e[i], 1e-5) << n;
  }
  // v may overlap q: both are read before v is written.
  Quat* q = MakeQuat(Vec4f{0, 0, float(std::sin(0.5)), float(std::cos(0.5))});
  auto* overlapping = reinterpret_cast<Vec3*>(q);
  QuatRotateVector3(q, overlapping);
  const test::DVec3 r = test::ToDouble(*overlapping);
  EXPECT_NEAR(r[2], std::sin(0.5), 1e-6) << "a vector along the axis keeps its z";
}

TEST_F(MathQuatTest, EulerAnglesRoundTrip) {
  test::Random random(27);
  auto* angles = New<std::array<orvix::be<float>, 3>>();
  Matrix44* m = New<Matrix44>();
  Quat* q = New<Quat>(true);
  for (int n = 0; n < 100; ++n) {
    const double first = random.Uniform(-3, 3), second = random.Uniform(-1.5, 1.5), third = random.Uniform(-3, 3);
    const test::DMat rotation =
        ref::Multiply(ref::Multiply(ref::RotationZ(third), ref::RotationX(second)), ref::RotationY(first));
    test::Put(m, test::ToFloat(rotation));
    MatrixToQuat(q, m);
    QuatToEulerAngles(q, &(*angles)[0], &(*angles)[1], &(*angles)[2]);
    const double tolerance = 2e-5 / std::cos(second);
    EXPECT_NEAR((*angles)[0], first, tolerance) << n;
    EXPECT_NEAR((*angles)[1], second, 2e-5) << n;
    EXPECT_NEAR((*angles)[2], third, tolerance) << n;
  }
  // Past the gimbal threshold the middle angle is s times a quarter turn and the third is 0.
  const DVec4 up = ref::AxisAngle({1, 0, 0}, M_PI / 2);
  QuatToEulerAngles(MakeQuat(up), &(*angles)[0], &(*angles)[1], &(*angles)[2]);
  const float x = float(up[0]), w = float(up[3]);
  EXPECT_EQ((*angles)[1], (-2.0f * (0.0f - x * w)) * kHalfPi);
  EXPECT_EQ(test::Bits((*angles)[2]), 0u);
}

TEST_F(MathQuatTest, ConcatFraction) {
  test::Random random(28);
  for (int n = 0; n < 200; ++n) {
    const DVec4 q0 = random.UnitQuat(), r0 = random.UnitQuat();
    const float t = float(random.Uniform(0, 1));
    Quat *q = MakeQuat(q0), *r = MakeQuat(r0);
    const DVec4 qd = test::ToDouble(*q), rd = test::ToDouble(*r);
    QuatConcatFraction(q, r, t);
    // The reference: f = slerp from ±identity to r, q negated when q·f < 0, then normalised q ⊗ f.
    const DVec4 e = {0, 0, 0, rd[3] < 0 ? -1.0 : 1.0};
    const DVec4 f = std::fabs(rd[3]) >= 0.9999
                        ? DVec4{t * rd[0], t * rd[1], t * rd[2], t * rd[3] + (1 - t) * e[3]}
                        : ref::Slerp(e, rd, t);
    const DVec4 a = ref::Dot(qd, f) < 0 ? Negated(qd) : qd;
    DVec4 p = ref::Product(a, f);
    const double length = Length(p);
    for (double& c : p) c /= length;
    EXPECT_LE(MaxDifference(test::ToDouble(*q), p), 1e-5) << n;
  }
  // t = 0 keeps q's rotation, normalised and with the sign of the identity's side.
  Quat* q = MakeQuat(Vec4f{0, 0, -0.6f, -0.8f});
  QuatConcatFraction(q, MakeQuat(ref::AxisAngle({0, 1, 0}, 1)), 0.0f);
  EXPECT_LE(MaxDifference(test::ToDouble(*q), {0, 0, 0.6, 0.8}), 1e-6) << "negated: q·f < 0";
  // t = 1 applies all of r.
  q = MakeQuat(Vec4f{0, 0, 0, 1});
  const DVec4 r = ref::AxisAngle({0, 1, 0}, 1.2);
  QuatConcatFraction(q, MakeQuat(r), 1.0f);
  EXPECT_LE(MaxDifference(test::ToDouble(*q), r), 2e-6);
  // A zero product gives the zero quaternion.
  q = MakeQuat(Vec4f{0, 0, 0, 0});
  QuatConcatFraction(q, MakeQuat(r), 0.5f);
  EXPECT_EQ(Load(*q), (Vec4f{0, 0, 0, 0}));
}

}  // namespace
}  // namespace tarn::math
