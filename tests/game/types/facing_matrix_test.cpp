// Facing matrices against a double-precision reference of the same construction: full and axial
// modes for rotated objects, scaled objects facing as their unscaled selves, the degenerate
// offsets that still give finite matrices, and neither mode leaving the rotation alone.
#include "game/types/facing_matrix.h"

#include <array>
#include <cmath>
#include <string>

#include "game/math/matrix_point.h"
#include "game/math/types.h"
#include "tests/support/definition_fixture.h"

namespace tarn::test {
namespace {

using namespace types;
using D3 = std::array<double, 3>;
using D44 = std::array<std::array<double, 4>, 4>;

// Right-handed cross product, so for the unit rows of a rotation y × z gives back x.
D3 Cross(const D3& a, const D3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double Length(const D3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
D3 Scaled(const D3& v, double k) { return {v[0] * k, v[1] * k, v[2] * k}; }
D3 Row(const D44& m, int r) { return {m[r][0], m[r][1], m[r][2]}; }
// Points are row vectors here, so the left factor acts first: Multiply(rz, rx) in Placed turns
// about z and then about x. The products are summed into out, which therefore has to start zeroed.
D44 Multiply(const D44& a, const D44& b) {
  D44 out{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) out[i][j] += a[i][k] * b[k][j];
  return out;
}

// The construction in double precision; rows of the object are always measured for scale.
D44 Reference(uint32_t mode, const D44& object, const D44& reference, const D44& caller) {
  // The lengths are divided out of y and z now and multiplied back in at the end, so rows 1 and 2
  // of the object must not be zero. Row 0 gives just its length, because the full mode rebuilds x
  // as y × z.
  const double lengths[3] = {Length(Row(object, 0)), Length(Row(object, 1)), Length(Row(object, 2))};
  const D3 y = Scaled(Row(object, 1), 1 / lengths[1]), z = Scaled(Row(object, 2), 1 / lengths[2]);
  D3 d = {object[3][0] - reference[3][0], object[3][1] - reference[3][1], object[3][2] - reference[3][2]};
  // An offset whose largest component does not exceed the threshold stays unnormalised. With both
  // positions equal d is zero, and dividing by its length would fill the matrix with NaN.
  if (std::fmax(std::fabs(d[0]), std::fmax(std::fabs(d[1]), std::fabs(d[2]))) > kFacingMinOffset) d = Scaled(d, 1 / Length(d));
  D44 out = caller;
  // Full is tested first, so it wins when both bits are set.
  if (mode & FacingMode::kFull) {
    const D3 e = Scaled(d, -1), v = Row(reference, 2), x = Cross(y, z), ve = Cross(v, e);
    // With -y, x and z as columns, m1 takes those object axes to the unit axes, and m2 takes these
    // on to e, v × e and v. The product thus turns the object's -y toward the reference position
    // and its z onto the reference's third row.
    const D44 m1 = {{{-y[0], x[0], z[0], 0}, {-y[1], x[1], z[1], 0}, {-y[2], x[2], z[2], 0}, {0, 0, 0, 1}}};
    const D44 m2 = {{{e[0], e[1], e[2], 0}, {ve[0], ve[1], ve[2], 0}, {v[0], v[1], v[2], 0}, {0, 0, 0, 1}}};
    out = Multiply(m1, m2);
  } else if (mode & FacingMode::kAxial) {
    // Row 2 keeps its scale here. For scale {2, 3, 0.5}, w has length 1 while a × w and a have
    // 0.5, so after the final scaling the rows measure 2, 1.5 and 0.25.
    const D3 a = Row(object, 2);
    D3 w = Cross(d, a);
    // When d and a are parallel, w is zero or rounding noise; it is left that small instead of
    // being blown up to an arbitrary unit direction.
    if (Length(w) > 1e-6) w = Scaled(w, 1 / Length(w));
    const D3 aw = Cross(a, w);
    out[0] = {w[0], w[1], w[2], 0};
    out[1] = {aw[0], aw[1], aw[2], 0};
    out[2] = {a[0], a[1], a[2], 0};
    out[3][3] = 1;
  }
  // This runs in every mode, so without a mode bit the caller's rows are multiplied too. Element
  // [3][3] is not touched here or below.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) out[r][c] *= lengths[r];
  for (int c = 0; c < 3; ++c) out[3][c] = object[3][c];
  return out;
}

// Rows 0 to 2 a rotation by angle about z, then about x, scaled per row; row 3 the position.
D44 Placed(double angle, const D3& scale, const D3& position) {
  // The tilt about x is fixed. It makes row 2 (0, -sin 0.4, cos 0.4) times its scale whatever the
  // angle, so unit-scale objects and viewers share their third row.
  const double c = std::cos(angle), s = std::sin(angle), c2 = std::cos(0.4), s2 = std::sin(0.4);
  const D44 rz = {{{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  const D44 rx = {{{1, 0, 0, 0}, {0, c2, s2, 0}, {0, -s2, c2, 0}, {0, 0, 0, 1}}};
  D44 m = Multiply(rz, rx);
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) m[r][k] *= scale[r];
  m[3] = {position[0], position[1], position[2], 1};
  return m;
}

class FacingMatrixTest : public DefinitionTest {
 protected:
  void SetUp() override {
    DefinitionTest::SetUp();
    // The page holding the tolerance table must be committed before the values are stored in it.
    CommitOrFail(math::kRowScaleToleranceAddress & ~0xFFFu, 0x1000);
    for (auto& t : At<math::RowScaleTolerance>(math::kRowScaleToleranceAddress).row) t = 0.001f;
  }
  uint32_t Guest(const D44& m) {
    const uint32_t at = core::NewLocked(64);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) At<math::Matrix44>(at).m[r][c] = float(m[r][c]);
    return at;
  }
  D44 Host(uint32_t at) {
    D44 m;
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) m[r][c] = float(At<math::Matrix44>(at).m[r][c]);
    return m;
  }
  // The routine's matrix for these inputs, with the caller's output starting as caller.
  D44 Built(uint32_t mode, const D44& object, const D44& reference, const D44& caller) {
    const uint32_t out = Guest(caller);
    // The routine returns the address of the output's row 3, three rows of 16 bytes past its
    // start.
    EXPECT_EQ(BuildFacingMatrix(mode, out, Guest(object), Guest(reference)), out + 48);
    return Host(out);
  }
  void ExpectNear(const D44& got, const D44& want, double tolerance) {
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) {
        EXPECT_TRUE(std::isfinite(got[r][c])) << r << "," << c;
        EXPECT_NEAR(got[r][c], want[r][c], tolerance) << "[" << r << "][" << c << "]";
      }
  }
};

// A different number per row shows which caller rows survive.
const D44 kCaller = {{{9, 9, 9, 9}, {8, 8, 8, 8}, {7, 7, 7, 7}, {6, 6, 6, 6}}};

TEST_F(FacingMatrixTest, BothModesMatchTheReferenceForRotatedAndScaledObjects) {
  const D44 viewer = Placed(1.1, {1, 1, 1}, {5, -1, 7});
  const struct {
    const char* name;
    D3 scale;
  } objects[] = {{"unit rows", {1, 1, 1}}, {"scaled rows", {2, 3, 0.5}}};
  for (const auto& o : objects) {
    // The combined mode checks that full takes precedence over axial.
    for (uint32_t mode : {FacingMode::kFull, FacingMode::kAxial, FacingMode::kFull | FacingMode::kAxial}) {
      SCOPED_TRACE(std::string(o.name) + ", mode " + std::to_string(mode));
      const D44 object = Placed(0.5, o.scale, {1, 2, 3});
      ExpectNear(Built(mode, object, viewer, kCaller), Reference(mode, object, viewer, kCaller), 2e-5);
    }
  }
}

TEST_F(FacingMatrixTest, AScaledObjectFacesAsItsUnscaledSelfWithItsRowsScaled) {
  const D44 viewer = Placed(-0.3, {1, 1, 1}, {-4, 6, 2});
  const D3 scale = {2, 3, 0.5};
  // Two results of the routine are compared without Reference. The full mode suits this because it
  // divides the scale out of the axes; the axial rows 1 and 2 would carry the scale of row 2 a
  // second time.
  const D44 unit = Built(FacingMode::kFull, Placed(0.5, {1, 1, 1}, {1, 2, 3}), viewer, kCaller);
  const D44 scaled = Built(FacingMode::kFull, Placed(0.5, scale, {1, 2, 3}), viewer, kCaller);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(scaled[r][c], unit[r][c] * scale[r], 2e-5) << r << "," << c;
}

TEST_F(FacingMatrixTest, DegenerateOffsetsStillGiveFiniteMatrices) {
  const D44 object = Placed(0.5, {1, 1, 1}, {1, 2, 3});
  // At the object's own position, on its third axis, and along the viewer's third row.
  const D3 axis = Row(object, 2);
  const D44 at_object = Placed(0.2, {1, 1, 1}, {1, 2, 3});
  // The axis has length 1, so this viewer stands 4 units along it. As its own third row equals
  // that axis, both d × a and v × e vanish.
  const D44 on_axis = Placed(0.2, {1, 1, 1}, {1 + 4 * axis[0], 2 + 4 * axis[1], 3 + 4 * axis[2]});
  for (const D44& viewer : {at_object, on_axis}) {
    for (uint32_t mode : {FacingMode::kFull, FacingMode::kAxial}) {
      ExpectNear(Built(mode, object, viewer, kCaller), Reference(mode, object, viewer, kCaller), 2e-5);
    }
  }
  const D44 axial = Built(FacingMode::kAxial, object, on_axis, kCaller);
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(axial[0][c], 0, 1e-5) << "d × A vanishes on the axis";
    EXPECT_NEAR(axial[1][c], 0, 1e-5);
  }
  D44 up_viewer = Placed(0, {1, 1, 1}, {1, 2, 3 + 5});  // e along its third row (0, cos, sin)...
  // The viewer stands 5 further along z, so e is (0, 0, 1) and v × e is exactly zero. The middle
  // row of m2 drops out and the result must still be finite.
  up_viewer[2] = {0, 0, -1, 0};                         // ...made exactly parallel to e
  const D44 parallel = Built(FacingMode::kFull, Placed(0, {1, 1, 1}, {1, 2, 3}), up_viewer, kCaller);
  ExpectNear(parallel, Reference(FacingMode::kFull, Placed(0, {1, 1, 1}, {1, 2, 3}), up_viewer, kCaller), 2e-5);
}

TEST_F(FacingMatrixTest, WithoutAModeTheRotationRowsAreTheCallersAndThePositionTheObjects) {
  const D44 object = Placed(0.5, {1, 1, 1}, {1, 2, 3});
  const D44 got = Built(0, object, Placed(0, {1, 1, 1}, {0, 0, 0}), kCaller);
  ExpectNear(got, Reference(0, object, Placed(0, {1, 1, 1}, {0, 0, 0}), kCaller), 2e-5);
  // Unit row lengths leave the caller's 9 as it was.
  EXPECT_EQ(got[0][0], 9.0f);
  EXPECT_EQ(got[3][0], 1.0f);
  EXPECT_EQ(got[3][3], 6.0f) << "the caller's last element stays";
}

}  // namespace
}  // namespace tarn::test
