// The two-bone IK controller: the solve against a double-precision reference on random chains,
// the reach clamp, degenerate chains that must leave the pose untouched, weight ramps, counted
// targets, and one chain through the frame's pose pass.
#include "game/physics/two_bone_ik.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "bridge/module.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/math/matrix_product.h"
#include "game/objects/game_object.h"
#include "game/physics/bone_controller_set.h"
#include "tests/game/physics/pose_pass_fixture.h"
#include "tests/support/heap_walker.h"
#include "tests/support/two_bone_ik_reference.h"

namespace tarn::physics {
namespace {

using math::Matrix44;
using tarn::test::RefVec;

// These values double as array positions: Chain() and the bit comparisons run an index from 0 to 2
// over the model matrices, so renumbering the three bones would break them.
constexpr uint8_t kRoot = 0, kMiddle = 1, kEnd = 2;
constexpr uint8_t kBoneCount = 4;

RefVec Row(const Matrix44& m, int i) { return {m.m[i][0], m.m[i][1], m.m[i][2]}; }
// Writes three columns and leaves the fourth alone, so the row must already hold a valid last
// element. Values narrow from double to float here, which is why most later comparisons need a
// tolerance.
void SetRow(Matrix44& m, int i, RefVec v) {
  m.m[i][0] = float(v.x);
  m.m[i][1] = float(v.y);
  m.m[i][2] = float(v.z);
}
void ExpectNear(RefVec got, RefVec want, double tolerance, const char* what) {
  EXPECT_NEAR(got.x, want.x, tolerance) << what;
  EXPECT_NEAR(got.y, want.y, tolerance) << what;
  EXPECT_NEAR(got.z, want.z, tolerance) << what;
}
// Compares bytes rather than values: a NaN matches the same NaN, and -0 differs from +0, so even a
// rewrite with numerically equal values can show up.
bool SameBits(const Matrix44& a, const Matrix44& b) { return std::memcmp(&a, &b, sizeof(Matrix44)) == 0; }

// Vectors are rows here, so the position sits in row 3 and the axes in rows 0 to 2.
Matrix44 Translation(RefVec p) {
  Matrix44 m;
  math::Store(m, math::kIdentity);
  SetRow(m, 3, p);
  return m;
}

// A turn about the direction of axis by its length, at position p.
Matrix44 Rigid_(RefVec axis, RefVec p) {
  const RefVec u = tarn::test::RefUnit(axis);
  return test::Rigid({float(u.x), float(u.y), float(u.z)}, float(tarn::test::RefLength(axis) * 2), {float(p.x), float(p.y), float(p.z)});
}

// A hand-filled work area of four root bones, identity owner frame.
class TwoBoneIkTest : public tarn::test::GameObjectTest {
 protected:
  // Loops inside the tests call this again for each case, so that pose_ and ik_ name newly
  // allocated records and no weight, flag or moved bone carries over from the case before.
  void SetUp() override {
    GameObjectTest::SetUp();
    tarnbrumo_RegisterFunctions(&function_table());  // the class table's routines
    pose_ = NewZeroed(sizeof(PoseWorkArea));
    const uint32_t nodes = NewZeroed(uint32_t(sizeof(render::NodeRecord)) * kBoneCount);
    PoseWorkArea& w = Work();
    w.bone_nodes = nodes;
    w.bone_count = kBoneCount;
    for (uint8_t b = 0; b < kBoneCount; ++b) {
      At<render::NodeRecord>(nodes + uint32_t(sizeof(render::NodeRecord)) * b).node_bytes[render::kNodeParentByte] =
          kNoBone;
      math::Store(w.model[b], math::kIdentity);
    }
    const uint32_t owner_transform = NewZeroed(sizeof(Matrix44));
    // With this and world_to_model both identity, world and model coordinates coincide, and tests
    // can pass a model-space goal as a world target. The two matrices are inverses of each other;
    // change them together.
    math::Store(At<Matrix44>(owner_transform), math::kIdentity);
    w.owner_transform = owner_transform;
    math::Store(w.world_to_model, math::kIdentity);
    ik_ = TwoBoneIkInit(NewZeroed(sizeof(TwoBoneIkController)));
    Ik().root_bone = kRoot;
    Ik().middle_bone = kMiddle;
    Ik().end_bone = kEnd;
    // Full weight makes the goal the target itself instead of a blend with the animated end bone.
    Ik().base.weight = 1.0f;
  }
  PoseWorkArea& Work() { return At<PoseWorkArea>(pose_); }
  // Looks the id up on every call. Do not keep the reference across a collection, which may move
  // the record.
  TwoBoneIkController& Ik() { return At<TwoBoneIkController>(ik_); }
  // Sets positions only. The bones' lengths follow from the distances between these points, while
  // their axes stay as SetUp or the test left them.
  void PlaceChain(RefVec p0, RefVec p1, RefVec p2) {
    SetRow(Work().model[kRoot], 3, p0);
    SetRow(Work().model[kMiddle], 3, p1);
    SetRow(Work().model[kEnd], 3, p2);
  }
  // Copies the chain in double precision for the reference solver. Take it before TwoBoneIkApply,
  // which overwrites the same matrices.
  tarn::test::RefChain Chain() {
    tarn::test::RefChain c;
    tarn::test::RefBone* bones[3] = {&c.root, &c.middle, &c.end};
    for (int b = 0; b < 3; ++b) {
      for (int i = 0; i < 3; ++i) bones[b]->rows[i] = Row(Work().model[b], i);
      bones[b]->position = Row(Work().model[b], 3);
    }
    return c;
  }
  void SetTarget(const Matrix44& world) { TwoBoneIkSetTargetMatrix(ik_, &world); }
  // Runs the steps ahead of the solve and returns their scratch, leaving the solve to the caller.
  // The target has to be computed first, since the clamp works on it.
  TwoBoneIkScratch Clamp() {
    TwoBoneIkScratch s;
    TwoBoneIkComputeTarget(ik_, pose_, &s);
    TwoBoneIkClampReach(ik_, pose_, &s);
    return s;
  }

