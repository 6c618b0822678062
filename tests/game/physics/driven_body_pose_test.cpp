// The pose side of a driven body: element matrices from the skeleton (and what a pose that is not
// finite gives), the element pose conversions, the pose write-back from the element actors and the
// owner drive.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "game/physics/driven_body.h"
#include "game/physics/driven_body_pose.h"
#include "tests/game/physics/driven_body_fixture.h"

namespace tarn::physics::test {
namespace {

// Checks the conversions between skeleton poses, kit actor poses and the object's transform by
// building small skeletons, running one conversion and comparing the result with matrices
// multiplied out in the test. Matrices here use the row-vector convention, so the left factor
// applies first: bind × pose gives a bone in model space, and multiplying by the object's
// transform places it in the world. Pose entries are stored transposed, so the tests go through
// SetPose and PoseRows except where they check the stored form itself. The write-back tests run
// the other way, from actor poses to pose entries, and the owner tests capture the posted commands
// instead of stepping a simulation.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// What the element matrix of a rigid bone model matrix M = bind × pose on a rigid object matrix
// is: the rotation of M × object inverted (transposed), its translation kept.
math::Mat4f ExpectedElementMatrix(const math::Mat4f& model, const math::Mat4f& object) {
  const math::Mat4f w = Product(model, object);
  math::Mat4f out = RigidInverse(w);
  // RigidInverse also fills row 3 with the inverted translation; this puts the world position
  // back, leaving only the rotation transposed.
  out[3] = {w[3][0], w[3][1], w[3][2], 1};
  return out;
}

class DrivenBodyMatricesTest : public DrivenSkeletonTest {};

TEST_F(DrivenBodyMatricesTest, OnlyFiniteMatricesLeaveForTheKit) {
  struct Case {
    const char* name;
    int row, column;  // an element of the stored model rows to spoil, -1 for none
    float value;
    bool spoil_bind = false;
    bool spoil_object = false;
    // Three outcomes: bind × pose × object, the same with an identity pose in place of the bad
    // one, or a plain identity matrix.
    enum { kPoseUsed, kIdentityPose, kIdentity } want;
  };
  // A bad pose still leaves the bind and object matrices to place the element, so it falls back to
  // bind × object. A bad bind or object matrix spoils that product too, and the whole result
  // becomes identity.
  const Case cases[] = {
      {"finite", -1, 0, 0, false, false, Case::kPoseUsed},
      {"NaN translation x", 3, 0, kNan, false, false, Case::kIdentityPose},
      {"+inf translation y", 3, 1, kInf, false, false, Case::kIdentityPose},
      {"-inf translation z", 3, 2, -kInf, false, false, Case::kIdentityPose},
      {"NaN rotation", 0, 1, kNan, false, false, Case::kIdentityPose},
      {"infinite rotation", 2, 2, kInf, false, false, Case::kIdentityPose},
      {"NaN bind matrix", 1, 0, kNan, true, false, Case::kIdentity},
      {"infinite object matrix", 3, 1, kInf, false, true, Case::kIdentity},
  };
  // The one element sits on bone 1, whose matrices the cases set; bone 0 keeps its identity pose,
  // so reading the wrong bone would fail the finite case.
  GiveSkeleton({render::kNoNode, 0});
  GiveElements({{ShapeEntryKind::kSphere, 7, 1}});
  const math::Mat4f bind = Rotation(0, 0.4f, {0.5f, 0, 1});
  const math::Mat4f pose = Rotation(2, 0.7f, {1, 2, 3});
  const math::Mat4f object = Rotation(2, -0.3f, {10, 20, 0});
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    math::Mat4f bad_bind = bind, bad_pose = pose, bad_object = object;
    // The matrices are copied afresh for each case and exactly one is bound here, so an earlier
    // case's bad value does not carry over.
    math::Mat4f& spoiled = k.spoil_bind ? bad_bind : k.spoil_object ? bad_object : bad_pose;
    if (k.row >= 0) spoiled[k.row][k.column] = k.value;
    math::Store(Bone(1).bind_matrix, bad_bind);
    SetPose(1, bad_pose);
    SetTransform(bad_object);
    Matrix44 out[2];
    // The limit of 16 is larger than the array; the body's element count of 1 is what bounds the
    // write.
    DrivenBodyBoneMatrices(record_, object_, out, 16);
    EXPECT_TRUE(AllFinite(out[0]));
    switch (k.want) {
      case Case::kPoseUsed:
        ExpectMatrixNear(out[0], ExpectedElementMatrix(Product(bind, pose), object));
        break;
      case Case::kIdentityPose:
        ExpectMatrixNear(out[0], ExpectedElementMatrix(bind, object));
        break;
      case Case::kIdentity:
        // Zero tolerance asks for an exact identity, not the result of a multiplication that comes
        // close to one.
        ExpectMatrixNear(out[0], math::kIdentity, 0);
        break;
    }
    // The pose entry itself is not repaired.
    if (!k.spoil_bind && !k.spoil_object && k.row >= 0) {
      // PoseRows undoes the stored transpose, so row and column name the same element that was
      // spoiled.
      EXPECT_FALSE(std::isfinite(PoseRows(1)[k.row][k.column]));
    }
  }
}

TEST_F(DrivenBodyMatricesTest, WritesOneMatrixPerElementUpToTheCount) {
  GiveSkeleton({render::kNoNode, 0, 1});
  std::vector<ElementNode> nodes;
  // Bones repeat 0, 1, 2 over the sixteen elements, so element 4 uses bone 1 and should stand at x
  // = 1.
  for (uint8_t i = 0; i < 16; ++i) nodes.push_back({ShapeEntryKind::kSphere, i, uint8_t(i % 3)});
  GiveElements(nodes);
  for (uint32_t b = 0; b < 3; ++b) SetPose(b, Rotation(1, 0.2f * float(b), {float(b), 0, 0}));
  struct Case {
    uint8_t elements;
    uint32_t max_count;
    uint32_t written;
  };
  // The number written is the smaller of the two counts. The nodes stay in the record when the
  // element count drops to 3 or 0, so the count alone must stop the loop.
  for (const Case& k : {Case{16, 16, 16}, Case{16, 1, 1}, Case{16, 0, 0}, Case{0, 16, 0}, Case{3, 16, 3}}) {
    SCOPED_TRACE(testing::Message() << int(k.elements) << " elements, at most " << k.max_count);
    Record().element_count = k.elements;
    // One matrix more than the sixteen elements, so a write past the last one is seen.
    Matrix44 out[17];
    // A written matrix ends in 1 at [3][3], so the fill value of 5 there marks a matrix that was
    // left alone.
    for (Matrix44& m : out) math::Store(m, {{{5, 5, 5, 5}, {5, 5, 5, 5}, {5, 5, 5, 5}, {5, 5, 5, 5}}});
    DrivenBodyBoneMatrices(record_, object_, out, k.max_count);
    for (uint32_t i = 0; i < 17; ++i) {
      const bool untouched = float(out[i].m[0][0]) == 5 && float(out[i].m[3][3]) == 5;
      // Comparing the two conditions catches both a missing write below the limit and an extra one
      // above it.
      EXPECT_EQ(untouched, i >= k.written) << "matrix " << i;
      if (i < k.written) ExpectMatrixNear(out[i], ExpectedElementMatrix(PoseRows(i % 3), math::kIdentity));
    }
  }
}

// Bone 200 does not exist in a one-bone skeleton. The element must get the object's own placement,
// as if its model matrix were identity, rather than whatever lies beyond the pose array.
TEST_F(DrivenBodyMatricesTest, ABonePastTheSkeletonStandsAtTheOrigin) {
  GiveSkeleton({render::kNoNode});
  GiveElements({{ShapeEntryKind::kSphere, 1, 200}});
  const math::Mat4f object = Rotation(2, 0.5f, {1, 2, 3});
  SetTransform(object);
  Matrix44 out;
  DrivenBodyBoneMatrices(record_, object_, &out, 1);
  ExpectMatrixNear(out, ExpectedElementMatrix(math::kIdentity, object));
}

// ---- Element pose conversions ----

class ElementPoseTest : public DrivenSkeletonTest {};

TEST_F(ElementPoseTest, ShapeOffsetAndQuarterTurnAndTheirInverse) {
  const math::Mat4f bone = Rotation(0, 0.8f, {1, -2, 3});
  struct Case {
    const char* name;
    ElementNode node;
  };
  const Case cases[] = {
      {"sphere at the bone", {ShapeEntryKind::kSphere, 0, 0, {0, 0, 0}}},
      {"sphere off the bone", {ShapeEntryKind::kSphere, 0, 0, {0.5f, -0.25f, 1}}},
      {"no volume", {ShapeEntryKind::kNone, 0, 0, {0, 0, 0}}},
      {"capsule, turned", {ShapeEntryKind::kCapsule, 0, 0, {0.25f, 1, -0.5f}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // For the capsule, NewNode stores ends (-0.25, 1, -1.5) and (0.75, 1, 0.5), so the conversion
    // has to work out the centre (0.25, 1, -0.5) as their midpoint.
    const uint32_t node = NewNode(k.node);
    Matrix44 b, e, back;
    math::Store(b, bone);
    ElementPoseFromBone(&e, b, node);
    const F3 o = k.node.centre;
    math::Mat4f want = bone;
    // The shape's centre is given in bone axes, so each component is carried along the matching
    // bone row before it is added to the bone's position.
    for (int c = 0; c < 3; ++c) want[3][c] = bone[3][c] + o.x * bone[0][c] + o.y * bone[1][c] + o.z * bone[2][c];
    if (k.node.kind == ShapeEntryKind::kCapsule) {
      // The capsule's frame is turned a quarter about the bone's third axis: its first row is the
      // bone's second and its second is the bone's first negated. The third row stays, and the
      // negation keeps the frame right-handed.
      want[0] = bone[1];
      want[1] = {-bone[0][0], -bone[0][1], -bone[0][2], -bone[0][3]};
    }
    ExpectMatrixNear(e, want);
    // The inverse must take off the turn and the offset, both of which depend on the node's shape,
    // so it gets the same node.
    BoneFromElementPose(&back, e, node);
    ExpectMatrixNear(back, bone);
  }
}

TEST_F(ElementPoseTest, ActorPoseIsTheKitPoseInRowsWithAFixedFourthColumn) {
  const math::Mat4f pose = Rotation(1, 0.6f, {4, 5, 6});
  const uint32_t actor = NewPosedActor(pose);
  Matrix44 out;
  // Filled with 9 so that a fourth column left unwritten shows up instead of passing by chance.
  math::Store(out, {{{9, 9, 9, 9}, {9, 9, 9, 9}, {9, 9, 9, 9}, {9, 9, 9, 9}}});
  ActorPoseMatrix(&out, actor);
  ExpectMatrixNear(out, pose);
}

// ---- Pose write-back ----

class DrivenBodyWritePoseTest : public DrivenSkeletonTest {
 protected:
  // Root 0 with child 1 with child 2, rest offsets along x; element 0 on bone 0 has an actor.
  void SetUp() override {
    DrivenSkeletonTest::SetUp();
    if (HasFatalFailure()) return;
    GiveSkeleton({render::kNoNode, 0, 1});
    for (uint32_t i = 0; i < 3; ++i) {
      // With a zero angle this is a pure shift, standing the bones at x = 0, 1 and 2. The rest
      // translation below is relative to the parent instead, hence 0, 1, 1.
      const math::Mat4f bind = Rotation(2, 0, {float(i), 0, 0});
      math::Store(Bone(i).bind_matrix, bind);
      math::Store(Bone(i).inverse_bind, RigidInverse(bind));
      math::Store(Bone(i).rest_translation, {i == 0 ? 0.0f : 1.0f, 0, 0});
    }
    // The animated pose: the root turned, each child turned further against its parent.
    model_[0] = Rotation(2, 0.3f, {0, 0, 0});
    model_[1] = Product(Rotation(0, 0.5f, {1, 0, 0}), model_[0]);
    model_[2] = Product(Rotation(1, -0.4f, {1, 0, 0}), model_[1]);
    // Solves bind × pose = model for the pose, so that ModelNow gives back model_ until the
    // write-back changes an entry.
    for (uint32_t i = 0; i < 3; ++i) SetPose(i, Product(RigidInverse(math::Load(Bone(i).bind_matrix)), model_[i]));
    GiveElements({{ShapeEntryKind::kSphere, 4, 0, {0, 0, 0}}});
  }
  // Bone i's model matrix as the pose now says.
  math::Mat4f ModelNow(uint32_t i) { return Product(math::Load(Bone(i).bind_matrix), PoseRows(i)); }

  math::Mat4f model_[3];
};

TEST_F(DrivenBodyWritePoseTest, ChildrenFollowTheDrivenRootWithTheirAnimatedTurnsAndRestOffsets) {
  const math::Mat4f object = Rotation(2, 0.9f, {5, 6, 7});
  SetTransform(object);
  const math::Mat4f actor_world = Rotation(0, 1.1f, {8, 9, 10});
  Record().actors[0] = NewPosedActor(actor_world);
  DrivenBodyWritePose(record_, object_);

  // The actor stands in the world, so the object's transform is divided out to get the root's
  // model matrix. The sphere is centred on the bone, so no shape offset enters.
  const math::Mat4f root = Product(actor_world, RigidInverse(object));
  ExpectMatrixNear(Pose(0), Transpose(Product(RigidInverse(math::Load(Bone(0).bind_matrix)), root)), 1e-4f);
  math::Mat4f parent = root;
  for (uint32_t i = 1; i < 3; ++i) {
    SCOPED_TRACE(i);
    // The turn against the parent as animated, at the rest offset from it.
    math::Mat4f relative = Product(model_[i], RigidInverse(model_[i - 1]));
    // The offset comes from the bone's rest translation, not from the animation. In this data the
    // animated offset is already (1, 0, 0), so only the rule is stated here.
    relative[3] = {1, 0, 0, 1};
    const math::Mat4f want = Product(relative, parent);
    Matrix44 got;
    math::Store(got, ModelNow(i));
    ExpectMatrixNear(got, want, 1e-4f);
    // Each child hangs from its parent's new matrix, so bone 2 follows bone 1 as already moved by
    // the root.
    parent = want;
  }
}

TEST_F(DrivenBodyWritePoseTest, WithoutActorsEveryBoneKeepsItsAnimatedMatrix) {
  // The object is placed away from the origin so that its transform leaking into the model
  // matrices would be noticed.
  SetTransform(Rotation(2, 0.9f, {5, 6, 7}));
  DrivenBodyWritePose(record_, object_);
  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    Matrix44 got;
    math::Store(got, ModelNow(i));
    ExpectMatrixNear(got, model_[i], 1e-4f);
  }
}

TEST_F(DrivenBodyWritePoseTest, ACarrierMovesTheObjectToItsActor) {
  Record().actors[0] = NewPosedActor(Rotation(0, 0.2f, {3, -4, 5}));
  // The carrier is an index into the actors, not an element id: element 0 has id 4 here.
  Record().carrier = 0;
  DrivenBodyWritePose(record_, object_);
  const Matrix44& t = At<Matrix44>(Object(object_).transform);
  EXPECT_FLOAT_EQ(t.m[3][0], 3);
  EXPECT_FLOAT_EQ(t.m[3][1], -4);
  EXPECT_FLOAT_EQ(t.m[3][2], 5);
}

// ---- Owner drive ----

class DrivenBodyDriveOwnerTest : public DrivenSkeletonTest {
 protected:
  void SetUp() override {
    DrivenSkeletonTest::SetUp();
    if (HasFatalFailure()) return;
    BodyActor a;
    // The vertical speed of -3 is the value that must come through unchanged in the posted
    // velocity.
    a.velocity = {0.5f, 0.25f, -3};
    body_ = NewBody({a});
    Object(object_).physics = body_;
    Object(object_).type = Object(object_).type | objects::ObjectTypeBits::kPhysicsRep;
    GiveSkeleton({render::kNoNode});
    GiveElements({{ShapeEntryKind::kSphere, 2, 0}});
  }
  uint32_t body_ = 0;
};

TEST_F(DrivenBodyDriveOwnerTest, PullsTheObjectTowardsTheFirstBoneInThePlane) {
  SetTransform(Rotation(2, 0.2f, {1, 2, 3}));
  SetPose(0, Rotation(2, -0.5f, {4, 6, 9}));
  Matrix44 bone;
  // The expected values are taken from the element matrix, whose rotation is transposed, so row 1
  // read below is a column of the bone's world rotation.
  DrivenBodyBoneMatrices(record_, object_, &bone, 1);
  const std::vector<Posted> posted = PostedBy([&] { DrivenBodyDriveOwner(record_, object_); });
  ASSERT_EQ(posted.size(), 2u);
  const uint32_t actor = ActorOf(body_, 0);
  EXPECT_EQ(posted[0].id, PhysicsCommandId::kActorSetLinearVelocity);
  EXPECT_EQ(posted[0].words[0], actor);
  // Only x and y are steered, by the gap to the bone times the rate. The bone's height is ignored
  // and the actor's own vertical speed is kept, so falling is not disturbed.
  const float u[3] = {(float(bone.m[3][0]) - 1) * kDrivenBodyRate, (float(bone.m[3][1]) - 2) * kDrivenBodyRate, -3};
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(std::bit_cast<float>(posted[0].words[1 + c]), u[c], 1e-4f) << c;
  EXPECT_EQ(posted[1].id, PhysicsCommandId::kActorSetAngularVelocity);
  const float mx = bone.m[1][0], my = bone.m[1][1];
  const float ml = std::sqrt(mx * mx + my * my);
  const float tx = -std::sin(0.2f), ty = std::cos(0.2f);
  EXPECT_EQ(posted[1].words[1], Bits(0.0f));
  EXPECT_EQ(posted[1].words[2], Bits(0.0f));
  // The turn is the sine of the angle between the two second axes in the plane. The bone's world
  // angle is -0.5 + 0.2 = -0.3, its transposed row stands at +0.3 and the object at 0.2, giving
  // about -sin(0.1) = -0.0998. The division by length matters when the bone is tilted.
  EXPECT_NEAR(std::bit_cast<float>(posted[1].words[3]), (mx * ty - tx * my) / ml, 1e-5f);
}

TEST_F(DrivenBodyDriveOwnerTest, AnUprightSecondAxisGivesNoTurn) {
  // A quarter turn about x: the second axis row (and column) along z.
  const math::Mat4f upright = {{{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {0, 0, 0, 1}}};
  struct Case {
    const char* name;
    math::Mat4f object, pose;
  };
  const Case cases[] = {{"object upright", upright, Rotation(2, 0.3f)},
                        {"bone upright", math::kIdentity, upright},
                        {"both upright", upright, math::kIdentity}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SetTransform(k.object);
    SetPose(0, k.pose);
    const std::vector<Posted> posted = PostedBy([&] { DrivenBodyDriveOwner(record_, object_); });
    // An axis along z has no length in the plane, so there is no heading to compare and dividing
    // by that length would fail. The linear pull is still posted, without an angular command.
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].id, PhysicsCommandId::kActorSetLinearVelocity);
  }
}

TEST_F(DrivenBodyDriveOwnerTest, ACarrierPlacesTheObjectAndPostsNothing) {
  Record().actors[0] = NewPosedActor(Rotation(1, 0.4f, {7, 8, 9}));
  Record().carrier = 0;
  // With a carrier the transform is written directly, so neither velocity command may be posted
  // for the owner's body.
  const std::vector<Posted> posted = PostedBy([&] { DrivenBodyDriveOwner(record_, object_); });
  EXPECT_TRUE(posted.empty());
  const Matrix44& t = At<Matrix44>(Object(object_).transform);
  EXPECT_FLOAT_EQ(t.m[3][0], 7);
  EXPECT_FLOAT_EQ(t.m[3][1], 8);
  EXPECT_FLOAT_EQ(t.m[3][2], 9);
  // A carrier without an actor leaves the object where it is, and still posts nothing.
  Record().actors[0] = 0;
  // Moves the object off the 7, 8, 9 of the first half, so the check for 0 would catch it being
  // placed there again.
  SetTransform(math::kIdentity);
  EXPECT_TRUE(PostedBy([&] { DrivenBodyDriveOwner(record_, object_); }).empty());
  EXPECT_FLOAT_EQ(At<Matrix44>(Object(object_).transform).m[3][0], 0);
}

}  // namespace
}  // namespace tarn::physics::test
