// Which routines fuse their multiply-adds and which run in the vector unit's flushing mode: one
// boundary case per routine family, where the other choice gives a different result.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "game/math/matrix_point.h"
#include "game/math/matrix_product.h"
#include "game/math/matrix_rows.h"
#include "game/math/outline.h"
#include "game/math/quat.h"
#include "game/math/trig.h"
#include "game/math/vec3.h"
#include "tests/game/math/outline_test_support.h"

namespace tarn::math {
namespace {

class MathFloatConventionsTest : public test::OutlineMemoryTest {
 protected:
  Matrix44* Matrix(const Mat4f& m) {
    Matrix44* r = NewArray<Matrix44>(1);
    Store(*r, m);
    return r;
  }
  Quat* MakeQuat(const Vec4f& q) {
    Quat* r = NewArray<Quat>(1);
    Store(*r, q);
    return r;
  }
};

// 1 + 2^-12 squared is 1 + 2^-11 + 2^-24: one rounding keeps the last term, two lose it.
constexpr float kOnePlus = 1.0f + 0x1p-12f;

TEST_F(MathFloatConventionsTest, FusedMultiplyAddsWhereTheConsoleFusesThem) {
  {
    // The point transform adds each product by one fused multiply-add.
    Mat4f m = kIdentity;
    m[0][0] = kOnePlus;
    m[1][0] = 1;  // x = (1 + 2^-12)·(1 + 2^-12) + (−1)·1
    Vec3* out = Point(7, 7, 7);
    TransformPoint(out, Matrix(m), Point(kOnePlus, -1, 0));
    EXPECT_EQ(float(out->x), 0x1p-11f + 0x1p-24f) << "TransformPoint";
  }
  {
    // The Vec3 helpers' cross product: a fused (1 + 2^-12)² − 1 is 2^-24 above the tolerance 2^-11.
    EXPECT_EQ(Vec3CrossNearZero(Point(kOnePlus, 1, 0), Point(1, kOnePlus, 0), 0x1p-11f), 0u) << "Vec3CrossNearZero";
  }
  {
    // The sine and cosine reduce the angle by k·2π in one rounding: 19 − 3·2π is not 19 − (3·2π).
    const float once = float(19.0 - 3.0 * double(kTwoPi));
    const float twice = 19.0f - 3.0f * kTwoPi;
    ASSERT_NE(once, twice);
    orvix::be<float>* s = NewArray<orvix::be<float>>(4);
    SinCosPair(&s[0], &s[1], 19.0f);
    SinCosPair(&s[2], &s[3], once);
    EXPECT_EQ(float(s[0]), float(s[2])) << "SinCosPair";
    EXPECT_EQ(float(s[1]), float(s[3])) << "SinCosPair";
    SinCosPair(&s[2], &s[3], twice);
    EXPECT_NE(float(s[0]), float(s[2])) << "the case tells the two apart";
  }
}

TEST_F(MathFloatConventionsTest, SeparateRoundingsWhereTheConsoleDoesNotFuse) {
  {
    // The outline's cross product rounds both products: (1 + 2^-12)(2 + 2^-11) rounds to 2 + 2^-10,
    // which is the other product exactly, so (0, 0) lies on the edge A → B (fused: 2^-23 off it,
    // and outside the clockwise contour).
    const test::Contour hole = {{kOnePlus, -1 - 0x1p-11f}, {-1 + 0x1p-12f, 1}, {3, 0.5f}};
    EXPECT_EQ(OutlineContainsPoint(MakeOutline({hole}), Point(0, 0)), 1u) << "OutlineContainsPoint";
  }
  {
    // The matrix product's four-term sums: a rounded (1 + 2^-12)² plus −1.
    Mat4f a{}, b{};
    a[0] = {kOnePlus, -1, 0, 0};
    b[0] = {kOnePlus, 0, 0, 0};
    b[1] = {1, 0, 0, 0};
    Matrix44* out = Matrix(kIdentity);
    Matrix44Multiply(out, Matrix(a), Matrix(b));
    EXPECT_EQ(float(out->m[0][0]), 0x1p-11f) << "Matrix44Multiply";
  }
  {
    // The linear blend of nearly equal quaternions: 0.28·(1 − t) + 0.28·t with t = 1/3 is
    // 0x1.1eb85p-2 with two roundings, 0.28 itself with one.
    const Vec4f q = {0.28f, 0.96f, 0, 0};
    Quat* out = MakeQuat({});
    QuatSlerp(out, MakeQuat(q), MakeQuat(q), 1.0f / 3.0f);
    EXPECT_EQ(float(out->x), 0x1.1eb85p-2f) << "QuatSlerp";
  }
}

// A subnormal in, and what comes out: zero where the routine runs on the vector unit, the
// subnormal (or what scalar arithmetic makes of it) where it runs on the scalar unit.
TEST_F(MathFloatConventionsTest, SubnormalsFlushedOnTheVectorUnitAndKeptOnTheScalarUnit) {
  constexpr float kTiny = 1e-40f;
  struct Case {
    const char* routine;
    bool flushed;
    float kept;  // the result when subnormals are kept
    std::function<float()> run;
  };
  const Case cases[] = {
      {"Matrix44MultiplyAffine", true, kTiny,
       [&] {
         Mat4f b = kIdentity;
         b[3][0] = kTiny;
         Matrix44* out = Matrix(kIdentity);
         Matrix44MultiplyAffine(out, Matrix(kIdentity), Matrix(b));
         return float(out->m[3][0]);
       }},
      {"Matrix44NormalizeRows", true, kTiny,
       [&] {
         Mat4f m = kIdentity;
         m[0][1] = kTiny;
         Matrix44* r = Matrix(m);
         Matrix44NormalizeRows(r);
         return float(r->m[0][1]);
       }},
      {"QuatSlerp", true, kTiny,
       [&] {
         const Vec4f q = {kTiny, 0, 0, 1};
         Quat* out = MakeQuat({});
         QuatSlerp(out, MakeQuat(q), MakeQuat(q), 0.5f);
         return float(out->x);
       }},
      {"SinCosPair", true, kTiny,
       [&] {
         orvix::be<float>* s = NewArray<orvix::be<float>>(2);
         SinCosPair(&s[0], &s[1], kTiny);
         return float(s[0]);
       }},
      {"VecSin", true, kTiny, [] { return VecSin({kTiny, 0, 0, 0})[0]; }},
      {"VecTan4", true, kTiny, [] { return VecTan4({kTiny, 0, 0, 0})[0]; }},
      {"ArcSinApprox", true, kTiny, [] { return ArcSinApprox(kTiny); }},
      {"TransformPoint", false, kTiny,
       [&] {
         Mat4f m = kIdentity;
         m[3][0] = kTiny;
         Vec3* out = Point(7, 7, 7);
         TransformPoint(out, Matrix(m), Point(0, 0, 0));
         return float(out->x);
       }},
      {"Matrix44InverseRigid", false, -kTiny,
       [&] {
         Mat4f m = kIdentity;
         m[3][0] = kTiny;
         Matrix44* out = Matrix(kIdentity);
         Matrix44InverseRigid(out, Matrix(m));
         return float(out->m[3][0]);
       }},
      {"Matrix44ExtractScale (a subnormal square)", false, std::sqrt(1e-20f * 1e-20f),
       [&] {
         Mat4f m = kIdentity;
         m[0] = {1e-20f, 0, 0, 0};
         Matrix44* out = Matrix(kIdentity);
         Matrix44ExtractScale(out, Matrix(m));
         return float(out->m[0][0]);
       }},
      {"Vec3ProjectOntoPlane", false, kTiny,
       [&] {
         Vec3* v = Point(kTiny, 0, 0);
         Vec3ProjectOntoPlane(v, Point(0, 0, 1));
         return float(v->x);
       }},
  };
  for (const Case& c : cases) {
    ResetHeap();
    ASSERT_NE(c.kept, 0.0f) << c.routine;
    EXPECT_EQ(c.run(), c.flushed ? 0.0f : c.kept) << c.routine;
  }
}

}  // namespace
}  // namespace tarn::math
