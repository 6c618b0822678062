// The single-bone controller kinds on a hand-filled pose work area: aim at a bone, orient from a
// bone, twist, look at a target (clamps, ramps and counted targets) and carry an object on a bone.
#include "game/physics/bone_controller_kinds.h"

#include <gtest/gtest.h>

#include <cmath>

#include "game/math/types.h"
#include "game/objects/game_object.h"
#include "game/physics/pose_pass.h"
#include "game/render/node_table.h"
#include "tests/support/game_object_fixture.h"

namespace tarn::physics {
namespace {

using math::Matrix44;

constexpr float kPi = 3.14159265f;
constexpr uint8_t kBoneCount = 8;

struct F3 {
  float x, y, z;
};
F3 Row(const Matrix44& m, int i) { return {m.m[i][0], m.m[i][1], m.m[i][2]}; }
float Dot(F3 a, F3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Length(F3 a) { return std::sqrt(Dot(a, a)); }
F3 Unit(F3 a) {
  const float l = Length(a);
  return {a.x / l, a.y / l, a.z / l};
}

void ExpectRowNear(const Matrix44& m, int i, F3 v, float tolerance = 1e-5f) {
  EXPECT_NEAR(m.m[i][0], v.x, tolerance) << "row " << i;
  EXPECT_NEAR(m.m[i][1], v.y, tolerance) << "row " << i;
  EXPECT_NEAR(m.m[i][2], v.z, tolerance) << "row " << i;
}

void SetMatrix(Matrix44& m, const float (&rows)[4][4]) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m.m[r][c] = rows[r][c];
}

// A rotation by angle about axis k (0 x, 1 y, 2 z) in the row-vector convention, at position t.
void SetRotation(Matrix44& m, int k, float angle, F3 t = {0, 0, 0}) {
  const float c = std::cos(angle), s = std::sin(angle);
  const int i = (k + 1) % 3, j = (k + 2) % 3;
  float rows[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {t.x, t.y, t.z, 1}};
  rows[i][i] = c;
  rows[i][j] = s;
  rows[j][i] = -s;
  rows[j][j] = c;
  SetMatrix(m, rows);
}

bool SameMatrix(const Matrix44& a, const Matrix44& b) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (float(a.m[r][c]) != float(b.m[r][c])) return false;
  return true;
}

class BoneControllerKindsTest : public test::GameObjectTest {
 protected:
  void SetUp() override {
    GameObjectTest::SetUp();
    pose_ = NewZeroed(sizeof(PoseWorkArea));
    nodes_ = NewZeroed(uint32_t(sizeof(render::NodeRecord)) * kBoneCount);
    PoseWorkArea& w = Work();
    w.bone_nodes = nodes_;
    w.bone_count = kBoneCount;
    for (uint8_t b = 0; b < kBoneCount; ++b) {
      Node(b).node_bytes[render::kNodeParentByte] = kNoBone;
      SetRotation(w.model[b], 0, 0.0f);
    }
    owner_transform_ = NewZeroed(sizeof(Matrix44));
    SetRotation(At<Matrix44>(owner_transform_), 2, 0.0f);
    w.owner_transform = owner_transform_;
    SetRotation(w.world_to_model, 2, 0.0f);
  }

  PoseWorkArea& Work() { return At<PoseWorkArea>(pose_); }
  Matrix44& Model(uint8_t b) { return Work().model[b]; }
  render::NodeRecord& Node(uint8_t b) { return At<render::NodeRecord>(nodes_ + uint32_t(sizeof(render::NodeRecord)) * b); }
  template <typename T>
  uint32_t NewController() {
    return NewZeroed(sizeof(T));
  }

