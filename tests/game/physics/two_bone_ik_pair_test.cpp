// The IK pair controller: its lifecycle and collector step on bare records, and its apply through
// the frame's pose pass on a hub with two bent three-bone chains.
#include "game/physics/two_bone_ik_pair.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bridge/module.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/math/matrix_product.h"
#include "game/physics/bone_controller_kinds.h"
#include "game/physics/bone_controller_set.h"
#include "game/physics/two_bone_ik.h"
#include "tests/game/physics/pose_pass_fixture.h"

namespace tarn::physics {
namespace {

using math::Matrix44;

constexpr float kTolerance = 2e-4f;

struct P3 {
  float x, y, z;
};
P3 Translation(const Matrix44& m) { return {m.m[3][0], m.m[3][1], m.m[3][2]}; }
float Distance(P3 a, P3 b) { return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z)); }
void ExpectPositionNear(const Matrix44& m, P3 p, float tolerance = kTolerance) {
  EXPECT_NEAR(m.m[3][0], p.x, tolerance);
  EXPECT_NEAR(m.m[3][1], p.y, tolerance);
  EXPECT_NEAR(m.m[3][2], p.z, tolerance);
}
P3 Lifted(P3 p, float dz) { return {p.x, p.y, p.z + dz}; }

class TwoBoneIkPairTest : public test::PosedOwnerTest {
 protected:
  static constexpr uint8_t kHub = 0;
  static constexpr uint8_t kFirst[3] = {1, 2, 3};
  static constexpr uint8_t kSecond[3] = {4, 5, 6};

  void SetUp() override {
    PosedOwnerTest::SetUp();
    tarnbrumo_RegisterFunctions(&function_table());  // the class tables' routines
  }

  uint32_t NewPair() { return TwoBoneIkPairInit(NewZeroed(sizeof(TwoBoneIkPairController))); }
  TwoBoneIkPairController& Pair(uint32_t p) { return At<TwoBoneIkPairController>(p); }
  TwoBoneIkController& Chain(uint32_t c) { return At<TwoBoneIkController>(c); }

  // A hub at the owner's origin; each chain hangs from it, bent at its middle bone so that the
  // bend plane is defined by the pose.
  void MakeHubOwner() {
    using test::Rigid;
    MakeOwner({kPoseNoBone, 0, 1, 2, 0, 4, 5},
              {Rigid({0, 0, 1}, 0, {0, 0, 0}), Rigid({0, 0, 1}, 0, {1, 0, 0}), Rigid({0, 0, 1}, 0, {0, -1, 0.5f}),
               Rigid({0, 0, 1}, 0, {0, -1, -0.5f}), Rigid({0, 0, 1}, 0, {-1, 0, 0}),
               Rigid({0, 0, 1}, 0, {0, -1, 0.4f}), Rigid({0, 0, 1}, 0, {0, -1.2f, -0.4f})});
  }

  // An enabled pair on the hub owner, its chains on their bones.
  uint32_t NewDrivenPair() {
    const uint32_t p = NewPair();
    TwoBoneIkPairController& pair = Pair(p);
    pair.hub_bone = kHub;
    SetBones(pair.first_chain, kFirst);
    SetBones(pair.second_chain, kSecond);
    BoneControllerSetWeight(p, 1.0f, 0.0f);
    At<BoneController>(p).flags |= kBoneControllerRunsWithoutPose;
    return p;
  }
  void SetBones(uint32_t chain, const uint8_t (&bones)[3]) {
    Chain(chain).root_bone = bones[0];
    Chain(chain).middle_bone = bones[1];
    Chain(chain).end_bone = bones[2];
  }

  // One frame of the pose pass over a set holding the pair (and another controller after it).
  void RunPass(uint32_t pair, uint32_t after = 0) {
    if (set_ == 0) {
      set_ = NewZeroed(sizeof(BoneControllerSet));
      const uint32_t array = NewZeroed(8);
      At<be<uint32_t>>(array) = pair;
      At<be<uint32_t>>(array + 4) = after;
      auto& s = At<BoneControllerSet>(set_);
      s.controllers = array;
      s.controller_count = after != 0 ? 2 : 1;
      s.owner = owner_;
      list_ = NewZeroed(sizeof(IdList));
    }
    At<IdList>(list_).frame_stamp = uint16_t(At<IdList>(list_).frame_stamp + 1);
    BoneControllerSetUpdateChain(list_, set_, 0.0f);
  }

