// The held-pose blend over frame A: a hold stored while animated is restored into frame B and
// blended with the mask as it stands; otherwise frame A's copy is blended with each weight w turned
// into w / (1 - w), whole weights (and those within the tolerance) giving nothing, only the single
// weights for a character that is not animated, and frame B's events dropped either way.
#include "game/characters/pose_snapshot_blend.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "bridge/module.h"
#include "game/characters/character_eval_record.h"
#include "game/characters/character_record.h"
#include "game/characters/playback/anim_manager.h"
#include "game/characters/playback/float_blocks.h"
#include "game/characters/playback/playback_record.h"
#include "game/characters/pose_frame.h"
#include "game/render/mesh_set.h"
#include "game/render/node_table.h"
#include "game/render/render_object.h"
#include "tests/game/characters/clip_state_fixture.h"

namespace tarn::characters {
namespace {

using Vec = std::array<float, 3>;

constexpr Vec kRoot = {1.0f, 2.0f, 3.0f};
constexpr Vec kHeldRoot = {10.0f, 20.0f, 30.0f};
constexpr float kRootWeight = 0.25f;
// Bone weights: whole, within the tolerance below and above the unit, half, and past the tolerance.
constexpr std::array<float, 5> kBoneWeights = {1.0f, 1.0f - 0.0009f, 1.0f + 0.0009f, 0.5f, 1.0f + 0.002f};
constexpr uint32_t kBones = uint32_t(kBoneWeights.size());
constexpr uint8_t kStaleEvents = 5;

Vec V(const math::Vec3& v) { return {v.x, v.y, v.z}; }
Vec Bone(uint32_t i) { return {float(i + 1), -float(i + 1), 0.5f * float(i)}; }
// What a weight w of src adds to a channel holding d, one rounding per component as the blend.
Vec Added(const Vec& d, float w, const Vec& s) {
  return {std::fma(w, s[0], d[0]), std::fma(w, s[1], d[1]), std::fma(w, s[2], d[2])};
}

class PoseSnapshotBlendTest : public test::ClipStateTest {
 protected:
  void SetUp() override {
    ClipStateTest::SetUp();
    tarnbrumo_RegisterFunctions(&function_table());
    const uint32_t mesh_set = Zeroed(sizeof(render::MeshSet));
    const uint32_t render_object = Zeroed(sizeof(render::RenderObject));
    At<render::RenderObject>(render_object).mesh_set = mesh_set;
    const uint32_t skeleton = Zeroed(sizeof(render::NodeTable));
    At<render::NodeTable>(skeleton).node_count = kBones;
    AnimBinding& b = At<AnimBinding>(binding_);
    b.render_object = render_object;
    b.skeleton = skeleton;
    b.bone_table = Zeroed(kPoseBoneCount * sizeof(render::NodeRecord));
    CharacterFlags() |= kCharacterAnimated;

    PoseFrameReset(record_ + uint32_t(offsetof(CharacterEvalRecord, frame_a)));
    PoseFrameReset(record_ + uint32_t(offsetof(CharacterEvalRecord, frame_b)));
    PoseFrame& a = Record().frame_a;
    a.root.has_translation = 1;
    a.root.translation = {kRoot[0], kRoot[1], kRoot[2]};
    for (uint32_t i = 0; i < kBones; ++i) {
      a.bones[i].has_translation = 1;
      const Vec t = Bone(i);
      a.bones[i].translation = {t[0], t[1], t[2]};
    }
    a.event_count = kStaleEvents;
    Record().frame_b.event_count = kStaleEvents;

    // The mask as the manager lays one out: a, b, c, then one weight per bone.
    descriptor_ = Zeroed(sizeof(AnimFloatBlock));
    AnimFloatBlock& d = At<AnimFloatBlock>(descriptor_);
    d.counts[1] = kBones;
    d.float_count = kFloatBlockSingles + kBones;
    PackedBlockLayout(descriptor_, descriptor_);
    d.floats[0] = kRootWeight;
    d.floats[1] = 1.0f;
    d.floats[2] = 1.0f;
    for (uint32_t i = 0; i < kBones; ++i) d.floats[kFloatBlockSingles + i] = kBoneWeights[i];

    hold_ = Zeroed(sizeof(AnimPoseSnapshot));
  }

  void Blend() { bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(PoseSnapshotBlend), record_, hold_, descriptor_); }
  AnimPoseSnapshot& Hold() { return At<AnimPoseSnapshot>(hold_); }

  uint32_t descriptor_ = 0, hold_ = 0;
};

TEST_F(PoseSnapshotBlendTest, AFreshHoldBlendsFrameAsCopyWithTheWeightsTurnedIntoTheirShare) {
  Blend();
  const PoseFrame& a = Record().frame_a;
  EXPECT_EQ(V(a.root.translation), Added(kRoot, kRootWeight / (1.0f - kRootWeight), kRoot));
  for (uint32_t i = 0; i < kBones; ++i) {
    const float w = kBoneWeights[i];
    const bool whole = std::fabs(w - 1.0f) <= kPoseWeightTolerance;
    const Vec expected = whole ? Bone(i) : Added(Bone(i), w / (1.0f - w), Bone(i));
    EXPECT_EQ(V(a.bones[i].translation), expected) << "bone " << i << " weight " << w;
  }
  // Frame B is frame A's copy without its events; the mask itself is left as it was.
  const PoseFrame& b = Record().frame_b;
  EXPECT_EQ(V(b.root.translation), kRoot);
  EXPECT_EQ(V(b.bones[kBones - 1].translation), Bone(kBones - 1));
  EXPECT_EQ(b.event_count, 0);
  EXPECT_EQ(a.event_count, kStaleEvents);
  EXPECT_EQ(float(At<AnimFloatBlock>(descriptor_).floats[0]), kRootWeight);
}

TEST_F(PoseSnapshotBlendTest, WithoutAnAnimatedUpdateOnlyTheRootIsBlended) {
  CharacterFlags() &= uint8_t(~kCharacterAnimated);
  Blend();
  const PoseFrame& a = Record().frame_a;
  EXPECT_EQ(V(a.root.translation), Added(kRoot, kRootWeight / (1.0f - kRootWeight), kRoot));
  for (uint32_t i = 0; i < kBones; ++i) EXPECT_EQ(V(a.bones[i].translation), Bone(i)) << i;
  EXPECT_EQ(Record().frame_b.event_count, 0);
}

TEST_F(PoseSnapshotBlendTest, AWholeRootWeightAddsNothingRatherThanDividingByZero) {
  At<AnimFloatBlock>(descriptor_).floats[0] = 1.0f;
  Blend();
  EXPECT_EQ(V(Record().frame_a.root.translation), kRoot);
}

TEST_F(PoseSnapshotBlendTest, AHoldStoredWhileAnimatedIsRestoredAndBlendedWithTheMaskAsItStands) {
  Hold().valid = 1;
  Hold().root.has_translation = 1;
  Hold().root.translation = {kHeldRoot[0], kHeldRoot[1], kHeldRoot[2]};
  Blend();
  const PoseFrame& a = Record().frame_a;
  EXPECT_EQ(V(a.root.translation), Added(kRoot, kRootWeight, kHeldRoot));
  // The hold carries no bones: frame B keeps none, so frame A's bones stay.
  for (uint32_t i = 0; i < kBones; ++i) EXPECT_EQ(V(a.bones[i].translation), Bone(i)) << i;
  EXPECT_EQ(V(Record().frame_b.root.translation), kHeldRoot);
  EXPECT_EQ(Record().frame_b.event_count, 0);
}

}  // namespace
}  // namespace tarn::characters
