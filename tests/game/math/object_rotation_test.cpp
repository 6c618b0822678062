// Turning an object's axes and carrying its children to a new transform.
#include "game/math/object_rotation.h"

#include <gtest/gtest.h>

#include <cmath>

#include "game/math/matrix_inverse.h"
#include "game/math/matrix_product.h"
#include "game/objects/game_object.h"
#include "tests/support/game_object_fixture.h"

namespace tarn::math {
namespace {

using Bits = objects::ObjectTypeBits;

// Leaves room for the four-decimal expected values below and for the rounding of an inverse
// followed by two products.
constexpr float kTolerance = 2e-4f;

// A turn by a about Z at the translation t, in the row-vector convention.
Mat4f TurnZAt(float a, Vec3f t) {
  const float c = std::cos(a);
  const float s = std::sin(a);
  return {{{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {t.x, t.y, t.z, 1}}};
}

class ObjectRotationTest : public test::GameObjectTest {
 protected:
  // The rows are neither unit length nor perpendicular, so a turn that normalised them would fail
  // the tests, and the fractions in the fourth column show whether it is touched.
  static constexpr Mat4f kRows = {{{1, 2, 3, 0.25f}, {4, 5, 6, 0.5f}, {7, 8, 9, 0.75f}, {10, 11, 12, 1}}};

  uint32_t NewFullObject(const Mat4f& m) {
    const uint32_t object = NewObject(Bits::kPlaced | Bits::kFullTransform);
    Store(Matrix(object), m);
    return object;
  }
  static void ExpectNear(const Mat4f& actual, const Mat4f& expected, float tolerance) {
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) EXPECT_NEAR(actual[i][j], expected[i][j], tolerance) << "row " << i << " column " << j;
  }
  // The rows of kRows turned in the parent's frame: kRows' 3×3 block times the turn r.
  static Mat4f ParentTurned(const Mat4f& r) {
    // Starting from a copy keeps column 3 and the position row, which the turn must leave alone.
    // The turn stands to the right of the row, so it mixes x, y and z within each row; a local
    // turn mixes whole rows instead.
    Mat4f out = kRows;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) out[i][j] = kRows[i][0] * r[0][j] + kRows[i][1] * r[1][j] + kRows[i][2] * r[2][j];
    return out;
  }
};

TEST_F(ObjectRotationTest, ParentZTurnsEveryRowAboutZ) {
  const uint32_t object = NewFullObject(kRows);
  ObjectRotateParentZ(object, 0.5f);
  const Mat4f m = Load(Matrix(object));
  // Row 0 starts as (1, 2, 3): x = 1·cos 0.5 − 2·sin 0.5 = 0.8776 − 0.9589, and y = 1·sin 0.5 +
  // 2·cos 0.5 = 0.4794 + 1.7552.
  EXPECT_NEAR(m[0][0], -0.0813f, kTolerance);
  EXPECT_NEAR(m[0][1], 2.2346f, kTolerance);
  EXPECT_EQ(m[0][2], 3.0f);
  EXPECT_EQ(m[3], kRows[3]) << "the position stays";
  EXPECT_EQ(m[0][3], 0.25f) << "the fourth column stays";
  ExpectNear(m, ParentTurned(TurnZAt(0.5f, {0, 0, 0})), kTolerance);
}

TEST_F(ObjectRotationTest, ParentXAndYTurnAboutTheirAxes) {
  const float c = std::cos(0.7f);
  const float s = std::sin(0.7f);
  const Mat4f about_x = {{{1, 0, 0, 0}, {0, c, s, 0}, {0, -s, c, 0}, {0, 0, 0, 1}}};
  // The minus sign stands in row 0 here but in row 2 above: a turn about X carries Y towards Z,
  // and one about Y carries Z towards X.
  const Mat4f about_y = {{{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {0, 0, 0, 1}}};
  const uint32_t x = NewFullObject(kRows);
  ObjectRotateParentX(x, 0.7f);
  ExpectNear(Load(Matrix(x)), ParentTurned(about_x), kTolerance);
  const uint32_t y = NewFullObject(kRows);
  ObjectRotateParentY(y, 0.7f);
  ExpectNear(Load(Matrix(y)), ParentTurned(about_y), kTolerance);
}

TEST_F(ObjectRotationTest, LocalZTurnsTheFirstTwoRowsInTheirOwnPlane) {
  const uint32_t object = NewFullObject(kRows);
  ObjectRotateLocalZ(object, 0.5f);
  const Mat4f m = Load(Matrix(object));
  // Row 0 becomes cos 0.5 · row 0 + sin 0.5 · row 1, so its x is 0.8776 + 0.4794 · 4 = 2.7953; row
  // 1 becomes cos 0.5 · row 1 − sin 0.5 · row 0. The fourth column takes no part, or 0.25 would
  // turn into 0.459.
  const Mat4f expected = {{{2.7953f, 4.1523f, 5.5093f, 0.25f}, {3.0309f, 3.4291f, 3.8272f, 0.5f}, kRows[2], kRows[3]}};
  ExpectNear(m, expected, kTolerance);
  EXPECT_EQ(m[2], kRows[2]);
}

TEST_F(ObjectRotationTest, ATurnByZeroKeepsTheRows) {
  for (auto rotate : {ObjectRotateLocalZ, ObjectRotateParentX, ObjectRotateParentY, ObjectRotateParentZ}) {
    const uint32_t object = NewFullObject(kRows);
    rotate(object, 0.0f);
    ExpectNear(Load(Matrix(object)), kRows, 1e-5f);
  }
}

class ObjectMoveChildrenTest : public ObjectRotationTest {
 protected:
  // A child at p in the given form, with a bounds record that shows its update.
  uint32_t NewChild(uint32_t type, Vec3f p) {
    const uint32_t child = NewObject(type);
    // A child without kPlaced has no transform record to write to, so p is ignored for it.
    if (type & Bits::kPlaced) {
      // In a full transform the position is the fourth matrix row, 3 · 16 = 48 bytes in; otherwise
      // it is at the start of the record.
      const uint32_t at = Object(child).transform + ((type & Bits::kFullTransform) ? 48 : 0);
      Store(At<Vec3>(at), p);
    }
    SetBounds(child, objects::kBoundsBoxBytes);
    Object(child).type = Object(child).type | Bits::kBoundsBox;
    return child;
  }
  uint32_t NewMatrix(const Mat4f& m) {
    const uint32_t at = NewZeroed(sizeof(Matrix44));
    Store(At<Matrix44>(at), m);
    return at;
  }
  // An update writes the object's world box and marks that it did, so the mark tells whether a
  // child was updated after its move.
  bool Updated(uint32_t object) { return (Object(object).box_written & objects::kBoxWritten) != 0; }
};

TEST_F(ObjectMoveChildrenTest, ChildrenFollowTheMotionToTheNewTransform) {
  const Mat4f t = TurnZAt(0.3f, {1, 2, 3});
  const Mat4f m = TurnZAt(0.8f, {4, 5, 6});
  const uint32_t parent = NewFullObject(t);
  const uint32_t point = NewChild(Bits::kPlaced, {7, 8, 9});
  const Mat4f child_matrix = {{{0, 1, 0, 0}, {-2, 0, 0, 0}, {0, 0, 1, 0}, {3, -1, 2, 1}}};
  const uint32_t full = NewChild(Bits::kPlaced | Bits::kFullTransform, {});
  Store(Matrix(full), child_matrix);
  // The 0 is an empty entry, which the walk has to step over to reach the second child.
  SetChildren(parent, {point, 0, full});

  ObjectMoveChildren(parent, NewMatrix(m));

  const Vec3f p = Position(point);
  // The point lies (6, 6, 6) from the old position. Undoing the turn of 0.3 and applying 0.8
  // leaves a turn of 0.5: x = 6·(0.8776 − 0.4794) + 4, y = 6·(0.4794 + 0.8776) + 5 and z = 6 + 6.
  EXPECT_NEAR(p.x, 6.3889f, kTolerance);
  EXPECT_NEAR(p.y, 13.1420f, kTolerance);
  EXPECT_NEAR(p.z, 12.0f, kTolerance);
  Matrix44 expected, inverse, tm, mm;
  Store(tm, t);
  Store(mm, m);
  Store(expected, child_matrix);
  Matrix44InverseAffine(&inverse, &tm);
  // With row vectors the factors apply from left to right: the inverse first takes the child into
  // the old parent's frame, then mm takes it out through the new one. Exchanging the two products
  // would give another motion.
  Matrix44MultiplyAffine(&expected, &expected, &inverse);
  Matrix44MultiplyAffine(&expected, &expected, &mm);
  ExpectNear(Load(Matrix(full)), Load(expected), kTolerance);
  EXPECT_TRUE(Updated(point));
  EXPECT_TRUE(Updated(full));
  // With a tolerance of 0 this shows that the call moves only the children; the parent still holds
  // its old transform exactly.
  ExpectNear(Load(Matrix(parent)), t, 0) ;
}

TEST_F(ObjectMoveChildrenTest, TheSameTransformLeavesChildrenWhereTheyAre) {
  const Mat4f t = TurnZAt(1.1f, {-3, 2, 0.5f});
  const uint32_t parent = NewFullObject(t);
  const uint32_t child = NewChild(Bits::kPlaced, {7, 8, 9});
  SetChildren(parent, {child});
  ObjectMoveChildren(parent, NewMatrix(t));
  const Vec3f p = Position(child);
  // The old transform's inverse times the same transform is the identity only up to rounding,
  // hence a tolerance. The child is updated even though it stays in place.
  EXPECT_NEAR(p.x, 7.0f, 1e-4f);
  EXPECT_NEAR(p.y, 8.0f, 1e-4f);
  EXPECT_NEAR(p.z, 9.0f, 1e-4f);
  EXPECT_TRUE(Updated(child));
}

TEST_F(ObjectMoveChildrenTest, AnUnplacedChildIsPlaced) {
  const uint32_t parent = NewFullObject(kIdentity);
  const uint32_t child = NewChild(0, {});
  SetChildren(parent, {child});
  ObjectMoveChildren(parent, NewMatrix(TurnZAt(0, {1, 2, 3})));
  EXPECT_EQ(Object(child).type & Bits::kPlaced, Bits::kPlaced);
  const Vec3f p = Position(child);
  // The newly placed child counts as standing at the origin, and the motion adds (1, 2, 3). The
  // sine and cosine of 0 are exact, so the result is too.
  EXPECT_EQ(p.x, 1.0f);
  EXPECT_EQ(p.y, 2.0f);
  EXPECT_EQ(p.z, 3.0f);
}

TEST_F(ObjectMoveChildrenTest, APositionOnlyParentMovesFromItsPosition) {
  const uint32_t parent = NewObject(Bits::kPlaced | Bits::kSavedTransform);
  Store(At<Vec3>(Object(parent).transform), {1, 1, 1});
  Store(At<Vec3>(Object(parent).transform + 12), {50, 60, 70});  // the saved half is no axis row
  const uint32_t child = NewChild(Bits::kPlaced, {2, 3, 4});
  SetChildren(parent, {child});
  ObjectMoveChildren(parent, NewMatrix(TurnZAt(0, {11, 1, 1})));
  const Vec3f p = Position(child);
  // The motion is (11, 1, 1) − (1, 1, 1) = (10, 0, 0), which takes the child from (2, 3, 4) to
  // (12, 3, 4). The saved position, (50, 60, 70), must not enter into it.
  EXPECT_EQ(p.x, 12.0f);
  EXPECT_EQ(p.y, 3.0f);
  EXPECT_EQ(p.z, 4.0f);
}

}  // namespace
}  // namespace tarn::math