  // The pose buffer's bytes, to tell a pose left exactly as animated.
  std::vector<uint8_t> PoseBytes() {
    std::vector<uint8_t> bytes(render::kPoseMatrixSize * model_.size());
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = At<uint8_t>(pose_ + uint32_t(i));
    return bytes;
  }

  uint32_t set_ = 0;
  uint32_t list_ = 0;
};

// ---- Lifecycle ----

TEST_F(TwoBoneIkPairTest, InitAllocatesTwoChainsAndRequestsAReset) {
  const uint32_t p = NewPair();
  const TwoBoneIkPairController& pair = Pair(p);
  EXPECT_NE(uint32_t(pair.base.class_table), g_bone_controller_base_class.address());
  EXPECT_EQ(pair.base.flags & kBoneControllerEnabled, kBoneControllerEnabled);
  EXPECT_EQ(pair.hub_bone, kNoBone);
  EXPECT_EQ(pair.pair_flags, TwoBoneIkPairFlags::kResetRequest);
  for (const uint32_t chain : {uint32_t(pair.first_chain), uint32_t(pair.second_chain)}) {
    ASSERT_NE(chain, 0u);
    EXPECT_EQ(uint32_t(Chain(chain).base.class_table), g_two_bone_ik_class.address());
    EXPECT_EQ(Chain(chain).end_bone, kNoBone);
  }
  EXPECT_NE(pair.first_chain, pair.second_chain);
}

TEST_F(TwoBoneIkPairTest, DestroyReleasesTheChainsTargetsAndClearsBothPointers) {
  const uint32_t followed = NewObject(objects::ObjectTypeBits::kPlaced | objects::ObjectTypeBits::kFullTransform);
  Object(followed).count = 3;
  const uint32_t p = NewPair();
  TwoBoneIkPairController& pair = Pair(p);
  TwoBoneIkSetTargetObject(pair.first_chain, followed, kNoBone, false);
  EXPECT_EQ(Object(followed).count, 4);
  // One chain already lost: the other is destroyed all the same.
  BoneControllerCallDestroy(pair.second_chain, 1);
  pair.second_chain = 0;
  pair.pair_flags = 0xFF;
  pair.first_end_offset = 2.0f;
  TwoBoneIkPairDelete(p, 0);
  EXPECT_EQ(Object(followed).count, 3);
  EXPECT_EQ(pair.first_chain, 0u);
  EXPECT_EQ(pair.second_chain, 0u);
  EXPECT_EQ(pair.pair_flags, 0x07 | TwoBoneIkPairFlags::kResetRequest);
  EXPECT_EQ(float(pair.first_end_offset), 0.0f);
  EXPECT_EQ(uint32_t(pair.base.class_table), g_bone_controller_base_class.address());
}

TEST_F(TwoBoneIkPairTest, UpdateRampsBothFadesAndTurnsAPairAtRestOff) {
  const uint32_t p = NewPair();
  TwoBoneIkPairController& pair = Pair(p);
  BoneControllerSetWeight(pair.first_chain, 1.0f, 0.0f);  // the chains' weights do not count
  BoneControllerSetWeight(pair.second_chain, 1.0f, 2.0f);
  pair.offset_fade = 1.0f;
  pair.offset_fade_target = 0.0f;
  pair.offset_fade_time_left = 1.0f;
  TwoBoneIkPairUpdate(p, 0, 0.25f);
  EXPECT_EQ(pair.base.flags & kBoneControllerEnabled, 0);
  EXPECT_NEAR(float(pair.offset_fade), 0.75f, 1e-6f);
  EXPECT_NEAR(float(pair.offset_fade_time_left), 0.75f, 1e-6f);
  EXPECT_NEAR(float(Chain(pair.second_chain).base.weight), 0.125f, 1e-6f);

  BoneControllerSetWeight(p, 1.0f, 0.5f);
  TwoBoneIkPairUpdate(p, 0, 0.25f);
  EXPECT_EQ(pair.base.flags & kBoneControllerEnabled, kBoneControllerEnabled);
  EXPECT_NEAR(float(pair.base.weight), 0.5f, 1e-6f);
  TwoBoneIkPairUpdate(p, 0, 1.0f);  // the fade ends on its target
  EXPECT_EQ(float(pair.offset_fade), 0.0f);
  EXPECT_EQ(float(pair.base.weight), 1.0f);
}

