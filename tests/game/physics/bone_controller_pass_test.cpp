// A skeleton through the frame's pose pass with single-bone controllers in its set: the aimed bone
// and its child land in the pose buffer, and an object carried on the child follows it.
#include <gtest/gtest.h>

#include "bridge/module.h"
#include "game/math/matrix_identity.h"
#include "game/math/matrix_product.h"
#include "game/physics/bone_controller.h"
#include "game/physics/bone_controller_kinds.h"
#include "game/physics/bone_controller_set.h"
#include "tests/game/physics/pose_pass_fixture.h"

namespace tarn::physics {
namespace {

using math::Matrix44;

class BoneControllerPassTest : public test::PosedOwnerTest {
 protected:
  void SetUp() override {
    PosedOwnerTest::SetUp();
    tarnbrumo_RegisterFunctions(&function_table());  // the class tables' routines
  }

  uint32_t NewSet(uint32_t owner, std::initializer_list<uint32_t> controllers) {
    const uint32_t set = NewZeroed(sizeof(BoneControllerSet));
    const uint32_t array = NewZeroed(uint32_t(4 * controllers.size()));
    uint32_t i = 0;
    for (uint32_t c : controllers) At<be<uint32_t>>(array + 4 * i++) = c;
    auto& s = At<BoneControllerSet>(set);
    s.controllers = array;
    s.controller_count = uint8_t(controllers.size());
    s.owner = owner;
    return set;
  }
};

void ExpectRowNear(const Matrix44& m, int i, float x, float y, float z) {
  EXPECT_NEAR(m.m[i][0], x, 1e-5f) << "row " << i;
  EXPECT_NEAR(m.m[i][1], y, 1e-5f) << "row " << i;
  EXPECT_NEAR(m.m[i][2], z, 1e-5f) << "row " << i;
}

TEST_F(BoneControllerPassTest, AimedBoneAndItsChildReachThePoseBufferAndTheCarriedObjectFollows) {
  // Bones 0 -> 1 -> 2 stacked along y; bone 3, a second root, is the aim point straight along z.
  const uint32_t owner = MakeOwner({kPoseNoBone, 0, 1, kPoseNoBone},
                                   {test::Rigid({0, 0, 1}, 0, {0, 0, 0}), test::Rigid({0, 0, 1}, 0, {0, 1, 0}),
                                    test::Rigid({0, 0, 1}, 0, {0, 1, 0}), test::Rigid({0, 0, 1}, 0, {0, 1, 5})});
  const uint32_t aim = NewZeroed(sizeof(AimAtBoneController));
  AimAtBoneInit(aim, 1, 3, 0);
  const uint32_t carried = NewObject(objects::ObjectTypeBits::kPlaced | objects::ObjectTypeBits::kFullTransform);
  Object(carried).count = 2;
  const uint32_t attach = NewZeroed(sizeof(AttachToBoneController));
  AttachToBoneInit(attach, 2, carried);
  // No animation record: the pose flag is clear, so both run on their own flag.
  At<BoneController>(aim).flags |= kBoneControllerRunsWithoutPose;
  const uint32_t set = NewSet(owner, {aim, attach});
  const uint32_t list = NewZeroed(sizeof(IdList));
  At<IdList>(list).frame_stamp = 1;

  BoneControllerSetUpdateChain(list, set, 1.0f / 30);

  // The first row turned from x to z; the second stays up; the third follows as their cross.
  const Matrix44 one = PoseModel(1);
  ExpectRowNear(one, 0, 0, 0, 1);
  ExpectRowNear(one, 1, 0, 1, 0);
  ExpectRowNear(one, 2, -1, 0, 0);
  ExpectRowNear(one, 3, 0, 1, 0);
  const Matrix44 two = PoseModel(2);
  for (int r = 0; r < 3; ++r) ExpectRowNear(two, r, one.m[r][0], one.m[r][1], one.m[r][2]);
  ExpectRowNear(two, 3, 0, 2, 0);

  Matrix44 expected;
  math::Matrix44Multiply(&expected, &two, &At<Matrix44>(Object(owner).transform));
  const Matrix44& got = At<Matrix44>(Object(carried).transform);
  for (int r = 0; r < 4; ++r) ExpectRowNear(got, r, expected.m[r][0], expected.m[r][1], expected.m[r][2]);
  EXPECT_EQ(At<BoneControllerSet>(set).frame_stamp, 1);
}

TEST_F(BoneControllerPassTest, LookAtTargetBoneIsItsPosedModelMatrixInTheWorld) {
  const uint32_t target = MakeOwner({kPoseNoBone, 0}, {test::Rigid({0, 0, 1}, 0.4f, {1, 0, 0}),
                                                       test::Rigid({1, 0, 0}, 0.2f, {0, 2, 0})});
  Object(target).count = 2;
  const uint32_t c = NewZeroed(sizeof(LookAtTargetController));
  LookAtInit(c, 0, 0, 1);
  Matrix44 world_to_model;
  math::Matrix44SetIdentity(&world_to_model);
  world_to_model.m[3][2] = -3.0f;
  struct Case {
    uint8_t bone;
    Matrix44 model;  // the target's matrix in its own model space
  };
  Matrix44 origin;
  math::Matrix44SetIdentity(&origin);
  const Case cases[] = {{1, model_[1]}, {7, origin}};  // a bone the skeleton lacks: the origin
  for (const Case& k : cases) {
    SCOPED_TRACE(int(k.bone));
    LookAtSetTarget(c, target, 0, k.bone, 0, 1);
    Matrix44 world, expected, out;
    math::Matrix44Multiply(&world, &k.model, &At<Matrix44>(Object(target).transform));
    math::Matrix44Multiply(&expected, &world, &world_to_model);
    LookAtTargetMatrix(c, &out, 0, &world_to_model);
    for (int r = 0; r < 4; ++r) ExpectRowNear(out, r, expected.m[r][0], expected.m[r][1], expected.m[r][2]);
  }
  EXPECT_EQ(Object(target).count, 2);  // not counted
}

}  // namespace
}  // namespace tarn::physics