  uint32_t pose_ = 0;
  uint32_t nodes_ = 0;
  uint32_t owner_transform_ = 0;
};

constexpr uint8_t kRotationChanged = kBoneRotationWritten | kBoneModelChanged;

// ---- Aim at bone ----

TEST_F(BoneControllerKindsTest, AimPointsTheChosenRowAtTheOtherBoneAndKeepsThePosition) {
  struct Case {
    uint32_t mode;
    int row;
    float sign;
  };
  const Case cases[] = {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}, {4 | 1, 1, -1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.mode);
    SetRotation(Model(1), 2, 0.3f, {1, 2, 3});
    SetRotation(Model(2), 0, 0.0f, {4, 6, 3});
    const uint32_t c = NewController<AimAtBoneController>();
    AimAtBoneInit(c, 1, 2, k.mode);
    AimAtBoneApply(c, 0, pose_);
    const F3 toward = {0.6f * k.sign, 0.8f * k.sign, 0};
    ExpectRowNear(Model(1), k.row, toward);
    for (int other : {(k.row + 1) % 3, (k.row + 2) % 3}) {
      EXPECT_NEAR(Dot(Row(Model(1), other), toward), 0.0f, 1e-5f);
      EXPECT_NEAR(Length(Row(Model(1), other)), 1.0f, 1e-5f);
    }
    ExpectRowNear(Model(1), 3, {1, 2, 3}, 0);
    EXPECT_EQ(Work().bone_flags[1] & kRotationChanged, kRotationChanged);
  }
}

TEST_F(BoneControllerKindsTest, AimLeavesTheRowsWhenNoDirectionOrRowIsUsable) {
  struct Case {
    const char* name;
    uint32_t mode;
    F3 target;
    bool zero_row;
    uint8_t flags;
  };
  const Case cases[] = {
      {"mode 3 has no row", 3, {4, 6, 3}, false, 0},
      {"bones at one place", 0, {1, 2, 3}, false, 0},
      {"a row too short for AimMatrixRows", 0, {4, 6, 3}, true, kRotationChanged},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Work().bone_flags[1] = 0;
    SetRotation(Model(1), 2, 0.3f, {1, 2, 3});
    if (k.zero_row) Model(1).m[2][2] = 0.0f;
    SetRotation(Model(2), 0, 0.0f, k.target);
    const Matrix44 before = Model(1);
    const uint32_t c = NewController<AimAtBoneController>();
    AimAtBoneInit(c, 1, 2, 0);
    At<AimAtBoneController>(c).aim_mode = uint8_t(k.mode << kAimRowShift);
    AimAtBoneApply(c, 0, pose_);
    EXPECT_TRUE(SameMatrix(Model(1), before));
    EXPECT_EQ(Work().bone_flags[1], k.flags);
  }
}

// ---- Orient from bone ----

TEST_F(BoneControllerKindsTest, OrientAtFullWeightTakesTheSourceRotationWhateverTheTurnedBoneHad) {
  SetRotation(Model(3), 1, 0.7f, {5, 5, 5});
  Matrix44 results[2];
  for (int i = 0; i < 2; ++i) {
    SetRotation(Model(1), 2, i == 0 ? 0.2f : -1.1f, {1, 2, 3});
    const uint32_t c = NewController<OrientFromBoneController>();
    OrientFromBoneInit(c, 1, 3);
    At<BoneController>(c).weight = kBoneControllerUnit;
    OrientFromBoneApply(c, 0, pose_);
    results[i] = Model(1);
    ExpectRowNear(Model(1), 3, {1, 2, 3}, 0);
  }
  EXPECT_TRUE(SameMatrix(results[0], results[1]));
  // A unit-length turned bone takes the inverse's rows exactly: the transpose of the source.
  Matrix44 expected;
  SetRotation(expected, 1, -0.7f);
  for (int r = 0; r < 3; ++r) ExpectRowNear(results[0], r, Row(expected, r));
  EXPECT_EQ(Work().bone_flags[1] & kRotationChanged, kRotationChanged);
}

