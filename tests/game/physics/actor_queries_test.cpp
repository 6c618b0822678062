// The actor queries read against the kit's own state: shapes and their user data, the awake and
// colliding test, the static-or-kinematic test, positions, velocities, orientations and full poses
// in the game's row convention.
#include "game/physics/actor_queries.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/game/physics/actor_record_fixture.h"

namespace tarn::physics {
namespace {

using orvix::be;

// Fixture for the query tests: it makes records in the states the queries tell apart and keeps one
// matrix-sized guest buffer that the queries write their results into.
class ActorQueriesTest : public ActorRecordTest {
 protected:
  void SetUp() override {
    ActorRecordTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so without this check
    // the allocation would run on a half-built fixture.
    if (HasFatalFailure()) return;
    out_ = NewZeroed(sizeof(math::Matrix44));
  }

  // Records with actors of the three kinds the game makes, each at pose.
  uint32_t Static(uint32_t pose) {
    kit::KitShapeDesc box = Box();
    return PhysicsActorRecordCreate(system_, box, pose);
  }
  uint32_t Kinematic(uint32_t pose) { return PhysicsActorRecordCreateBare(0, pose); }
  // Dynamic and moving, with collision on: as the game leaves a body once it is built.
  uint32_t Moving(uint32_t pose) {
    // The record is allocated here and initialised in place, then the two flags a new actor starts
    // with are cleared, leaving it neither kinematic nor excluded from collision.
    const uint32_t record = NewZeroed(sizeof(PhysicsActorRecord));
    kit::KitShapeDesc box = Box();
    PhysicsActorInit(record, system_, box, 1, pose);
    kit::KitActorClearBodyFlag(Rec(record).actor, kit::KitBodyFlag::kKinematic);
    kit::KitActorClearActorFlag(Rec(record).actor, kit::KitActorFlag::kDisableCollision);
    return record;
  }
  // A record without an actor.
  uint32_t Empty() { return NewZeroed(sizeof(PhysicsActorRecord)); }

  math::Vec3f Vec(uint32_t at) { return math::Load(At<math::Vec3>(at)); }
  // Presets all sixteen words, so a test can tell a word the query wrote from one it left alone.
  void Fill(float value) {
    for (auto& row : At<math::Matrix44>(out_).m) {
      for (auto& e : row) e = value;
    }
  }
  float Out(int r, int c) { return At<math::Matrix44>(out_).m[r][c]; }

