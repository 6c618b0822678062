// Placement taken from another object with its instance sub-objects, scale, and the local frame.
#include "game/objects/object_placement.h"

#include <gtest/gtest.h>

#include <cmath>

#include "game/math/types.h"
#include "game/objects/game_object.h"
#include "game/objects/object_alloc.h"
#include "tests/support/game_object_fixture.h"

namespace tarn::objects {
namespace {

using Bits = ObjectTypeBits;

// With the saved-transform bit the block holds two copies in a row, the current placement first
// and the stored one after it. They are two matrices here, and two positions in the form below.
constexpr uint32_t kMatrixObject = Bits::kPlaced | Bits::kFullTransform | Bits::kSavedTransform;
constexpr uint32_t kPositionObject = Bits::kPlaced | Bits::kSavedTransform;
// Coordinates up to 50 are compared, where neighbouring floats lie about 0.000004 apart, so this
// leaves room for two or three rounding steps.
constexpr float kTolerance = 1e-5f;

class ObjectPlacementTest : public test::GameObjectTest {
 protected:
  uint32_t NewPositioned(const math::Vec3f& p, uint32_t type = kPositionObject) {
    const uint32_t object = NewObject(type);
    SetPosition(object, p);
    return object;
  }
  // Writes the current copy only and leaves the stored one alone. In matrix form the position is
  // the start of row 3, three rows of 16 bytes in, so offset 48; in position form it is the whole
  // block.
  void SetPosition(uint32_t object, const math::Vec3f& p) {
    const objects::GameObject& o = Object(object);
    const uint32_t at = (o.type & Bits::kFullTransform) ? uint32_t(offsetof(math::Matrix44, m[3][0])) : 0;
    math::Store(At<math::Vec3>(o.transform + at), p);
  }
  // A matrix object turned a quarter about y, at p.
  uint32_t NewTurned(const math::Vec3f& p) {
    const uint32_t object = NewObject(kMatrixObject);
    // The stored matrix is not touched, so it differs from the current one until something stores
    // the placement again.
    math::Store(Matrix(object), {{{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {p.x, p.y, p.z, 1}}});
    return object;
  }
  uint32_t Point(const math::Vec3f& p) {
    const uint32_t at = NewZeroed(sizeof(math::Vec3));
    math::Store(At<math::Vec3>(at), p);
    return at;
  }
  math::Vec3f PointAt(uint32_t at) { return math::Load(At<math::Vec3>(at)); }
  // The child table bit is set before the children are handed over. An empty list gives an object
  // that has the bit but no sub-objects, which one test needs as its source.
  void GiveInstances(uint32_t object, std::initializer_list<uint32_t> subs) {
    Object(object).type = Object(object).type | Bits::kChildTable;
    SetChildren(object, subs);
  }
  math::Vec3f StoredPosition(uint32_t object) {
    const objects::GameObject& o = Object(object);
    // Skips the current copy: 64 bytes of matrix plus 48 to its row 3 make 112, and in position
    // form one position of 12 bytes. The object must have the saved-transform bit, or there is no
    // second copy to read.
    const uint32_t at = (o.type & Bits::kFullTransform) ? 112 : 12;
    return math::Load(At<math::Vec3>(o.transform + at));
  }
};

void ExpectNear(const math::Vec3f& got, const math::Vec3f& want, const char* what) {
  EXPECT_NEAR(got.x, want.x, kTolerance) << what;
  EXPECT_NEAR(got.y, want.y, kTolerance) << what;
  EXPECT_NEAR(got.z, want.z, kTolerance) << what;
}

// World to local must undo local to world in both forms, so the same point goes out and comes back
// through each object.
TEST_F(ObjectPlacementTest, LocalAndWorldRoundTripInBothForms) {
  const math::Vec3f p{1.5f, -2.0f, 0.25f};
  const uint32_t positioned = NewPositioned({10, 20, 30});
  const uint32_t turned = NewTurned({3, 4, 5});
  // After scaling, the rows are (0, 0, -2), (0, 0.5, 0) and (3, 0, 0). Three different factors
  // show up any mix-up between the axes.
  GameObjectSetScale(turned, 2.0f, 0.5f, 3.0f);
  const uint32_t in = Point(p);
  const uint32_t world = Point({});
  const uint32_t back = Point({});

  ObjectLocalToWorld(positioned, world, in);
  ExpectNear(PointAt(world), {11.5f, 18.0f, 30.25f}, "position form adds the position");
  ObjectWorldToLocal(positioned, back, world);
  ExpectNear(PointAt(back), p, "position form round trip");

  // The point (1.5, -2, 0.25) gives (0, 0, -3), (0, -1, 0) and (0.75, 0, 0) along the rows; with
  // the position (3, 4, 5) added, the result is (3.75, 3, 2).
  ObjectLocalToWorld(turned, world, in);
  // x·2·row0 + y·0.5·row1 + z·3·row2 + position.
  ExpectNear(PointAt(world), {3 + 0.25f * 3, 4 - 1.0f, 5 - 3.0f}, "matrix form turns, scales and moves");
  // The way back has to take the scale out. Dotting with the scaled rows alone would return each
  // component multiplied by the square of its factor, for example 1.5 * 4 = 6 for x.
  ObjectWorldToLocal(turned, back, world);
  ExpectNear(PointAt(back), p, "matrix form round trip");

  // With the output on top of the input, all three components must be read before the first is
  // written. This comes last because it overwrites the input point.
  ObjectLocalToWorld(turned, in, in);
  ExpectNear(PointAt(in), PointAt(world), "out may be the point");
}

TEST_F(ObjectPlacementTest, SetScaleGivesAMatrixAndRescalesOnlyTheAxisRows) {
  const uint32_t object = NewPositioned({7, 8, 9});
  // A position-form object has no rows to scale, so it is changed to matrix form first and its
  // position (7, 8, 9) moves into row 3.
  GameObjectSetScale(object, 2.0f, 3.0f, 4.0f);
  ASSERT_TRUE(Object(object).type & Bits::kFullTransform);
  EXPECT_EQ(math::Load(Matrix(object)), (math::Mat4f{{{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {7, 8, 9, 1}}}));

  const uint32_t turned = NewTurned({1, 2, 3});
  (&Matrix(turned))[1].m[0][0] = 5.0f;  // the stored matrix is left alone
  GameObjectSetScale(turned, 1.0f, 1.0f, 1.0f);
  EXPECT_EQ(math::Load(Matrix(turned)), (math::Mat4f{{{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {1, 2, 3, 1}}}))
      << "the current scale again leaves the rows";
  // The scale is absolute and not multiplied onto the previous one: 0.5 followed by 6 must give a
  // first row of length 6, not 3.
  GameObjectSetScale(turned, 0.5f, 0.5f, 0.5f);
  GameObjectSetScale(turned, 6.0f, 1.0f, 1.0f);
  EXPECT_NEAR(Matrix(turned).m[0][2], -6.0f, kTolerance);
  EXPECT_EQ(float((&Matrix(turned))[1].m[0][0]), 5.0f);

  // The other two elements of this row are already 0, so clearing this one leaves a row of length
  // zero with no direction to rescale.
  Matrix(turned).m[1][1] = 0.0f;
  GameObjectSetScale(turned, 1.0f, 1.0f, 1.0f);
  // A zero axis restarts from its axis; its ratio would divide by zero.
  EXPECT_EQ(float(Matrix(turned).m[1][0]), 0.0f);
  EXPECT_EQ(float(Matrix(turned).m[1][1]), 1.0f);
  EXPECT_EQ(float(Matrix(turned).m[1][2]), 0.0f);
}

// The target takes over the source's form but not its place. A turned source must not turn the
// target, and a position-form source brings the target back to position form.
TEST_F(ObjectPlacementTest, AdoptingWithoutSubObjectsChangesOnlyTheForm) {
  const uint32_t target = NewPositioned({1, 2, 3});
  const uint32_t source = NewTurned({4, 5, 6});
  GiveInstances(source, {});
  ObjectAdoptPlacement(target, source);
  ASSERT_TRUE(Object(target).type & Bits::kFullTransform);
  EXPECT_EQ(math::Load(Matrix(target)), (math::Mat4f{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}}}))
      << "a position-form target keeps its position beside an identity block";
  EXPECT_EQ(math::Load((&Matrix(target))[1]), math::Load(Matrix(target))) << "stored again at the end";

  // The target is in matrix form by now, so this runs the change in the other direction.
  const uint32_t back = NewPositioned({9, 9, 9});
  ObjectAdoptPlacement(target, back);
  EXPECT_FALSE(Object(target).type & Bits::kFullTransform);
  ExpectNear(Position(target), {1, 2, 3}, "current placement kept");
  ExpectNear(StoredPosition(target), {1, 2, 3}, "stored again at the end");
}

// A clone moved away from its source: each sub-object keeps its offset from the clone's own
// placement, in both forms of the owner.
TEST_F(ObjectPlacementTest, SubObjectsAreCarriedToTheTargetsPlacement) {
  struct Case {
    const char* name;
    bool turned;
  };
  for (const Case& c : {Case{"position form", false}, Case{"matrix form", true}}) {
    SCOPED_TRACE(c.name);
    const math::Vec3f from{10, 0, 0};
    const math::Vec3f to{0, 0, 50};
    // Measured from the source at (10, 0, 0), the sub-objects made below lie at offsets (1, 0, 0)
    // and (0, 2, 0). Added to the target at (0, 0, 50) they give the expected (1, 0, 50) and (0,
    // 2, 50).
    const uint32_t source = c.turned ? NewTurned(from) : NewPositioned(from);
    const uint32_t target = c.turned ? NewTurned(to) : NewPositioned(to);
    const uint32_t s_matrix = NewTurned({11, 0, 0});
    const uint32_t s_point = NewPositioned({10, 2, 0});
    const uint32_t t_matrix = NewTurned({});
    const uint32_t t_point = NewPositioned({});
    // A third sub-object on the target with no partner in the source. It has no transform yet, so
    // any attempt to place it would show as an allocated block.
    const uint32_t t_unplaced = NewObject(Bits::kSavedTransform);
    GiveInstances(source, {s_matrix, s_point});
    GiveInstances(target, {t_matrix, t_point, t_unplaced});

    ObjectAdoptPlacement(target, source);

    ExpectNear(Position(target), to, "target keeps its place");
    // Source and target share their turn, so the offsets carry over unturned.
    ExpectNear(Position(t_matrix), {0 + 1, 0, 50}, "matrix sub-object");
    ExpectNear(Position(t_point), {0, 2, 50}, "position sub-object");
    EXPECT_NEAR(Matrix(t_matrix).m[0][2], -1.0f, kTolerance) << "the turn carries over";
    EXPECT_EQ(Object(t_unplaced).transform, 0u) << "past the source's count: untouched";
  }
}

// Offsets are measured in the source's frame and applied in the target's. The offset (1, 0, 0)
// becomes one times the target's row 0, which is (0, 0, -1); without the turn it would stay (1, 0,
// 0).
TEST_F(ObjectPlacementTest, AQuarterTurnBetweenSourceAndTargetTurnsTheOffsets) {
  const uint32_t source = NewObject(kMatrixObject);  // identity at the origin
  const uint32_t target = NewTurned({0, 0, 0});
  const uint32_t s_point = NewPositioned({1, 0, 0});
  const uint32_t t_point = NewPositioned({});
  GiveInstances(source, {s_point});
  GiveInstances(target, {t_point});
  ObjectAdoptPlacement(target, source);
  ExpectNear(Position(t_point), {0, 0, -1}, "x turned onto the target's row 0");
}

TEST_F(ObjectPlacementTest, ASubObjectWithoutPlacementIsStillReplaced) {
  const uint32_t source = NewPositioned({5, 0, 0});
  const uint32_t target = NewPositioned({0, 0, 0});
  const uint32_t s_sub = NewPositioned({6, 0, 0});
  // The saved-transform bit without the placed bit leaves this sub-object with no transform, so
  // adopting has to allocate one and set the placed bit.
  const uint32_t t_sub = NewObject(Bits::kSavedTransform);
  GiveInstances(source, {s_sub});
  GiveInstances(target, {t_sub});
  ObjectAdoptPlacement(target, source);
  ASSERT_NE(Object(t_sub).transform, 0u) << "the second pass places it";
  EXPECT_TRUE(Object(t_sub).type & Bits::kPlaced);
  // A transform was allocated in the middle of the call, so the heap's own structure is checked as
  // well.
  EXPECT_TRUE(test::CheckHeapInvariants());
}

}  // namespace
}  // namespace tarn::objects