TEST_F(BoneControllerKindsTest, OrientRescalesOnlyTheDiagonal) {
  SetRotation(Model(3), 2, 0.5f);
  SetRotation(Model(1), 0, 0.0f, {1, 2, 3});
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) Model(1).m[r][k] = float(Model(1).m[r][k]) * float(r + 2);
  const uint32_t c = NewController<OrientFromBoneController>();
  OrientFromBoneInit(c, 1, 3);
  At<BoneController>(c).weight = std::nanf("");  // not a number counts as full weight
  OrientFromBoneApply(c, 0, pose_);
  const float s = std::sin(0.5f), co = std::cos(0.5f);
  ExpectRowNear(Model(1), 0, {co * 2, -s, 0});
  ExpectRowNear(Model(1), 1, {s, co * 3, 0});
  ExpectRowNear(Model(1), 2, {0, 0, 4});
}

// ---- Bone twist ----

TEST_F(BoneControllerKindsTest, TwistPassesItsShareOfTheDriversTurnAboutEachAxis) {
  struct Case {
    uint8_t axis;
    float kept;
    float expected_angle;
  };
  const float twist = 30.0f * kPi / 180.0f;
  const Case cases[] = {{0, 1.0f, 0}, {0, 0.0f, twist}, {1, 0.0f, twist}, {2, 0.0f, twist}, {2, 0.5f, twist / 2}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "axis " << int(k.axis) << " kept " << k.kept);
    // The reference turned 0.4 about y; the driver that plus 30 degrees about the reference's axis.
    Matrix44 r_turn, d_local;
    SetRotation(Model(2), 1, 0.4f, {0, 1, 0});
    r_turn = Model(2);
    SetRotation(d_local, k.axis, twist);
    Matrix44& d = Model(4);
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 3; ++col) {
        float v = 0;
        for (int n = 0; n < 3; ++n) v += float(d_local.m[row][n]) * float(r_turn.m[n][col]);
        d.m[row][col] = v;
      }
    SetRotation(Model(1), 0, 1.3f, {7, 8, 9});
    const uint32_t c = NewController<BoneTwistController>();
    BoneTwistInit(c, 1, 2, 4);
    auto& t = At<BoneTwistController>(c);
    EXPECT_EQ(float(t.kept_fraction), kBoneControllerUnit);
    t.axis = k.axis;
    t.kept_fraction = k.kept;
    BoneTwistApply(c, 0, pose_);
    Matrix44 local;
    SetRotation(local, k.axis, k.expected_angle);
    for (int row = 0; row < 3; ++row) {
      F3 e{};
      for (int n = 0; n < 3; ++n) {
        e.x += float(local.m[row][n]) * float(r_turn.m[n][0]);
        e.y += float(local.m[row][n]) * float(r_turn.m[n][1]);
        e.z += float(local.m[row][n]) * float(r_turn.m[n][2]);
      }
      ExpectRowNear(Model(1), row, e, 1e-4f);
    }
    ExpectRowNear(Model(1), k.axis, Row(r_turn, k.axis), 1e-6f);
    ExpectRowNear(Model(1), 3, {7, 8, 9}, 0);
  }
}

TEST_F(BoneControllerKindsTest, TwistWithAnUndefinedAxisLeavesThePoseAndDeleteResetsTheFields) {
  SetRotation(Model(1), 0, 1.3f, {7, 8, 9});
  const Matrix44 before = Model(1);
  const uint32_t c = NewController<BoneTwistController>();
  BoneTwistInit(c, 1, 2, 4);
  At<BoneTwistController>(c).axis = 3;
  BoneTwistApply(c, 0, pose_);
  EXPECT_TRUE(SameMatrix(Model(1), before));
  EXPECT_EQ(Work().bone_flags[1], 0);

  BoneTwistMarkBones(c, 0, pose_);
  for (uint8_t b : {1, 2, 4}) EXPECT_EQ(Work().bone_flags[b], kBoneUsed);
  BoneTwistDelete(c, 0);
  const auto& t = At<BoneTwistController>(c);
  EXPECT_EQ(t.twist_bone, kNoBone);
  EXPECT_EQ(t.reference_bone, kNoBone);
  EXPECT_EQ(t.driver_bone, kNoBone);
  EXPECT_EQ(t.axis, 0);
  EXPECT_EQ(float(t.kept_fraction), kBoneControllerUnit);
  EXPECT_EQ(uint32_t(t.base.class_table), g_bone_controller_base_class.address());
}