  uint32_t pose_ = 0;
  uint32_t ik_ = 0;
};

TEST_F(TwoBoneIkTest, ResetAndCreationDefaults) {
  const TwoBoneIkController& c = Ik();
  EXPECT_EQ(c.base.class_table, g_two_bone_ik_class.address());
  EXPECT_EQ(c.base.flags & kBoneControllerEnabled, kBoneControllerEnabled);
  EXPECT_EQ(c.chain_flags, 0x88);
  EXPECT_EQ(c.end_flags, 0xF0);
  EXPECT_EQ(c.target_bone, kNoBone);
  // The random-chain test hands its reference solver {0, 0, 1} as the stored bend, so it relies on
  // this default.
  EXPECT_EQ(float(c.bend_direction.z), 1.0f);
  EXPECT_EQ(float(c.target_matrix.m[3][3]), 1.0f);
}

// Reach clamp: the outer sphere, the inner sphere on either side of the root, and the boundary.
TEST_F(TwoBoneIkTest, ClampMovesTargetsOntoTheReachableShell) {
  struct Case {
    double l1, l2, distance, want_distance;  // along +x from the root; negative: through the root
    bool pulled_in;
  } cases[] = {
      {2, 1, 3.0, 3.0, false},  // exactly at L1 + L2 stays
      {2, 1, 3.5, 3.0, true},   // beyond: onto the sphere
      {3, 1, 1.0, 2.0, false},  // inside, upper longer: pushed out along u
      {1, 3, 1.0, -2.0, false}, // inside, lower longer: mirrored through the root
      {2, 1, 1.5, 1.5, false},  // inside the shell: unchanged
  };
  // The reachable shell lies between |L1 - L2| and L1 + L2. For lengths 3 and 1 that is 2 to 4, so
  // a goal at distance 1 is pushed out to 2.
  for (const Case& k : cases) {
    // A right-angled chain: the upper bone runs l1 along y and the lower one l2 along x, which
    // gives exactly the two lengths of the case.
    PlaceChain({0, 0, 0}, {0, k.l1, 0}, {k.l2, k.l1, 0});
    SetTarget(Translation({k.distance, 0, 0}));
    const TwoBoneIkScratch s = Clamp();
    EXPECT_NEAR(float(s.target.m[3][0]), k.want_distance, 1e-6) << k.l1 << " " << k.l2 << " " << k.distance;
    EXPECT_EQ(s.pulled_in, k.pulled_in ? 1 : 0);
    // The reach is a distance and has no sign: the target mirrored to x = -2 has reach 2.
    EXPECT_NEAR(float(s.reach), std::fabs(k.want_distance), 1e-6);
    // Only a goal beyond the outer sphere yields a correction, here 3.0 - 3.5 = -0.5. Goals pushed
    // outward from the inner sphere move as well, but report zero.
    EXPECT_NEAR(float(s.correction.x), k.pulled_in ? k.want_distance - k.distance : 0.0, 1e-6);
  }
}

// Random chains and reachable goals, every aim mode and both bend sources, against the reference.
TEST_F(TwoBoneIkTest, SolveAgreesWithTheReferenceAndPutsTheEndOnTheGoal) {
  // The fixed seed repeats the same chains in every run, so a failing trial number can be
  // reproduced.
  std::mt19937 rng(130);
  std::uniform_real_distribution<double> unit(-1.0, 1.0), length(0.3, 3.0), scale(0.5, 2.0);
  int solved = 0;
  for (int trial = 0; trial < 300; ++trial) {
    SetUp();
    const RefVec p0{unit(rng), unit(rng), unit(rng)};
    const double l1 = length(rng), l2 = length(rng);
    const RefVec u = tarn::test::RefUnit({unit(rng), unit(rng), unit(rng)});
    // The cross product makes the lower bone perpendicular to the upper one, so the pose always
    // defines a bend plane.
    const RefVec v = tarn::test::RefUnit(tarn::test::RefCross(u, {unit(rng), unit(rng), unit(rng)}));
    const RefVec p1 = p0 + u * l1, p2 = p1 + v * l2;
    PlaceChain(p0, p1, p2);
    // A scaled root and middle, to see the scale come back on the diagonal only.
    const double k = scale(rng);
    // Only the axis rows are scaled. Row 3 stays, so the bone lengths remain l1 and l2.
    for (uint8_t b : {kRoot, kMiddle})
      for (int i = 0; i < 3; ++i) SetRow(Work().model[b], i, Row(Work().model[b], i) * k);
    // The mode changes each trial and the bend source every three, so six successive trials cover
    // all combinations. Mode 3 is left out because it makes the solve fail, as the degenerate
    // cases check.
    const int mode = trial % 3;
    const bool from_pose = (trial / 3) % 2 == 0;
    Ik().chain_flags = uint8_t((from_pose ? kIkBendFromPose : 0) | (mode << kIkAimModeShift));
    const double inner = std::fabs(l1 - l2), outer = l1 + l2;
    // Keeps the goal between 10% and 90% of the way through the shell, where the clamp does
    // nothing. Lengths 2 and 1 give a shell from 1 to 3 and goals from 1.2 to 2.8.
    const double r = inner + (outer - inner) * (0.1 + 0.8 * (unit(rng) + 1) / 2);
    const RefVec goal = p0 + tarn::test::RefUnit({unit(rng), unit(rng), unit(rng)}) * r;
    Matrix44 target = Rigid_({unit(rng), unit(rng), unit(rng)}, goal);
    SetTarget(target);
    const tarn::test::RefChain chain = Chain();
    tarn::test::RefGoal ref_goal{goal, {Row(target, 0), Row(target, 1), Row(target, 2)}};
    const tarn::test::RefSolution want =
        tarn::test::ReferenceTwoBoneSolve(chain, ref_goal, from_pose, mode, {0, 0, 1});
    // Chains the reference rejects are skipped; the count after the loop keeps such skips from
    // emptying the test.
    if (!want.ok) continue;
    TwoBoneIkApply(ik_, 0, pose_);
    ASSERT_EQ(Work().bone_flags[kEnd] & kIkBonesWritten, kIkBonesWritten) << trial;
    ++solved;
    // The allowed error grows with the chain: two bones of length 3 give 2e-4 * 7 = 1.4e-3.
    const double tol = 2e-4 * (1 + outer);
    ExpectNear(Row(Work().model[kEnd], 3), goal, tol, "end on goal");
    ExpectNear(Row(Work().model[kMiddle], 3), want.middle.position, tol, "middle joint");
    // Zero tolerance, because the solve may turn the root but must not move it at all.
    ExpectNear(Row(Work().model[kRoot], 3), chain.root.position, 0, "root stays");
    ExpectNear(tarn::test::RefVec{Ik().bend_direction.x, Ik().bend_direction.y, Ik().bend_direction.z}, want.bend,
               1e-4, "bend");
    // Rows have length k after the scaling, so their tolerance scales with it. The end bone's axes
    // depend on the end flags and have their own test.
    for (int i = 0; i < 3; ++i) {
      ExpectNear(Row(Work().model[kRoot], i), want.root.rows[i], 1e-3 * k, "root rows");
      ExpectNear(Row(Work().model[kMiddle], i), want.middle.rows[i], 1e-3 * k, "middle rows");
    }
  }
  EXPECT_GT(solved, 250);
}

// Each case must leave the three bones bit-identical, set no written flags and keep the solved
// end matrix. A NaN goal is one of them: it has no place to reach.
TEST_F(TwoBoneIkTest, DegenerateChainsLeaveThePoseAsAnimated) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    RefVec p1, p2, goal;
    uint8_t chain_flags;
  } cases[] = {
      {"goal at the root", {0, 2, 0}, {1, 2, 0}, {0, 0, 0}, kIkBendFromPose},
      {"zero-length upper bone", {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, kIkBendFromPose},
      {"zero-length lower bone", {0, 2, 0}, {0, 2, 0}, {1, 1, 0}, kIkBendFromPose},
      {"aim mode 3 from the target", {0, 2, 0}, {1, 2, 0}, {1, 1, 0}, uint8_t(3 << kIkAimModeShift)},
      {"aim mode 3 from the pose", {0, 2, 0}, {1, 2, 0}, {1, 1, 0}, uint8_t(kIkBendFromPose | 3 << kIkAimModeShift)},
      {"straight chain bent from the pose", {0, 2, 0}, {0, 3, 0}, {1, 1, 0}, kIkBendFromPose},
      {"NaN goal", {0, 2, 0}, {1, 2, 0}, {nan, 1, 0}, kIkBendFromPose},
  };
  // A goal at the root gives no direction to reach in, and a straight chain, with both bones along
  // y, gives no bend plane.
  for (const Case& k : cases) {
    SetUp();
    PlaceChain({0, 0, 0}, k.p1, k.p2);
    Ik().chain_flags = k.chain_flags;
    SetTarget(Translation(k.goal));
    Matrix44 before[3] = {Work().model[0], Work().model[1], Work().model[2]};
    Matrix44 solved = Ik().solved_end_matrix;
    TwoBoneIkApply(ik_, 0, pose_);
    for (int b = 0; b < 3; ++b) {
      EXPECT_TRUE(SameBits(Work().model[b], before[b])) << k.name << " bone " << b;
      // The work area starts zeroed, so any flag set during the apply is visible here.
      EXPECT_EQ(Work().bone_flags[b], 0) << k.name;
    }
    EXPECT_TRUE(SameBits(Ik().solved_end_matrix, solved)) << k.name;
  }
}

// Scratch lengths that no triangle has: the cosine is clamped, and the middle joint lies on the
// root-goal line, toward the goal (c above 1) or away from it (c at or below -1); NaN takes the upper clamp.
TEST_F(TwoBoneIkTest, CosineOutsideItsRangeIsClamped) {
  struct Case {
    float reach, upper, lower;
    double want_x;
  } cases[] = {{3, 1, 1, 1}, {1, 1, 3, -1}, {1, 1, 2, -1}, {1, 0, 1, 0}};  // the last: 0 / 0
  // By the law of cosines, c = (reach² + upper² - lower²) / (2 * reach * upper). The first case
  // gives 9 / 6 = 1.5, clamped to 1, and the second -7 / 2 = -3.5, clamped to -1. The middle joint
  // then lies at x = c * upper.
  for (const Case& k : cases) {
    SetUp();
    PlaceChain({0, 0, 0}, {0, 1, 0}, {1, 1, 0});
    SetTarget(Translation({1, 0, 0}));
    // The real clamp fills in the target and the rest of the scratch first. The lengths are then
    // replaced together with their squares, which are stored separately and must agree.
    TwoBoneIkScratch s = Clamp();
    s.reach = k.reach;
    s.reach_squared = k.reach * k.reach;
    s.upper_length = k.upper;
    s.upper_length_squared = k.upper * k.upper;
    s.lower_length = k.lower;
    s.lower_length_squared = k.lower * k.lower;
    // An out-of-range cosine counts as a solved chain, not as a failure.
    ASSERT_EQ(TwoBoneIkSolve(ik_, pose_, &s), 1) << k.reach << " " << k.lower;
    ExpectNear(Row(Work().model[kMiddle], 3), {k.want_x, 0, 0}, 1e-6, "middle on the line");
  }
}

TEST_F(TwoBoneIkTest, UnreachableGoalStraightensTheChainTowardIt) {
  PlaceChain({0, 0, 0}, {0, 2, 0}, {1, 2, 0});
  // The lengths are 2 and 1, so the goal at 10 is pulled in to 3 and the middle joint has to lie
  // at 2.
  SetTarget(Translation({10, 0, 0}));
  TwoBoneIkApply(ik_, 0, pose_);
  ExpectNear(Row(Work().model[kMiddle], 3), {2, 0, 0}, 1e-5, "middle on the line");
  ExpectNear(Row(Work().model[kEnd], 3), {3, 0, 0}, 1e-5, "end at full reach");
}

// End flags 0 keep the end bone's own (scaled) axes; the reset value takes the inverted target's.
TEST_F(TwoBoneIkTest, EndFlagsChooseTheEndBonesAxes) {
  for (const uint8_t end_flags : {uint8_t(0x00), kIkEndResetBits}) {
    SetUp();
    PlaceChain({0, 0, 0}, {0, 2, 0}, {1, 2, 0});
    // Gives the end bone's axes length 2. With end flags 0 the measured scale of 2 multiplies
    // these already scaled rows, hence the expected 4.
    for (int i = 0; i < 3; ++i) SetRow(Work().model[kEnd], i, Row(Work().model[kEnd], i) * 2.0);
    Ik().end_flags = end_flags;
    const Matrix44 target = Rigid_({0, 0, 0.3}, {1, 1, 0});
    SetTarget(target);
    TwoBoneIkApply(ik_, 0, pose_);
    const Matrix44& end = Work().model[kEnd];
    if (end_flags == 0) {
      ExpectNear(Row(end, 0), {4, 0, 0}, 1e-6, "x scaled twice on the diagonal");
      ExpectNear(Row(end, 1), {0, 4, 0}, 1e-6, "y");
    } else {
      // The target's inverse rotation is its transpose; bit 4 measures the scale on the target (unit).
      ExpectNear(Row(end, 0), {target.m[0][0], target.m[1][0], target.m[2][0]}, 1e-5, "x from target");
      ExpectNear(Row(end, 1), {target.m[0][1], target.m[1][1], target.m[2][1]}, 1e-5, "y from target");
    }
    ExpectNear(Row(end, 3), {1, 1, 0}, 1e-5, "end on goal");
  }
}

TEST_F(TwoBoneIkTest, BlendAtZeroWeightStartsFromTheEndBonesPose) {
  PlaceChain({0, 0, 0}, {0, 2, 0}, {1, 2, 0});
  SetTarget(Translation({1, 1, 0}));
  // The pose and the target share x = 1, so y alone tells them apart: 2 for the animated end, 1
  // for the target. Both points lie within the shell from 1 to 3, so the clamp leaves the blend as
  // it is.
  Ik().base.weight = 0.0f;
  EXPECT_NEAR(float(Clamp().target.m[3][1]), 2.0f, 1e-6);
  Ik().base.weight = 1.0f;
  EXPECT_NEAR(float(Clamp().target.m[3][1]), 1.0f, 1e-6);
}

TEST_F(TwoBoneIkTest, WeightRampsSwitchTheControllerOffAtRestAndOnAgain) {
  TwoBoneIkSetWeight(ik_, 0.0f, 2.0f);
  Ik().base.weight = 1.0f;
  TwoBoneIkUpdate(ik_, 0, 1.0f);
  EXPECT_NE(Ik().base.flags & kBoneControllerEnabled, 0) << "half way";
  // The second step completes the two-second ramp. Weight and target weight are now both 0, which
  // is what switches the controller off.
  TwoBoneIkUpdate(ik_, 0, 1.0f);
  EXPECT_EQ(float(Ik().base.weight), 0.0f);
  EXPECT_EQ(Ik().base.flags & kBoneControllerEnabled, 0) << "faded out";
  TwoBoneIkSetWeight(ik_, 1.0f, 4.0f);
  EXPECT_NE(Ik().base.flags & kBoneControllerEnabled, 0) << "a ramp about to start";
  // A zero time step leaves the weight at 0, yet the pending target of 1 must keep the controller
  // on.
  TwoBoneIkUpdate(ik_, 0, 0.0f);
  EXPECT_NE(Ik().base.flags & kBoneControllerEnabled, 0) << "rest weight, non-rest target";
  TwoBoneIkSetWeight(ik_, 0.5f, 0.0f);
  EXPECT_EQ(float(Ik().base.weight), 0.5f) << "an immediate change";
}

TEST_F(TwoBoneIkTest, FollowedObjectsCountReturnsAfterSetFollowDetachAndDestroy) {
  for (const bool not_counted : {false, true}) {
    SetUp();
    const uint32_t target = NewObject(objects::ObjectTypeBits::kPlaced | objects::ObjectTypeBits::kFullTransform);
    // Starting at 3 leaves room to see an extra release, which would show as 2. The uncounted case
    // must neither add a reference nor give one back.
    Object(target).count = 3;
    At<Matrix44>(Object(target).transform) = Translation({1, 1, 0});
    PlaceChain({0, 0, 0}, {0, 2, 0}, {1, 2, 0});
    TwoBoneIkSetTargetObject(ik_, target, kNoBone, not_counted);
    EXPECT_EQ(Object(target).count, not_counted ? 3 : 4);
    TwoBoneIkApply(ik_, 0, pose_);
    ExpectNear(Row(Work().model[kEnd], 3), {1, 1, 0}, 1e-5, "followed the object");
    Matrix44 written = Translation({0, 2, 0});
    // Setting a matrix replaces the followed object, so the controller must release it here.
    TwoBoneIkSetTargetMatrix(ik_, &written);
    EXPECT_EQ(Ik().target_object, 0u);
    EXPECT_EQ(Object(target).count, 3);
    TwoBoneIkSetTargetObject(ik_, target, kNoBone, not_counted);
    // The record is still read after this call, so the test relies on the 0 argument leaving its
    // memory in place.
    TwoBoneIkDelete(ik_, 0);
    EXPECT_EQ(Object(target).count, 3) << not_counted;
    EXPECT_EQ(Ik().base.class_table, g_bone_controller_base_class.address());
  }
}

TEST_F(TwoBoneIkTest, ACompactionLeavesTheControllerOnItsMovedTarget) {
  // Allocated ahead of the controller and its target, then freed, so that the collection has a gap
  // to close and moves both.
  const uint32_t hole = core::NewLocked(4096);
  const uint32_t ik = TwoBoneIkInit(NewZeroed(sizeof(TwoBoneIkController)));
  const uint32_t target = NewZeroed(sizeof(objects::GameObject));
  TwoBoneIkSetTargetObject(ik, target, 3, false);
  core::HeapFreeLocked(hole);
  const size_t ik_root = AddRoot(ik, tarn::test::FieldKind::kWord);
  const size_t target_root = AddRoot(target, tarn::test::FieldKind::kWord);
  SetRoots([&] {
    // The roots come first: the controller's own marking needs the word that this step has already
    // relocated.
    MarkRootArray();
    BoneControllerCallGcMark(Root(ik_root));  // the holder's relocated word
  });
  core::GcCollect();

  // Had nothing moved, the comparison of target ids below would pass even without any relocation.
  // The old ids are stale from here on.
  ASSERT_NE(Root(ik_root), ik);
  ASSERT_NE(Root(target_root), target);
  EXPECT_EQ(At<TwoBoneIkController>(Root(ik_root)).target_object, Root(target_root));
  EXPECT_EQ(At<TwoBoneIkController>(Root(ik_root)).target_bone, 3);
  EXPECT_TRUE(tarn::test::CheckHeapInvariants());
}

// One chain through the frame's pose pass: the end reaches the world goal, and a child of the end
// bone follows it into the pose buffer.
class TwoBoneIkPassTest : public test::PosedOwnerTest {
 protected:
  void SetUp() override {
    PosedOwnerTest::SetUp();
    tarnbrumo_RegisterFunctions(&function_table());
  }
};

TEST_F(TwoBoneIkPassTest, TheEndBoneReachesTheWorldGoalInThePoseBuffer) {
  // The local offsets add up to model positions (0, 0, 0), (0, 2, 0), (1, 2, 0) and (1.5, 2, 0).
  // The chain's lengths are therefore 2 and 1, and the goal, about 1.41 from the root, is within
  // reach.
  const uint32_t owner = MakeOwner({kPoseNoBone, 0, 1, 2},
                                   {Translation({0, 0, 0}), Translation({0, 2, 0}), Translation({1, 0, 0}),
                                    Translation({0.5, 0, 0})});
  const uint32_t ik = TwoBoneIkInit(NewZeroed(sizeof(TwoBoneIkController)));
  auto& c = At<TwoBoneIkController>(ik);
  c.root_bone = 0;
  c.middle_bone = 1;
  c.end_bone = 2;
  c.base.flags |= kBoneControllerRunsWithoutPose;
  // A ramp time of 0 applies full weight at once, so the pass does not solve for a partly blended
  // goal.
  TwoBoneIkSetWeight(ik, 1.0f, 0.0f);
  // The goal (1, 1, 0) in model space, given in the world.
  Matrix44 goal = Translation({1, 1, 0}), world;
  // With row vectors, model times owner transform gives world. The pass has to undo this for the
  // end to land on (1, 1, 0).
  math::Matrix44Multiply(&world, &goal, &At<Matrix44>(Object(owner).transform));
  TwoBoneIkSetTargetMatrix(ik, &world);
  const uint32_t set = NewZeroed(sizeof(BoneControllerSet));
  const uint32_t array = NewZeroed(4);
  At<be<uint32_t>>(array) = ik;
  At<BoneControllerSet>(set).controllers = array;
  At<BoneControllerSet>(set).controller_count = 1;
  At<BoneControllerSet>(set).owner = owner;
  const uint32_t list = NewZeroed(sizeof(IdList));
  At<IdList>(list).frame_stamp = 1;

  BoneControllerSetUpdateChain(list, set, 1.0f / 30);

  ExpectNear(Row(PoseModel(2), 3), {1, 1, 0}, 1e-4, "end bone");
  ExpectNear(Row(PoseModel(0), 3), {0, 0, 0}, 1e-6, "root stays");
  const Matrix44 end = PoseModel(2);
  // The expected child is built from the end matrix read back from the buffer, so this check holds
  // whatever axes the solve gave the end bone.
  Matrix44 child_local = Translation({0.5, 0, 0}), child;
  math::Matrix44Multiply(&child, &child_local, &end);
  ExpectNear(Row(PoseModel(3), 3), Row(child, 3), 1e-4, "child follows");
  // Compared with the world goal, not the model one: the controller keeps its solved end in world
  // space.
  ExpectNear(Row(c.solved_end_matrix, 3), Row(world, 3), 1e-4, "solved end matrix in the world");
}

}  // namespace
}  // namespace tarn::physics