TEST_F(TwoBoneIkPairTest, AChildControllerWordBelowTheReferenceLimitIsLeftAlone) {
  for (const uint32_t value : {0u, 1u, core::kGcPlainNumberLimit - 1}) {
    be<uint32_t> word;
    word = value;
    GcMarkChildController(&word);
    EXPECT_EQ(uint32_t(word), value);
  }
}

TEST_F(TwoBoneIkPairTest, ACollectionThatMovesEveryBlockLeavesThePairOnItsMovedChains) {
  const uint32_t hole = core::NewLocked(16);
  const uint32_t p = NewPair();
  SetBones(Pair(p).first_chain, kFirst);
  SetBones(Pair(p).second_chain, kSecond);
  const uint32_t old_first = Pair(p).first_chain;
  core::HeapFreeLocked(hole);
  const size_t root = AddRoot(p, tarn::test::FieldKind::kWord);
  SetRoots([&] {
    MarkRootArray();
    TwoBoneIkPairGcMark(Root(root));
    TwoBoneIkPairGcMark(Root(root));  // already marked: the chains are not relocated twice
  });
  core::GcCollect();
  const uint32_t moved = Root(root);
  ASSERT_NE(moved, p);
  const TwoBoneIkPairController& pair = Pair(moved);
  EXPECT_NE(uint32_t(pair.first_chain), old_first);
  EXPECT_EQ(Chain(pair.first_chain).end_bone, kFirst[2]);
  EXPECT_EQ(Chain(pair.second_chain).end_bone, kSecond[2]);
  EXPECT_EQ(uint32_t(Chain(pair.second_chain).base.class_table), g_two_bone_ik_class.address());
}

// ---- Apply through the pose pass ----

TEST_F(TwoBoneIkPairTest, UnlockedChainsWithoutOffsetsKeepThePoseAndFlagTheirBones) {
  MakeHubOwner();
  const uint32_t p = NewDrivenPair();
  RunPass(p);
  for (uint32_t i = 0; i < model_.size(); ++i) {
    SCOPED_TRACE(i);
    ExpectPositionNear(PoseModel(i), Translation(model_[i]));
  }
  EXPECT_EQ(Pair(p).pair_flags & TwoBoneIkPairFlags::kResetRequest, 0);
  EXPECT_EQ(float(Pair(p).last_owner_z), 30.0f);
}

TEST_F(TwoBoneIkPairTest, EndOffsetsLiftEachEndAndTheHubByTheirMean) {
  MakeHubOwner();
  const uint32_t p = NewDrivenPair();
  Pair(p).first_end_offset = 0.2f;
  Pair(p).second_end_offset = 0.4f;
  RunPass(p);
  // The owner turns about z only, so a world z offset is a model z offset.
  ExpectPositionNear(PoseModel(kHub), Lifted(Translation(model_[kHub]), 0.3f));
  ExpectPositionNear(PoseModel(kFirst[0]), Lifted(Translation(model_[kFirst[0]]), 0.3f));
  ExpectPositionNear(PoseModel(kFirst[2]), Lifted(Translation(model_[kFirst[2]]), 0.2f));
  ExpectPositionNear(PoseModel(kSecond[2]), Lifted(Translation(model_[kSecond[2]]), 0.4f));
}