  uint32_t out_ = 0;
};

// Compares each component on its own, not the distance; a NaN fails the comparison and so counts
// as different.
bool Same(math::Vec3f a, kit::KitVec3 b, float tol = 1e-5f) {
  return std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol;
}
constexpr math::Vec3f kFallback{kActorQueryFallback, kActorQueryFallback, kActorQueryFallback};

TEST_F(ActorQueriesTest, ShapesAndTheirUserDataByIndex) {
  const uint32_t record = Static(0);
  const uint32_t actor = Rec(record).actor;
  kit::KitShapeDesc second = Box();
  second.user_data = 0x2222;
  // The expected handle comes from the kit's own shape list, so the query is checked against the
  // kit and not against itself.
  const uint32_t first = kit::KitActorGetShapes(actor)[0];
  kit::KitShapeSetUserData(first, 0x1111);

  EXPECT_EQ(ActorFirstShape(record), first);
  EXPECT_EQ(ActorShapeUserData(record, 0), 0x1111u);
  EXPECT_EQ(ActorShapeUserData(record, 1), 0u) << "past the one shape";

  // The second shape brings its user data in the description, while the first got its through the
  // setter; the query must read both. Index 1 turns from past the end into valid.
  ASSERT_NE(kit::KitActorCreateShape(actor, second), 0u);
  EXPECT_EQ(ActorFirstShape(record), first) << "still the first made";
  EXPECT_EQ(ActorShapeUserData(record, 1), 0x2222u);
  EXPECT_EQ(ActorShapeUserData(record, 2), 0u);
  EXPECT_EQ(ActorShapeUserData(record, 255), 0u);

  // This actor was made without a shape, so index 0 is already past the end and both queries give
  // 0.
  const uint32_t bare = Kinematic(0);
  EXPECT_EQ(ActorFirstShape(bare), 0u);
  EXPECT_EQ(ActorShapeUserData(bare, 0), 0u);
}

TEST_F(ActorQueriesTest, AwakeAndCollidingAndStaticOrKinematicFollowTheKitsFlags) {
  struct Case {
    const char* name;
    uint32_t record;
    bool sleep;
    uint8_t awake_and_colliding;
    // Compared as a truth value, whereas the awake answer must be exactly 0 or 1.
    bool static_or_kinematic;
  };
  const Case cases[] = {
      {"moving", Moving(0), false, 1, false},
      {"moving, asleep", Moving(0), true, 0, false},
      {"new dynamic: kinematic, collision off", Kinematic(0), false, 0, true},
      {"static", Static(0), false, 1, true},
      {"no actor", Empty(), false, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Sleep is applied just to the row that asks for it, so the row without an actor never hands
    // handle 0 to the kit.
    if (c.sleep) kit::KitActorPutToSleep(Rec(c.record).actor);
    EXPECT_EQ(ActorIsAwakeAndColliding(c.record), c.awake_and_colliding);
    EXPECT_EQ(ActorIsStaticOrKinematic(c.record) != 0, c.static_or_kinematic);
  }
  // Collision back on for the kinematic one: it answers as awake and colliding.
  const uint32_t record = Kinematic(0);
  // The kinematic flag stays set, so the change from 0 in the table to 1 here comes from the
  // collision flag alone.
  kit::KitActorClearActorFlag(Rec(record).actor, kit::KitActorFlag::kDisableCollision);
  EXPECT_EQ(ActorIsAwakeAndColliding(record), 1);
  EXPECT_EQ(ActorIsAwakeAndColliding(0), 0) << "a reference of 0 names no actor";
}

TEST_F(ActorQueriesTest, PositionAndVelocitiesOfDynamicActorsOnlyExceptTheAngularOne) {
  // Pose rewrites one shared matrix and returns the same address each time, so each record must be
  // created before the next Pose call. By the first query the matrix holds 7, 8, 9, yet the moving
  // actor must still answer 1, 2, 3.
  const uint32_t moving = Moving(Pose({1, 2, 3}));
  const uint32_t kinematic = Kinematic(Pose({-4, 5, 6}));
  const uint32_t fixed = Static(Pose({7, 8, 9}));
  const uint32_t empty = Empty();
  kit::KitActorSetLinearVelocity(Rec(moving).actor, {0.5f, -1.5f, 2.5f});
  kit::KitActorSetAngularVelocity(Rec(moving).actor, {0.25f, 0.75f, -1.25f});
  const uint32_t v = out_;

  ObjectVirtualFloatQuery(moving, v);
  EXPECT_TRUE(Same(Vec(v), {1, 2, 3}));
  ObjectVirtualFloatQuery(kinematic, v);
  EXPECT_TRUE(Same(Vec(v), {-4, 5, 6})) << "kinematic is dynamic for the kit";
  ObjectVirtualFloatQueryB(moving, v);
  EXPECT_TRUE(Same(Vec(v), {0.5f, -1.5f, 2.5f}));
  ObjectVirtualScalarQuery(moving, v);
  EXPECT_TRUE(Same(Vec(v), {0.25f, 0.75f, -1.25f}));

  struct Case {
    const char* name;
    void (*query)(uint32_t, uint32_t);
    uint32_t record;
  };
  // The angular query has a row just for the record without an actor, since it is exempt from the
  // dynamic-only rule the other two follow.
  const Case fallbacks[] = {
      {"position of a static actor", ObjectVirtualFloatQuery, fixed},
      {"position without an actor", ObjectVirtualFloatQuery, empty},
      {"velocity of a static actor", ObjectVirtualFloatQueryB, fixed},
      {"velocity without an actor", ObjectVirtualFloatQueryB, empty},
      {"angular velocity without an actor", ObjectVirtualScalarQuery, empty},
  };
  for (const Case& c : fallbacks) {
    SCOPED_TRACE(c.name);
    // Refilled for each row: otherwise a query that wrote nothing would pass on the fallback left
    // by the row before.
    math::Store(At<math::Vec3>(v), {99, 99, 99});
    c.query(c.record, v);
    EXPECT_EQ(Vec(v).x, kFallback.x);
    EXPECT_EQ(Vec(v).y, kFallback.y);
    EXPECT_EQ(Vec(v).z, kFallback.z);
  }
}

TEST_F(ActorQueriesTest, TheOrientationIsTheGameRowsAndLeavesTheRestOfTheMatrix) {
  const uint32_t pose = Pose({1, 2, 3});
  const uint32_t record = Static(pose);
  // No rotation entry can reach 42, as they lie between -1 and 1, and the pose's own remaining
  // words are 0, 1, 2 and 3, so a copied word shows up.
  Fill(42.0f);
  ObjectOrientationQuery(record, out_);
  const math::Matrix44& want = At<math::Matrix44>(pose);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(Out(r, c), float(want.m[r][c]), 1e-5f) << r << c;
    EXPECT_EQ(Out(r, 3), 42.0f) << "fourth word of row " << r;
  }
  for (int c = 0; c < 4; ++c) EXPECT_EQ(Out(3, c), 42.0f) << "row 3, column " << c;
}

TEST_F(ActorQueriesTest, TheFullPoseIsAffineWithTheFallbackPositionForStaticActors) {
  struct Case {
    const char* name;
    bool dynamic;
  };
  for (const Case& c : {Case{"dynamic", true}, Case{"static", false}}) {
    SCOPED_TRACE(c.name);
    // The axis has unit length (0.36 + 0.64 = 1). With this angle, row 0 column 1 is about -0.746
    // and row 1 column 0 about 0.746, so a transposed result fails by sign.
    const uint32_t pose = Pose({-1, 0.5f, 8}, {0.0f, 0.6f, 0.8f}, -1.2f);
    const uint32_t record = c.dynamic ? Moving(pose) : Static(pose);
    Fill(42.0f);
    ObjectVectorQuery(record, out_);
    const math::Matrix44& want = At<math::Matrix44>(pose);
    for (int r = 0; r < 3; ++r) {
      for (int col = 0; col < 3; ++col) EXPECT_NEAR(Out(r, col), float(want.m[r][col]), 1e-5f) << r << col;
      // Unlike the orientation query, this one writes the fourth words too, and they hold the
      // fallback constant for the dynamic actor as well.
      EXPECT_EQ(Out(r, 3), kActorQueryFallback);
    }
    for (int col = 0; col < 3; ++col) {
      // The dynamic actor must give -1, 0.5, 8; the static one gets its true rotation but the
      // fallback in place of its position.
      EXPECT_NEAR(Out(3, col), c.dynamic ? float(want.m[3][col]) : kActorQueryFallback, 1e-5f) << col;
    }
    EXPECT_EQ(Out(3, 3), kActorQueryUnit);
  }
}

// A pose asked into the words of its own reference: the rows overwrite the actor's handle, and the
// position reads the reference anew, as the two queries one after the other do.
TEST_F(ActorQueriesTest, APoseOverItsOwnReferenceReadsTheReferenceAgainForThePosition) {
  const uint32_t pose = Pose({-1, 0.5f, 8}, {0.0f, 0.6f, 0.8f}, -1.2f);
  // A dynamic actor is needed here: a static one would give the fallback position anyway, and the
  // second read of the reference would not show.
  const uint32_t record = Moving(pose);
  // Sized for a whole matrix because the query writes sixteen words here, although just the first
  // serves as the actor reference.
  const uint32_t block = NewZeroed(sizeof(math::Matrix44));
  At<be<uint32_t>>(block) = uint32_t(Rec(record).actor);
  // The handle is read, the rows are written over it, and then the first word is read again. By
  // then it holds the bits of cos(-1.2), about 0.362, in place of the handle.
  ObjectVectorQuery(block, block);
  const math::Matrix44& want = At<math::Matrix44>(pose);
  const math::Matrix44& got = At<math::Matrix44>(block);
  // Correct rows show that the rotation was fetched through the handle before the first word was
  // overwritten.
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(float(got.m[r][c]), float(want.m[r][c]), 1e-5f) << r << c;
  }
  // The handle's word holds a float of the rows now: no actor, so the fallback position.
  for (int c = 0; c < 3; ++c) EXPECT_EQ(float(got.m[3][c]), kActorQueryFallback) << c;
}

}  // namespace
}  // namespace tarn::physics