// ---- Look at target ----

class LookAtTest : public BoneControllerKindsTest {
 protected:
  void SetUp() override {
    BoneControllerKindsTest::SetUp();
    controller_ = NewController<LookAtTargetController>();
    LookAtInit(controller_, 1, 0, 1);  // k = 1: the first row is aimed
    At<BoneController>(controller_).weight = kBoneControllerUnit;
  }
  LookAtTargetController& C() { return At<LookAtTargetController>(controller_); }
  uint32_t controller_ = 0;
};

TEST_F(LookAtTest, EmptySlotsLookAtTheBlendOfTheirOffsetsAsWorldPoints) {
  SetRotation(Model(1), 2, 0.3f, {1, 0, 0});
  auto& c = C();
  c.slot_offsets[0] = {11, 0, 0};
  c.slot_offsets[1] = {1, 0, 10};
  c.blend = 0.5f;  // the point (6, 0, 5): direction (1, 0, 1) from the bone
  LookAtApply(controller_, 0, pose_);
  ExpectRowNear(Model(1), 0, Unit({1, 0, 1}));
  EXPECT_EQ(Work().bone_flags[1] & kRotationChanged, kRotationChanged);
}

TEST_F(LookAtTest, ClampMovesOnlyDirectionsOutsideTheLimits) {
  Matrix44 frame;
  SetRotation(frame, 2, 0.0f);
  struct Case {
    const char* name;
    F3 in;
    uint8_t plane;
    float lower, upper;
    uint32_t clamped;
    F3 out;
  };
  const float h = std::sqrt(0.5f);
  const Case cases[] = {
      {"inside", {0.6f, 0.8f, 0}, 0, -1, 1, 0, {0.6f, 0.8f, 0}},
      {"above the upper limit", {1, 0, 3}, 0, -1, h, 1, {h, h, 3}},
      {"below the lower limit keeps the length in the plane", {0, -2, 0.1f}, 1, 0.0f, 1, 1, {0, 0, std::sqrt(4.01f)}},
      {"the partner keeps its sign", {0.1f, -1, 0}, 0, 0.6f, 1, 1, {0.6f * std::sqrt(1.01f), -0.8f * std::sqrt(1.01f), 0}},
      {"plane 2 clamps z against x", {-1, 5, 1}, 2, -1, 0, 1, {-std::sqrt(2.0f), 5, 0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    math::Vec3 d{k.in.x, k.in.y, k.in.z};
    EXPECT_EQ(LookAtClampDirection(controller_, &d, &frame, k.plane, k.lower, k.upper), k.clamped);
    EXPECT_NEAR(d.x, k.out.x, 1e-5f);
    EXPECT_NEAR(d.y, k.out.y, 1e-5f);
    EXPECT_NEAR(d.z, k.out.z, 1e-5f);
  }
}

TEST_F(LookAtTest, StagesInsideTheirLimitsReportNoClamp) {
  Node(1).node_bytes[render::kNodeParentByte] = 0;  // the stages work in the parent's frame
  SetRotation(Model(1), 2, 0.0f, {0, 0, 0});
  auto& c = C();
  c.slot_offsets[0] = {0, 5, 0};
  c.aim_mode |= kLookAtStage1Result | kLookAtStage2Result;
  c.stage_mode = uint8_t((0 << kLookAtStage1Shift) | (1 << kLookAtStage2Shift));
  LookAtApply(controller_, 0, pose_);
  EXPECT_EQ(C().aim_mode & (kLookAtStage1Result | kLookAtStage2Result), 0);
  ExpectRowNear(Model(1), 0, {0, 1, 0});

  // Stage 1 in plane 0 holds the x share at 0.6 or more: the look toward +y tilts toward +x.
  C().stage1_lower = 0.6f;
  C().stage_mode = uint8_t((0 << kLookAtStage1Shift) | (kLookAtStageOff << kLookAtStage2Shift));
  SetRotation(Model(1), 2, 0.0f, {0, 0, 0});
  LookAtApply(controller_, 0, pose_);
  EXPECT_EQ(C().aim_mode & kLookAtStage1Result, kLookAtStage1Result);
  ExpectRowNear(Model(1), 0, {0.6f, 0.8f, 0});
}

TEST_F(LookAtTest, CountedTargetsAreHeldOnceAndEmptySlotsStopTheController) {
  const uint32_t target = NewObject(objects::ObjectTypeBits::kPlaced | objects::ObjectTypeBits::kFullTransform);
  Object(target).count = 3;
  LookAtSetTarget(controller_, target, 0, kNoBone, 0, 0);
  LookAtSetTarget(controller_, target, 0, kNoBone, 0, 0);
  EXPECT_EQ(Object(target).count, 4);
  EXPECT_EQ(C().base.flags & kBoneControllerTargetMissing, 0);

  // Not counted: no reference taken, none given back.
  LookAtSetTarget(controller_, target, 1, 2, 0, 1);
  EXPECT_EQ(Object(target).count, 4);
  EXPECT_EQ(C().slot_target_bones[1], 2);
  LookAtSetTarget(controller_, 0, 1, kNoBone, 0, 0);
  EXPECT_EQ(Object(target).count, 4);
  EXPECT_NE(C().base.flags & kBoneControllerTargetMissing, 0);  // though slot 0 still has a target

  LookAtDelete(controller_, 0);
  EXPECT_EQ(Object(target).count, 3);
}

TEST_F(LookAtTest, TargetWithoutBoneIsTheOffsetThroughItsTransform) {
  const uint32_t target = NewObject(objects::ObjectTypeBits::kPlaced | objects::ObjectTypeBits::kFullTransform);
  SetRotation(At<Matrix44>(Object(target).transform), 2, kPi / 2, {10, 0, 0});
  Object(target).count = 2;
  LookAtSetTarget(controller_, target, 0, kNoBone, 0, 0);
  C().slot_offsets[0] = {1, 0, 0};
  Matrix44 out;
  LookAtTargetMatrix(controller_, &out, 0, &Work().world_to_model);
  ExpectRowNear(out, 3, {10, 1, 0});
  LookAtDelete(controller_, 0);
}

TEST_F(LookAtTest, UpdateRampsBothWeightsAndFadingOutStopsTheController) {
  auto& c = C();
  c.base.flags |= kBoneControllerEnabled;
  BoneControllerSetWeight(controller_, kBoneControllerRestWeight, 2.0f);
  c.blend_ramp_target = 0.0f;
  c.blend_ramp_time_left = 2.0f;
  LookAtUpdate(controller_, 0, 1.0f);
  EXPECT_FLOAT_EQ(C().blend, 0.5f);
  EXPECT_NE(C().base.flags & kBoneControllerEnabled, 0);
  LookAtUpdate(controller_, 0, 1.0f);
  EXPECT_FLOAT_EQ(C().blend, 0.0f);
  EXPECT_EQ(float(C().base.weight), kBoneControllerRestWeight);
  EXPECT_EQ(C().base.flags & kBoneControllerEnabled, 0);
  BoneControllerSetWeight(controller_, kBoneControllerUnit, 4.0f);
  EXPECT_EQ(C().base.flags & kBoneControllerEnabled, 0);
}

TEST_F(LookAtTest, MarkBonesMarksTheBoneAndItsParent) {
  Node(1).node_bytes[render::kNodeParentByte] = 0;
  LookAtMarkBones(controller_, 0, pose_);
  EXPECT_EQ(Work().bone_flags[0], kBoneUsed);
  EXPECT_EQ(Work().bone_flags[1], kBoneUsed);
  C().turned_bone = kNoBone;
  LookAtMarkBones(controller_, 0, pose_);
  EXPECT_EQ(Work().bone_flags[kNoBone], kBoneUsed);
}

// ---- Attach to bone ----

TEST_F(BoneControllerKindsTest, AttachHoldsOneReferenceOnTheCarriedObject) {
  const uint32_t a = NewObject(objects::ObjectTypeBits::kPlaced | objects::ObjectTypeBits::kFullTransform);
  const uint32_t b = NewObject(objects::ObjectTypeBits::kPlaced | objects::ObjectTypeBits::kFullTransform);
  Object(a).count = 2;
  Object(b).count = 2;
  const uint32_t c = NewController<AttachToBoneController>();
  AttachToBoneInit(c, 1, a);
  EXPECT_EQ(Object(a).count, 3);
  EXPECT_EQ(At<BoneController>(c).flags & kBoneControllerTargetMissing, 0);
  EXPECT_NE(At<BoneController>(c).flags & kBoneControllerRunsWithoutPose, 0);
  AttachToBoneSetTarget(c, a);
  EXPECT_EQ(Object(a).count, 3);
  AttachToBoneSetTarget(c, b);
  EXPECT_EQ(Object(a).count, 2);
  EXPECT_EQ(Object(b).count, 3);
  AttachToBoneSetTarget(c, 0);
  EXPECT_EQ(Object(b).count, 2);
  EXPECT_NE(At<BoneController>(c).flags & kBoneControllerTargetMissing, 0);
}

TEST_F(BoneControllerKindsTest, AttachSetsTheCarriedTransformToTheBoneInTheWorld) {
  SetRotation(Model(1), 2, 0.3f, {1, 2, 3});
  SetRotation(At<Matrix44>(owner_transform_), 0, 0.5f, {0, 0, 10});
  const uint32_t carried = NewObject(objects::ObjectTypeBits::kPlaced | objects::ObjectTypeBits::kFullTransform);
  Object(carried).count = 2;
  const uint32_t c = NewController<AttachToBoneController>();
  AttachToBoneInit(c, 1, carried);
  AttachToBoneApply(c, 0, pose_);
  Matrix44 expected;
  const Matrix44& bone = Model(1);
  const Matrix44& owner = At<Matrix44>(owner_transform_);
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 4; ++k) {
      float v = 0;
      for (int n = 0; n < 4; ++n) v += float(bone.m[r][n]) * float(owner.m[n][k]);
      expected.m[r][k] = v;
    }
  const Matrix44& got = At<Matrix44>(Object(carried).transform);
  for (int r = 0; r < 4; ++r) ExpectRowNear(got, r, Row(expected, r), 1e-6f);
  EXPECT_EQ(Work().bone_flags[1], 0);  // the owner's pose is not touched
}

TEST_F(BoneControllerKindsTest, AttachGivesAPositionOnlyObjectTheBonesWorldPositionEvenWhenAligning) {
  SetRotation(Model(1), 2, 0.3f, {1, 2, 3});
  const uint32_t carried = NewObject(objects::ObjectTypeBits::kPlaced);
  Object(carried).count = 2;
  const uint32_t c = NewController<AttachToBoneController>();
  AttachToBoneInit(c, 1, carried);
  At<AttachToBoneController>(c).align_carried_bone = 1;
  At<AttachToBoneController>(c).carried_bone = 0;
  AttachToBoneApply(c, 0, pose_);
  const math::Vec3& p = At<math::Vec3>(Object(carried).transform);
  EXPECT_FLOAT_EQ(p.x, 1);
  EXPECT_FLOAT_EQ(p.y, 2);
  EXPECT_FLOAT_EQ(p.z, 3);
}

}  // namespace
}  // namespace tarn::physics