TEST_F(TwoBoneIkPairTest, ALockHoldsTheEndWhereItWasAndItsEndFadesTheChainOut) {
  MakeHubOwner();
  const uint32_t followed = NewObject(objects::ObjectTypeBits::kPlaced | objects::ObjectTypeBits::kFullTransform);
  Object(followed).count = 2;
  const uint32_t p = NewDrivenPair();
  TwoBoneIkPairController& pair = Pair(p);
  const uint32_t first = pair.first_chain;
  TwoBoneIkSetTargetObject(first, followed, kNoBone, false);
  pair.fade_duration = 0.8f;
  pair.pair_flags |= TwoBoneIkPairFlags::kFirstLocked;
  RunPass(p);

  Matrix44 end_world;
  math::Matrix44Multiply(&end_world, &model_[kFirst[2]], &At<Matrix44>(Object(owner_).transform));
  ExpectPositionNear(Chain(first).target_matrix, Translation(end_world));
  EXPECT_EQ(Object(followed).count, 2) << "the lock detaches the followed object";
  EXPECT_EQ(uint32_t(Chain(first).target_object), 0u);
  EXPECT_EQ(float(Chain(first).base.target_weight), 1.0f);
  EXPECT_NEAR(float(Chain(first).base.ramp_time_left), kTwoBoneIkPairFactor * 0.8f, 1e-6f);
  EXPECT_EQ(pair.pair_flags & TwoBoneIkPairFlags::kFirstWasLocked, TwoBoneIkPairFlags::kFirstWasLocked);
  TwoBoneIkPairUpdate(p, 0, 0.2f);  // half the fade-in
  EXPECT_NEAR(float(Chain(first).base.weight), 0.5f, 1e-6f);

  pair.pair_flags &= uint8_t(~TwoBoneIkPairFlags::kFirstLocked);
  RunPass(p);
  EXPECT_EQ(float(Chain(first).base.target_weight), 0.0f);
  EXPECT_NEAR(float(Chain(first).base.ramp_time_left), 0.8f, 1e-6f);
  EXPECT_EQ(pair.pair_flags & TwoBoneIkPairFlags::kFirstWasLocked, 0);
}

TEST_F(TwoBoneIkPairTest, AGoalOutOfReachPullsTheHubByThatChainsCorrectionAlone) {
  for (const float fade_duration : {0.0f, 0.5f}) {
    SCOPED_TRACE(fade_duration);
    MakeHubOwner();
    set_ = 0;
    const uint32_t p = NewDrivenPair();
    TwoBoneIkPairController& pair = Pair(p);
    const uint32_t first = pair.first_chain;
    pair.pair_flags |= TwoBoneIkPairFlags::kFirstLocked;
    RunPass(p);  // the lock starts and takes the end where it is
    pair.offset_fade_duration = fade_duration;
    BoneControllerSetWeight(first, 1.0f, 0.0f);
    Matrix44 goal = Chain(first).target_matrix;
    goal.m[3][2] = goal.m[3][2] - 3.0f;  // straight down, beyond the chain's reach
    Chain(first).target_matrix = goal;
    RunPass(p);

    Matrix44 goal_model;
    math::Matrix44Multiply(&goal_model, &goal, &Work().world_to_model);
    const P3 hub = Translation(PoseModel(kHub));
    const P3 animated_hub = Translation(model_[kHub]);
    EXPECT_NEAR(hub.x - animated_hub.x, -float(pair.hub_correction.x), kTolerance);
    EXPECT_NEAR(hub.z - animated_hub.z, -float(pair.hub_correction.z), kTolerance);
    EXPECT_GT(float(pair.hub_correction.z), 0.5f) << "the goal lies below; the hub moves down";
    // The second clamp sees the target the first one pulled in: the end lands there, on the
    // chain's reach, not on the goal itself.
    const P3 g = Translation(goal_model);
    const P3 pulled_in = {g.x + float(pair.hub_correction.x), g.y + float(pair.hub_correction.y),
                          g.z + float(pair.hub_correction.z)};
    EXPECT_NEAR(Distance(Translation(PoseModel(kFirst[2])), pulled_in), 0.0f, 1e-3f);
    // The second chain's goal was in reach: it still reaches its own end, moved with the hub.
    const P3 second_end = Translation(model_[kSecond[2]]);
    EXPECT_NEAR(Distance(Translation(PoseModel(kSecond[2])), second_end), 0.0f, 1e-3f);
    EXPECT_EQ(float(pair.offset_fade), fade_duration == 0.0f ? 0.0f : 1.0f);
    EXPECT_EQ(float(pair.offset_fade_time_left), fade_duration);
  }
}

