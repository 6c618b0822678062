// The pose math the bone controllers share: the weighted blend of two bone matrices, the
// orthonormal rebuild of three axes and the turning of a matrix's rows toward a direction.
#include "game/physics/pose_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "game/math/matrix_product.h"
#include "game/math/rotation.h"
#include "game/physics/pose_pass.h"

namespace tarn::physics {
namespace {

// Room for single-precision rounding through square roots and products; values that must come out
// exact are compared without it.
constexpr float kTolerance = 2.0e-5f;

// Builds a matrix whose rows 0 to 2 are the rotated axes, row r multiplied by scale[r], with the
// position in row 3. The axis may have any length except zero, since it is divided by its length.
math::Matrix44 Rotation(float ax, float ay, float az, float angle, float scale[3], math::Vec3f position) {
  math::Matrix44 m{};  // the axis-angle build writes the rotation rows only
  math::Vec3 axis;
  const float n = std::sqrt(ax * ax + ay * ay + az * az);
  math::Store(axis, {ax / n, ay / n, az / n});
  math::Matrix44FromAxisAngle(&m, &axis, angle);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m.m[r][c] = float(m.m[r][c]) * scale[r];
  m.m[3][0] = position.x;
  m.m[3][1] = position.y;
  m.m[3][2] = position.z;
  m.m[3][3] = 1.0f;
  return m;
}

// Divides each of the first three rows by its own length, leaving the pure rotation; row 3 and the
// last column are copied as they are. A row of length zero would divide by zero, so the scales
// must be non-zero.
math::Matrix44 Unscaled(const math::Matrix44& m) {
  math::Matrix44 out = m;
  for (int r = 0; r < 3; ++r) {
    const float l = std::sqrt(float(m.m[r][0]) * float(m.m[r][0]) + float(m.m[r][1]) * float(m.m[r][1]) +
                              float(m.m[r][2]) * float(m.m[r][2]));
    for (int c = 0; c < 3; ++c) out.m[r][c] = float(m.m[r][c]) / l;
  }
  return out;
}

// Compares the first three columns only; passing 3 for rows leaves the position out as well.
void ExpectRowsNear(const math::Matrix44& got, const math::Matrix44& want, int rows, const char* what) {
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(float(got.m[r][c]), float(want.m[r][c]), kTolerance) << what << " [" << r << "][" << c << "]";
}

// Rotation rows have length 1, so the length of a scaled row is that row's scale.
float RowLength(const math::Matrix44& m, int r) {
  return std::sqrt(float(m.m[r][0]) * float(m.m[r][0]) + float(m.m[r][1]) * float(m.m[r][1]) +
                   float(m.m[r][2]) * float(m.m[r][2]));
}

TEST(PoseMatrixBlendTest, EndsAndEqualInputsGiveTheRelativeRotationScaleAndPosition) {
  float sa[3] = {1.0f, 2.0f, 0.5f}, sb[3] = {3.0f, 1.0f, 1.5f};
  const math::Matrix44 a = Rotation(0.3f, 1.0f, -0.2f, 1.1f, sa, {1.0f, 2.0f, 3.0f});
  const math::Matrix44 b = Rotation(-0.7f, 0.2f, 0.9f, -0.6f, sb, {-4.0f, 0.0f, 8.0f});
  math::Matrix44 identity{};
  for (int i = 0; i < 4; ++i) identity.m[i][i] = 1.0f;

  math::Matrix44 out;
  // The weight t belongs to the first matrix for scale and position, so 0 gives b's. The rotation
  // is relative instead: it starts at the identity for t = 0 and reaches the whole turn from a to
  // b at t = 1.
  PoseMatrixBlend(0, &out, &a, &b, 0.0f);
  ExpectRowsNear(Unscaled(out), identity, 3, "t = 0 rotation");
  for (int r = 0; r < 3; ++r) EXPECT_NEAR(RowLength(out, r), sb[r], kTolerance) << r;
  for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(float(out.m[3][c]), float(b.m[3][c]));

  // With equal inputs there is no turn between them, and t * x + (1 - t) * x is x, so the result
  // must not depend on t.
  for (const float t : {0.0f, 0.25f, 0.9f, 1.0f}) {
    PoseMatrixBlend(0, &out, &a, &a, t);
    ExpectRowsNear(Unscaled(out), identity, 3, "a = a");
    for (int r = 0; r < 3; ++r) EXPECT_NEAR(RowLength(out, r), sa[r], kTolerance) << "t " << t;
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(float(out.m[3][c]), float(a.m[3][c]), kTolerance);
    // The output matrix was never initialised here, so the exact 0, 0, 0, 1 of the last column
    // must be written by the blend.
    for (int r = 0; r < 3; ++r) EXPECT_EQ(float(out.m[r][3]), 0.0f);
    EXPECT_EQ(float(out.m[3][3]), 1.0f);
  }

  // Each row's scale blends on its own.
  PoseMatrixBlend(0, &out, &a, &b, 0.25f);
  // Row 0 gives 0.25 * 1 + 0.75 * 3 = 2.5, and rows 1 and 2 both give 1.25. The position follows
  // the same weights, its x being 0.25 * 1 - 0.75 * 4 = -2.75.
  for (int r = 0; r < 3; ++r) EXPECT_NEAR(RowLength(out, r), 0.25f * sa[r] + 0.75f * sb[r], kTolerance) << r;
  for (int c = 0; c < 3; ++c)
    EXPECT_NEAR(float(out.m[3][c]), 0.25f * float(a.m[3][c]) + 0.75f * float(b.m[3][c]), kTolerance);
}

// The full blend is the turn that, applied on the first matrix's local side, lands its rotation
// exactly on the second's: rot(a) × R(1) = rot(b). Halfway is half that turn.
TEST(PoseMatrixBlendTest, TheFullBlendComposedOnTheFirstMatrixLandsOnTheSecond) {
  // The first matrix is unscaled, so it can be multiplied as it stands; the second is scaled to
  // show that its scale does not leak into the rotation.
  float one[3] = {1.0f, 1.0f, 1.0f}, scaled[3] = {2.0f, 0.5f, 3.0f};
  const math::Matrix44 a = Rotation(1.0f, 0.5f, 0.0f, 0.8f, one, {0.0f, 0.0f, 0.0f});
  const math::Matrix44 b = Rotation(0.0f, 0.3f, 1.0f, 2.0f, scaled, {5.0f, 6.0f, 7.0f});
  math::Matrix44 full, half, composed, twice;
  PoseMatrixBlend(0, &full, &a, &b, 1.0f);
  const math::Matrix44 r = Unscaled(full);
  math::Matrix44Multiply(&composed, &a, &r);
  ExpectRowsNear(composed, Unscaled(b), 3, "rot(a) x R(1)");
  for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(float(full.m[3][c]), float(a.m[3][c]));

  PoseMatrixBlend(0, &half, &a, &b, 0.5f);
  // At one half the scales are 1.5, 0.75 and 2. They must be taken out before squaring, or the
  // product would not be a pure rotation to compare with the full turn.
  const math::Matrix44 h = Unscaled(half);
  math::Matrix44Multiply(&twice, &h, &h);
  ExpectRowsNear(twice, r, 3, "R(1/2)^2");
}

// One input frame with its variant; result is the expected return value, 1 for a rebuilt frame and
// 0 for a refusal.
struct AxesCase {
  const char* name;
  math::Vec3f u, v, w;
  int32_t variant;
  uint8_t result;
};

TEST(OrthonormalizeAxesTest, RebuildsAnOrthonormalFrameOrRefusesANearZeroVector) {
  const AxesCase cases[] = {
      {"u zero", {0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 1, 0},
      {"w zero", {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, 1, 0},
      {"v parallel to u, variant 0", {2, 0, 0}, {4, 0, 0}, {0, 0, 3}, 0, 0},
      {"skewed, variant 1", {2, 0, 0}, {1, 1, 0}, {0.2f, 0.1f, 3}, 1, 1},
      {"skewed, variant 0", {2, 0, 0}, {1, 1, 0}, {0.2f, 0.1f, 3}, 0, 1},
      {"skewed, variant -1", {0, 3, 0}, {0.1f, 2, 0.3f}, {1, 0.5f, 0}, -1, 1},
  };
  for (const AxesCase& k : cases) {
    SCOPED_TRACE(k.name);
    math::Vec3 u, v, w;
    math::Store(u, k.u);
    math::Store(v, k.v);
    math::Store(w, k.w);
    // Copies for the refusal check: a zero u must leave v and w bit for bit as they were. The
    // other refusing cases check the return value alone.
    const math::Vec3 v0 = v, w0 = w;
    ASSERT_EQ(OrthonormalizeAxes(0, &u, &v, &w, k.variant), k.result);
    if (k.result == 0) {
      if (k.u.x == 0 && k.u.y == 0 && k.u.z == 0) {
        EXPECT_EQ(std::memcmp(&v, &v0, sizeof v), 0);
        EXPECT_EQ(std::memcmp(&w, &w0, sizeof w), 0);
      }
      continue;
    }
    const math::Vec3f a = math::Load(u), b = math::Load(v), c = math::Load(w);
    const auto dot = [](math::Vec3f x, math::Vec3f y) { return x.x * y.x + x.y * y.y + x.z * y.z; };
    // Three unit lengths and three right angles together make the frame orthonormal.
    EXPECT_NEAR(dot(a, a), 1.0f, kTolerance);
    EXPECT_NEAR(dot(b, b), 1.0f, kTolerance);
    EXPECT_NEAR(dot(c, c), 1.0f, kTolerance);
    EXPECT_NEAR(dot(a, b), 0.0f, kTolerance);
    EXPECT_NEAR(dot(a, c), 0.0f, kTolerance);
    EXPECT_NEAR(dot(b, c), 0.0f, kTolerance);
    // u keeps its direction.
    const float n = std::sqrt(dot(k.u, k.u));
    // For example u = (0, 3, 0) has length 3 and must come back as (0, 1, 0).
    EXPECT_NEAR(a.x, k.u.x / n, kTolerance);
    EXPECT_NEAR(a.y, k.u.y / n, kTolerance);
  }
}

// With the variant -1 and v the more nearly parallel to u, w keeps its part perpendicular to u.
TEST(OrthonormalizeAxesTest, VariantMinusOneKeepsTheLessParallelVector) {
  math::Vec3 u, v, w;
  math::Store(u, {0, 3, 0});
  math::Store(v, {0.1f, 2, 0.3f});
  math::Store(w, {1, 0.5f, 0});
  // The cosine to u is about 0.99 for v and 0.45 for w, so v counts as the more parallel. Dropping
  // w's y part of 0.5 leaves (1, 0, 0). Had v been kept instead, w's x would come out near 0.95 in
  // size, not 1.
  ASSERT_EQ(OrthonormalizeAxes(0, &u, &v, &w, -1), 1);
  EXPECT_NEAR(float(w.x), 1.0f, kTolerance);
  EXPECT_NEAR(float(w.y), 0.0f, kTolerance);
  EXPECT_NEAR(float(w.z), 0.0f, kTolerance);
}

TEST(AimMatrixRowsTest, TurnsRowAOntoTheDirectionAndRebuildsAFrame) {
  math::Vec3 d, a, b, e;
  // Already of unit length, as 0.36 + 0.64 = 1, so the turned row can be compared with these
  // numbers directly.
  math::Store(d, {0.0f, 0.6f, 0.8f});
  math::Store(a, {2.0f, 0.0f, 0.0f});
  math::Store(b, {0.0f, 3.0f, 0.0f});
  math::Store(e, {0.0f, 0.0f, 0.0f});
  const math::Vec3 a0 = a, b0 = b;
  // The zero third row makes the call refuse with 0. It must leave a and b untouched, which also
  // lets the second call start from the same two rows.
  EXPECT_EQ(AimMatrixRows(0, &d, &a, &b, &e), 0u);
  EXPECT_EQ(std::memcmp(&a, &a0, sizeof a), 0);
  EXPECT_EQ(std::memcmp(&b, &b0, sizeof b), 0);

  math::Store(e, {0.0f, 0.0f, 0.5f});
  // Only the third row has changed since the refusal. The rows go in with lengths 2, 3 and 0.5,
  // and the checks below expect unit rows, so their scale is not kept.
  ASSERT_EQ(AimMatrixRows(0, &d, &a, &b, &e), 1u);
  const math::Vec3f x = math::Load(a), y = math::Load(b), z = math::Load(e);
  EXPECT_NEAR(x.x, 0.0f, kTolerance);
  EXPECT_NEAR(x.y, 0.6f, kTolerance);
  EXPECT_NEAR(x.z, 0.8f, kTolerance);
  const auto dot = [](math::Vec3f p, math::Vec3f q) { return p.x * q.x + p.y * q.y + p.z * q.z; };
  EXPECT_NEAR(dot(y, y), 1.0f, kTolerance);
  EXPECT_NEAR(dot(z, z), 1.0f, kTolerance);
  EXPECT_NEAR(dot(x, y), 0.0f, kTolerance);
  EXPECT_NEAR(dot(x, z), 0.0f, kTolerance);
  EXPECT_NEAR(dot(y, z), 0.0f, kTolerance);
}

}  // namespace
}  // namespace tarn::physics
