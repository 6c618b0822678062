// A skeleton through the frame's pose pass with single-bone controllers in its set: the aimed bone
// and its child land in the pose buffer, and an object carried on the child follows it.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "bridge/module.h"
#include "game/math/matrix_point.h"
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

// Orient, twist and look-at on a fresh owner each: bones 0 -> 1 -> 2 along y, roots 3 and 4.
TEST_F(BoneControllerPassTest, EachTurningKindWritesItsBoneAndTheChildFollows) {
  const Matrix44 source = test::Rigid({0, 0, 1}, 0.5f, {0, 1, 5});
  Matrix44 driver, twist_local = test::Rigid({1, 0, 0}, 0.3f, {0, 0, 0});
  math::Matrix44Multiply(&driver, &twist_local, &source);
  struct Case {
    const char* name;
    Matrix44 expected;  // rows 0 to 2 of bone 1
  };
  Matrix44 orient_expected = test::Rigid({0, 0, 1}, -0.5f, {0, 0, 0});
  Matrix44 aim_expected = test::Rigid({0, 0, 1}, 0, {0, 0, 0});
  const float aim_rows[3][3] = {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}};
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) aim_expected.m[r][k] = aim_rows[r][k];
  const Case cases[] = {{"orient", orient_expected}, {"twist", driver}, {"look-at", aim_expected}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string name = k.name;
    const uint32_t owner = MakeOwner({kPoseNoBone, 0, 1, kPoseNoBone, kPoseNoBone},
                                     {test::Rigid({0, 0, 1}, 0, {0, 0, 0}), test::Rigid({0, 0, 1}, 0, {0, 1, 0}),
                                      test::Rigid({0, 0, 1}, 0, {0, 1, 0}), source, driver});
    uint32_t c = 0;
    if (name == "orient") {
      c = NewZeroed(sizeof(OrientFromBoneController));
      OrientFromBoneInit(c, 1, 3);
    } else if (name == "twist") {
      c = NewZeroed(sizeof(BoneTwistController));
      BoneTwistInit(c, 1, 3, 4);
      At<BoneTwistController>(c).kept_fraction = 0.0f;
    } else {
      c = NewZeroed(sizeof(LookAtTargetController));
      LookAtInit(c, 1, 0, 1);
      // The model point (0, 1, 5) in the world: straight along z from bone 1.
      math::Vec3 world;
      const math::Vec3 model{0, 1, 5};
      math::TransformPoint(&world, &At<Matrix44>(Object(owner).transform), &model);
      At<LookAtTargetController>(c).slot_offsets[0] = world;
    }
    BoneControllerSetWeight(c, kBoneControllerUnit, kBoneControllerRestWeight);  // full weight at once
    At<BoneController>(c).flags |= kBoneControllerRunsWithoutPose;
    const uint32_t set = NewSet(owner, {c});
    const uint32_t list = NewZeroed(sizeof(IdList));
    At<IdList>(list).frame_stamp = 1;

    BoneControllerSetUpdateChain(list, set, 1.0f / 30);
    EXPECT_EQ(Work().bone_flags[1] & (kBoneRotationWritten | kBoneModelChanged), kBoneRotationWritten | kBoneModelChanged);
    const Matrix44 one = PoseModel(1);
    for (int r = 0; r < 3; ++r) ExpectRowNear(one, r, k.expected.m[r][0], k.expected.m[r][1], k.expected.m[r][2]);
    ExpectRowNear(one, 3, 0, 1, 0);
    const Matrix44 two = PoseModel(2);
    for (int r = 0; r < 3; ++r) ExpectRowNear(two, r, one.m[r][0], one.m[r][1], one.m[r][2]);
    ExpectRowNear(two, 3, one.m[1][0], 1 + float(one.m[1][1]), one.m[1][2]);
  }
}

TEST_F(BoneControllerPassTest, LookAtTargetBoneIsItsPosedModelMatrixInTheWorld) {
  const uint32_t target = MakeOwner({kPoseNoBone, 0}, {test::Rigid({0, 0, 1}, 0.4f, {1, 0, 0}),
                                                       test::Rigid({1, 0, 0}, 0.2f, {0, 2, 0})});
  Object(target).count = 2;
  const uint32_t c = NewZeroed(sizeof(LookAtTargetController));
  LookAtInit(c, 0, 0, 1);
  Matrix44 world_to_model = test::Rigid({0, 0, 1}, 0, {0, 0, -3});
  const Matrix44& transform = At<Matrix44>(Object(target).transform);
  // Bone 1: its posed model matrix times the target's transform. A bone the skeleton lacks: the
  // target's origin (the slot offset, here zero, through the transform) with unturned rows.
  Matrix44 bone_world, origin_world = test::Rigid({0, 0, 1}, 0, {transform.m[3][0], transform.m[3][1], transform.m[3][2]});
  math::Matrix44Multiply(&bone_world, &model_[1], &transform);
  const std::pair<uint8_t, Matrix44> cases[] = {{1, bone_world}, {7, origin_world}};
  for (const auto& [bone, world] : cases) {
    SCOPED_TRACE(int(bone));
    LookAtSetTarget(c, target, 0, bone, 0, 1);
    Matrix44 expected, out;
    math::Matrix44Multiply(&expected, &world, &world_to_model);
    LookAtTargetMatrix(c, &out, 0, &world_to_model);
    for (int r = 0; r < 4; ++r) ExpectRowNear(out, r, expected.m[r][0], expected.m[r][1], expected.m[r][2]);
  }
  EXPECT_EQ(Object(target).count, 2);  // not counted
}

}  // namespace
}  // namespace tarn::physics