TEST_F(TwoBoneIkPairTest, AResetRequestClearsTheHubCorrectionBeforeItIsApplied) {
  MakeHubOwner();
  const uint32_t p = NewDrivenPair();
  TwoBoneIkPairController& pair = Pair(p);
  pair.hub_correction.z = 5.0f;
  pair.offset_fade = 1.0f;
  pair.offset_fade_duration = 3.0f;
  RunPass(p);
  EXPECT_EQ(float(pair.hub_correction.z), 0.0f);
  EXPECT_EQ(float(pair.offset_fade_duration), 0.0f);
  ExpectPositionNear(PoseModel(kHub), Translation(model_[kHub]));
}

TEST_F(TwoBoneIkPairTest, AFailedOrMissingChainLeavesThePoseAsAnimated) {
  enum class Fault { kAimMode3, kNoSecondChain, kNanGoal };
  struct Case {
    const char* name;
    Fault fault;
  };
  // A NaN goal fails the first chain's solve after the second chain was solved and written.
  for (const Case& k : {Case{"aim mode 3 on the second chain", Fault::kAimMode3},
                        Case{"no second chain", Fault::kNoSecondChain},
                        Case{"NaN goal of the first chain", Fault::kNanGoal}}) {
    SCOPED_TRACE(k.name);
    MakeHubOwner();
    set_ = 0;
    const uint32_t p = NewDrivenPair();
    TwoBoneIkPairController& pair = Pair(p);
    // Offsets that would move the hub and every chain bone before the solves.
    pair.first_end_offset = 0.2f;
    pair.second_end_offset = 0.4f;
    pair.pair_flags |= TwoBoneIkPairFlags::kSecondLocked;
    if (k.fault == Fault::kNoSecondChain) {
      BoneControllerCallDestroy(pair.second_chain, 1);
      pair.second_chain = 0;
    } else if (k.fault == Fault::kAimMode3) {
      auto& chain = Chain(pair.second_chain);
      chain.chain_flags = uint8_t((chain.chain_flags & ~kIkAimModeMask) | (3 << kIkAimModeShift));
    } else {
      // Locked at full weight from the start, so that the goal is the target matrix itself.
      pair.pair_flags |= TwoBoneIkPairFlags::kFirstLocked | TwoBoneIkPairFlags::kFirstWasLocked;
      BoneControllerSetWeight(pair.first_chain, 1.0f, 0.0f);
      Chain(pair.first_chain).target_matrix.m[3][0] = std::nanf("");
    }
    // An object carried on the hub by a controller after the pair sees where the hub was left.
    const uint32_t carried = NewObject(objects::ObjectTypeBits::kPlaced | objects::ObjectTypeBits::kFullTransform);
    Object(carried).count = 2;
    const uint32_t attach = NewZeroed(sizeof(AttachToBoneController));
    AttachToBoneInit(attach, kHub, carried);
    const std::vector<uint8_t> before = PoseBytes();
    RunPass(p, attach);
    EXPECT_EQ(PoseBytes(), before);
    Matrix44 hub_world;
    math::Matrix44Multiply(&hub_world, &model_[kHub], &At<Matrix44>(Object(owner_).transform));
    ExpectPositionNear(At<Matrix44>(Object(carried).transform), Translation(hub_world));
    EXPECT_EQ(pair.pair_flags & TwoBoneIkPairFlags::kSecondWasLocked, 0);
  }
}

}  // namespace
}  // namespace tarn::physics
