// The pose work of one set: the world pass builds the marked bones and everything below them from
// the pose buffer, the write-back rewrites changed bones and their children, and the shared
// routine that brings a bone up to date with its ancestors' changes.
#include <gtest/gtest.h>

#include <cstring>

#include "game/math/matrix_point.h"
#include "game/physics/pose_pass.h"
#include "tests/game/physics/pose_pass_fixture.h"

namespace tarn::physics {
namespace {

using Flags = PoseBoneFlags;
constexpr float kTolerance = 2.0e-5f;

void ExpectNear(const math::Matrix44& got, const math::Matrix44& want, const char* what) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(float(got.m[r][c]), float(want.m[r][c]), kTolerance) << what << " [" << r << "][" << c << "]";
}

bool SameBits(const math::Matrix44& a, const math::Matrix44& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Root 0; a chain 1 → 2 → 3 under it; bone 4 a second child of the root.
class PoseWorkTest : public test::PosedOwnerTest {
 protected:
  void SetUp() override {
    PosedOwnerTest::SetUp();
    MakeOwner({kPoseNoBone, 0, 1, 2, 0},
              {test::Rigid({0, 0, 1}, 0.3f, {1, 2, 3}), test::Rigid({1, 0, 0}, 0.4f, {0, 1, 0}),
               test::Rigid({0, 1, 0}, -0.7f, {0, 1, 0}), test::Rigid({0, 0, 1}, 0.2f, {0, 1, 0}),
               test::Rigid({0, 1, 0}, 1.0f, {2, 0, 0})});
    ASSERT_TRUE(PoseWorkInit(WorkAddress(), owner_));
  }
};

TEST_F(PoseWorkTest, TheWorldPassBuildsMarkedBonesAndTheirDescendantsOnly) {
  Work().bone_flags[1] = Flags::kUsed;
  PoseWorldPass(WorkAddress());
  const uint8_t want[] = {Flags::kParentInverse, Flags::kUsed | Flags::kEvaluated | Flags::kParentInverse,
                          Flags::kEvaluated | Flags::kParentInverse, Flags::kEvaluated, 0};
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(Work().bone_flags[i], want[i]) << i;
  for (uint32_t i = 1; i <= 3; ++i) ExpectNear(Work().model[i], model_[i], "model");
  // local × parent's model gives the model matrix back.
  math::Matrix44 back;
  math::Matrix44Multiply(&back, &Work().local[2], &model_[1]);
  ExpectNear(back, model_[2], "local x parent");

  Work().bone_flags[0] = Flags::kUsed;
  PoseWorldPass(WorkAddress());
  math::Matrix44 identity;
  math::Store(identity, math::kIdentity);
  EXPECT_TRUE(SameBits(Work().local[0], identity));
}

TEST_F(PoseWorkTest, AWrittenRotationKeepsItsRowsTakesItsPositionFromTheParentAndChildrenFollow) {
  std::vector<math::Matrix44> before(5);
  for (uint32_t i = 0; i < 5; ++i) before[i] = Pose(i);
  Work().bone_flags[1] = Flags::kUsed;
  PoseWorldPass(WorkAddress());
  // What a controller does: new rotation rows, a stray position, bits 3 and 5.
  const math::Matrix44 written = test::Rigid({0, 0, 1}, 1.2f, {99, 99, 99});
  Work().model[1] = written;
  Work().bone_flags[1] |= Flags::kWroteRotation | Flags::kChanged;
  PoseWriteBack(WorkAddress());

  math::Matrix44 want1 = written;
  for (int c = 0; c < 4; ++c) want1.m[3][c] = model_[1].m[3][c];
  ExpectNear(PoseModel(1), want1, "bone 1");
  math::Matrix44 want2, want3, local2, local3, inverse;
  // The children keep their local matrices under the new bone 1.
  math::Matrix44InverseRigid(&inverse, &model_[1]);
  math::Matrix44Multiply(&local2, &model_[2], &inverse);
  math::Matrix44Multiply(&want2, &local2, &want1);
  ExpectNear(PoseModel(2), want2, "bone 2");
  math::Matrix44InverseRigid(&inverse, &model_[2]);
  math::Matrix44Multiply(&local3, &model_[3], &inverse);
  math::Matrix44Multiply(&want3, &local3, &want2);
  ExpectNear(PoseModel(3), want3, "bone 3");
  EXPECT_EQ(Work().bone_flags[3] & Flags::kChanged, Flags::kChanged);
  // Neither the root nor the other branch is touched.
  EXPECT_TRUE(SameBits(Pose(0), before[0]));
  EXPECT_TRUE(SameBits(Pose(4), before[4]));
}

TEST_F(PoseWorkTest, AWrittenPositionAloneKeepsTheFollowedRotation) {
  Work().bone_flags[2] = Flags::kUsed;
  PoseWorldPass(WorkAddress());
  Work().model[2] = test::Rigid({1, 0, 0}, 2.0f, {4, 5, 6});
  Work().bone_flags[2] |= Flags::kWrotePosition | Flags::kChanged;
  PoseWriteBack(WorkAddress());
  math::Matrix44 want = model_[2];
  want.m[3][0] = 4.0f;
  want.m[3][1] = 5.0f;
  want.m[3][2] = 6.0f;
  ExpectNear(PoseModel(2), want, "bone 2");
}

// A written root follows the owner's frame: its own animated placement, not the origin.
TEST_F(PoseWorkTest, AWrittenRootTakesItsAnimatedPosition) {
  Work().bone_flags[0] = Flags::kUsed;
  PoseWorldPass(WorkAddress());
  const math::Matrix44 written = test::Rigid({0, 1, 0}, 0.9f, {0, 0, 0});
  Work().model[0] = written;
  Work().bone_flags[0] |= Flags::kWroteRotation | Flags::kChanged;
  PoseWriteBack(WorkAddress());
  math::Matrix44 want = written;
  for (int c = 0; c < 4; ++c) want.m[3][c] = model_[0].m[3][c];
  ExpectNear(PoseModel(0), want, "root");
  math::Matrix44 child;
  math::Matrix44Multiply(&child, &Work().local[4], &want);
  ExpectNear(PoseModel(4), child, "bone 4");
}

TEST_F(PoseWorkTest, WithoutChangesTheWriteBackLeavesThePoseBitIdentical) {
  std::vector<math::Matrix44> before(5);
  for (uint32_t i = 0; i < 5; ++i) before[i] = Pose(i);
  for (uint32_t i = 0; i < 5; ++i) Work().bone_flags[i] = Flags::kUsed;
  PoseWorldPass(WorkAddress());
  PoseWriteBack(WorkAddress());
  for (uint32_t i = 0; i < 5; ++i) EXPECT_TRUE(SameBits(Pose(i), before[i])) << i;
}

TEST_F(PoseWorkTest, TheWorldMatrixFollowsOnlyChangedAncestors) {
  Work().bone_flags[1] = Flags::kUsed;
  PoseWorldPass(WorkAddress());
  const math::Matrix44 m3 = Work().model[3];
  EXPECT_EQ(PoseBoneWorldMatrix(WorkAddress(), 3), 0u);
  EXPECT_TRUE(SameBits(Work().model[3], m3));
  EXPECT_EQ(PoseBoneWorldMatrix(WorkAddress(), kPoseNoBone), 0u);

  // Bone 0 changed: bones 1, 2 and 3 are recomputed from it, three levels down.
  Work().model[0] = test::Rigid({0, 0, 1}, -1.0f, {7, 7, 7});
  Work().bone_flags[0] |= Flags::kChanged;
  Work().local[1] = model_[1];
  math::Matrix44 inverse;
  math::Matrix44InverseRigid(&inverse, &model_[0]);
  math::Matrix44Multiply(&Work().local[1], &model_[1], &inverse);
  EXPECT_EQ(PoseBoneWorldMatrix(WorkAddress(), 3), 1u);
  math::Matrix44 want1, want2, want3;
  math::Matrix44Multiply(&want1, &Work().local[1], &Work().model[0]);
  math::Matrix44Multiply(&want2, &Work().local[2], &want1);
  math::Matrix44Multiply(&want3, &Work().local[3], &want2);
  ExpectNear(Work().model[1], want1, "bone 1");
  ExpectNear(Work().model[3], want3, "bone 3");
  // No flag is set: the bones stay unchanged for the write-back.
  EXPECT_EQ(Work().bone_flags[3] & Flags::kChanged, 0);

  // A changed parent: exactly the bone is written.
  Work().bone_flags[2] |= Flags::kChanged;
  Work().model[1] = model_[1];
  EXPECT_EQ(PoseBoneWorldMatrix(WorkAddress(), 2), 1u);
  EXPECT_TRUE(SameBits(Work().model[1], model_[1]));
}

TEST_F(PoseWorkTest, ASkeletonWithAParentAfterItsChildIsRefused) {
  Node(1).node_bytes[render::kNodeParentByte] = 3;
  EXPECT_FALSE(PoseWorkInit(WorkAddress(), owner_));
  EXPECT_EQ(Work().bone_count, 0u);
  PoseWorldPass(WorkAddress());
  PoseWriteBack(WorkAddress());
  Node(1).node_bytes[render::kNodeParentByte] = 1;
  EXPECT_FALSE(PoseWorkInit(WorkAddress(), owner_));
}

TEST_F(PoseWorkTest, APoseBufferShorterThanTheSkeletonIsRefused) {
  const uint32_t pose_record = At<render::RenderObject>(Object(owner_).render).pose;
  At<render::PoseRecord>(pose_record).node_count = 4;
  EXPECT_FALSE(PoseWorkInit(WorkAddress(), owner_));
}

}  // namespace
}  // namespace tarn::physics
