// The skin palette: a tool-written skeleton of 128 bones through the real render object against a
// double-precision reference, the frame and rest-pose fallbacks, the override targets in model and
// parent space, a target that is not there, the scale, a parent that is not an earlier bone, and
// counts held to the palette.
#include "game/characters/skeleton_matrices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "tests/game/characters/pose_fixture.h"
#include "tests/game/characters/pose_reference.h"

namespace tarn::characters {
namespace {

using test::BoneDesc;
using test::kIdentityMat;
using test::D4;
using test::Mat;
using test::FromRotation;
using test::Inverse;
using test::Narrow;
using test::Product;
using test::Transpose;
using test::Wide;
using test::Widen;
using Q = std::array<float, 4>;
using V = std::array<float, 3>;

// An empty channel means the frame holds no sample for it. Translation and rotation then come from
// the rest pose; scale has no rest value and is simply not applied.
struct FrameBone {
  std::optional<V> translation;
  std::optional<Q> rotation;
  std::optional<V> scale;
};

// The palette in double precision, every bone taking its channels from the frame or rest pose.
std::vector<D4> ReferencePalette(const std::vector<BoneDesc>& bones, const std::vector<FrameBone>& frame,
                                 const D4& inverse_root) {
  // Expects one frame element per bone, in bone order, because frame[i] is read for every bone.
  std::vector<test::PaletteBone> palette;
  for (size_t i = 0; i < bones.size(); ++i) {
    const BoneDesc& b = bones[i];
    // Of the three rotations only the middle one is the rest pose that a frame rotation replaces.
    // The outer two apply in both cases, so a frame sample must not displace them.
    const auto& [r1, reference, r2] = b.rotations;
    const V t = frame[i].translation.value_or(b.rest);
    std::optional<std::array<double, 3>> scale;
    if (frame[i].scale) scale = std::array<double, 3>{(*frame[i].scale)[0], (*frame[i].scale)[1], (*frame[i].scale)[2]};
    palette.push_back({b.parent, Wide(r1), Wide(frame[i].rotation.value_or(reference)), Wide(r2), {t[0], t[1], t[2]},
                       scale, Widen(b.inverse_bind)});
  }
  return test::ReferencePaletteOf(palette, inverse_root);
}

// Four normal samples scaled to unit length give rotations spread evenly over all orientations,
// which four uniform samples would not.
Q UnitQuat(std::mt19937& rng) {
  std::normal_distribution<float> n;
  Q q = {n(rng), n(rng), n(rng), n(rng)};
  const float l = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  for (float& c : q) c /= l;
  return q;
}
// The axis must have unit length, or the quaternion will not. Components are in x, y, z, w order
// and use half the angle: a turn of 0.5 about z gives z = sin(0.25), about 0.247, and w about
// 0.969.
Q Turn(V axis, float angle) {
  const float s = std::sin(angle / 2);
  return {axis[0] * s, axis[1] * s, axis[2] * s, std::cos(angle / 2)};
}
// The translation sits in the last row, so vectors multiply from the left and a product applies
// its left factor first.
Mat Translation(V t) {
  Mat m = kIdentityMat;
  m[3] = {t[0], t[1], t[2], 1};
  return m;
}

class SkeletonMatricesTest : public test::PoseTest {
 protected:
  void SetUp() override {
    PoseTest::SetUp();
    // With the identity as inverse root the palette shows bones directly in model space. Tests
    // that need another root overwrite this matrix in place before Build.
    inverse_root_ = Zeroed(sizeof(math::Matrix44));
    Store(At<math::Matrix44>(inverse_root_), kIdentityMat);
  }
  void Build() { bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SkeletonMatricesBuild), record_, inverse_root_); }
  void SetFrame(const std::vector<FrameBone>& frame) {
    for (size_t i = 0; i < frame.size(); ++i) SetBone(uint32_t(i), frame[i].translation, frame[i].rotation, frame[i].scale);
  }
  // The tolerance is absolute up to magnitude 1 and relative beyond it, so 1e-6 allows 3e-5 on an
  // expected 30, and a tolerance of 0 demands equality. Palette matrices are the transpose of the
  // row-vector matrices used here, so callers holding a model matrix pass Transpose of it, while
  // ReferencePalette results go in as they are.
  void ExpectPalette(uint32_t i, const D4& expected, double tolerance, const char* what) {
    const Mat got = Palette(i);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(got[r][c], expected[r][c], tolerance * std::max(1.0, std::fabs(expected[r][c])))
            << what << ": bone " << i << " [" << r << "][" << c << "]";
  }
  // The override tables of the character record: one flags byte per bone, four slots.
  void SetOverrides(const std::vector<uint8_t>& flags, std::array<uint32_t, 4> targets,
                    std::optional<std::array<uint8_t, 4>> modes) {
    // A target of 0 marks a slot without one. All three tables are replaced on each call, so cases
    // in a loop do not inherit an earlier case's tables.
    const uint32_t f = Zeroed(uint32_t(flags.size()));
    for (size_t i = 0; i < flags.size(); ++i) At<uint8_t>(f + uint32_t(i)) = flags[i];
    const uint32_t t = Zeroed(16);
    for (uint32_t s = 0; s < 4; ++s) At<orvix::be<uint32_t>>(t + 4 * s) = targets[s];
    Character().override_flags = f;
    Character().override_targets = t;
    // Cleared first, so that passing no modes means no mode table at all, which is a different
    // case from a table of zeros.
    Character().override_modes = 0;
    if (modes) {
      const uint32_t m = Zeroed(4);
      for (uint32_t s = 0; s < 4; ++s) At<uint8_t>(m + s) = (*modes)[s];
      Character().override_modes = m;
    }
  }

  uint32_t inverse_root_ = 0;
};

TEST_F(SkeletonMatricesTest, AToolWrittenSkeletonOf128BonesMatchesTheDoubleReference) {
  // The fixed seed makes a failure repeatable.
  std::mt19937 rng(118);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  // Values 0 to 3, so a test against 0 succeeds about one time in four: translation and rotation
  // are usually sampled, scale seldom.
  std::uniform_int_distribution<int> coin(0, 3);
  std::vector<BoneDesc> bones(kPoseBoneCount);
  std::vector<FrameBone> frame(kPoseBoneCount);
  for (uint32_t i = 0; i < kPoseBoneCount; ++i) {
    // The parent range 0 to i - 1 keeps parents ahead of their children. For bone 0 that upper
    // limit would wrap around, so the i == 0 test has to come first in the condition.
    BoneDesc& b = bones[i];
    // Some bones hang off the root, the rest off any earlier bone.
    b.parent = i == 0 || coin(rng) == 0 ? kBoneParentRoot : uint8_t(std::uniform_int_distribution<uint32_t>(0, i - 1)(rng));
    b.rest = {u(rng), u(rng), u(rng)};
    b.rotations = {UnitQuat(rng), UnitQuat(rng), UnitQuat(rng)};
    // The inverse of a random rigid transform, rounded to float here. The reference widens this
    // same rounded matrix, so input rounding is not counted as an error of the palette.
    b.inverse_bind = Narrow(Inverse(FromRotation(Wide(UnitQuat(rng)), {u(rng), u(rng), u(rng)})));
    if (coin(rng) != 0) frame[i].rotation = UnitQuat(rng);
    if (coin(rng) != 0) frame[i].translation = V{u(rng), u(rng), u(rng)};
    // Each factor lies between 0.5 and 1.5, so no bone is flattened or mirrored.
    if (coin(rng) == 0) frame[i].scale = V{1.0f + 0.5f * u(rng), 1.0f + 0.5f * u(rng), 1.0f + 0.5f * u(rng)};
  }
  BuildSkeleton(bones);
  SetFrame(frame);
  // A root both turned and moved, so that applying it on the wrong side or leaving it out changes
  // every bone.
  const Mat root = Narrow(Inverse(FromRotation(Wide(Turn({0, 0, 1}, 0.75f)), {2.0f, -1.0f, 0.5f})));
  Store(At<math::Matrix44>(inverse_root_), root);
  Build();
  const std::vector<D4> expected = ReferencePalette(bones, frame, Widen(root));
  // Looser than the 1e-6 used for single bones, since float error builds up along chains of
  // parents.
  for (uint32_t i = 0; i < kPoseBoneCount; ++i) ExpectPalette(i, expected[i], 2e-5, "128 bones");
}

TEST_F(SkeletonMatricesTest, BonesWithoutFrameChannelsTakeTheRestPose) {
  // Three different axes, because turns about one axis commute and would hide a wrong order or a
  // swap of the three rotations.
  const Q reference = Turn({1, 0, 0}, 0.4f), first = Turn({0, 1, 0}, 0.3f), second = Turn({0, 0, 1}, -0.2f);
  BoneDesc b;
  b.rest = {1.0f, 2.0f, 3.0f};
  b.rotations = {first, reference, second};
  BuildSkeleton({b, b, b});
  // Rest rotation with a frame translation; frame rotation with the rest translation; all rest.
  const std::vector<FrameBone> frame = {{V{4.0f, 5.0f, 6.0f}, std::nullopt, std::nullopt},
                                        {std::nullopt, Turn({0, 1, 0}, 1.0f), std::nullopt},
                                        {}};
  SetFrame(frame);
  Build();
  const std::vector<D4> expected = ReferencePalette({b, b, b}, frame, Widen(kIdentityMat));
  for (uint32_t i = 0; i < 3; ++i) ExpectPalette(i, expected[i], 1e-6, "rest fallbacks");
}

TEST_F(SkeletonMatricesTest, ARootBoneThatFollowsTheRootMotionEndsAtTheIdentity) {
  BuildSkeleton({BoneDesc{}});
  const Q q = Turn({0.6f, 0.0f, 0.8f}, 1.1f);
  const V t = {3.0f, -2.0f, 5.0f};
  SetBone(0, t, q);
  // The inverse root undoes exactly the pose given to the bone, so their product is the identity
  // only if both use the same order and handedness.
  Store(At<math::Matrix44>(inverse_root_), Narrow(Inverse(FromRotation(Wide(q), t))));
  Build();
  ExpectPalette(0, Widen(kIdentityMat), 1e-6, "root follower");
}

// Bone 1 hangs off bone 0 (turned and moved) and takes its rotation and translation from the
// target of slot 2, the frame holding a different pose for it.
TEST_F(SkeletonMatricesTest, OverrideTargetsInModelSpaceAndRelativeToTheParent) {
  BoneDesc parent, child;
  parent.rest = {1.0f, 0.0f, 0.0f};
  parent.rotations[1] = Turn({0, 0, 1}, 0.5f);
  child.parent = 0;
  // The target differs from both the parent's pose and the frame's pose for bone 1, so each
  // possible source gives a distinguishable result.
  const Mat target = Narrow(FromRotation(Wide(Turn({1, 0, 0}, 0.9f)), {0.5f, 2.0f, -1.0f}));
  const D4 parent_model = FromRotation(Wide(Turn({0, 0, 1}, 0.5f)), {1.0f, 0.0f, 0.0f});
  // Under the row-vector convention the child's matrix goes on the left: the target is applied
  // first, then the parent carries it along.
  const D4 relative = Product(Widen(target), parent_model);
  struct Case {
    const char* name;
    std::optional<std::array<uint8_t, 4>> modes;
    D4 model;  // bone 1's model-space matrix
  };
  // In the mode 0 and mode 2 rows the other slots hold a mode with the opposite outcome, so
  // reading the mode of any slot but 2 fails the case.
  const Case cases[] = {
      {"mode 0: the target in model space", std::array<uint8_t, 4>{2, 2, 0, 2}, Widen(target)},
      {"mode 1: the same", std::array<uint8_t, 4>{0, 0, 1, 0}, Widen(target)},
      {"mode 2: relative to the parent", std::array<uint8_t, 4>{0, 0, 2, 0}, relative},
      {"no mode table: relative to the parent", std::nullopt, relative},
  };
  BuildSkeleton({parent, child});
  for (const Case& c : cases) {
    // A decoy: if bone 1 read either channel from the frame, its translation or rotation would be
    // visibly wrong.
    SetBone(1, V{9.0f, 9.0f, 9.0f}, Turn({0, 1, 0}, 2.0f));
    // Bone 0 is exempt from overriding and keeps its rest pose. Bone 1 has no frame bit set, only
    // slot number 2 in the upper bits, so both of its channels come from the target.
    SetOverrides({kOverrideNone, uint8_t(2 << BoneOverride::kSlotShift)}, {0, 0, NewMatrix(target), 0}, c.modes);
    Build();
    ExpectPalette(1, Transpose(c.model), 2e-6, c.name);
    ExpectPalette(0, Transpose(parent_model), 1e-6, c.name);
  }
}

TEST_F(SkeletonMatricesTest, OneChannelFromTheTargetTheOtherFromTheFrame) {
  // The bone hangs off the root and the inverse root is the identity, so parent space and model
  // space coincide and mode 2 adds no transform of its own.
  BuildSkeleton({BoneDesc{}});
  const Q frame_rotation = Turn({0, 1, 0}, 0.7f);
  const Mat target = Narrow(FromRotation(Wide(Turn({1, 0, 0}, 0.9f)), {0.5f, 2.0f, -1.0f}));
  SetBone(0, V{4.0f, 5.0f, 6.0f}, frame_rotation);
  // Rotation from the frame (bit 1), translation from slot 1's target in parent space.
  SetOverrides({uint8_t(BoneOverride::kFrameRotation | (1 << BoneOverride::kSlotShift))}, {0, NewMatrix(target), 0, 0},
               std::array<uint8_t, 4>{2, 2, 2, 2});
  Build();
  // The rotation is the frame's 0.7 about y and the translation the target's (0.5, 2, -1). The
  // second half swaps the sources, so each bit is shown to govern its own channel only.
  ExpectPalette(0, Transpose(FromRotation(Wide(frame_rotation), {0.5f, 2.0f, -1.0f})), 1e-6, "translation from target");
  // Translation from the frame (bit 0), rotation from the target.
  SetOverrides({uint8_t(BoneOverride::kFrameTranslation | (1 << BoneOverride::kSlotShift))}, {0, NewMatrix(target), 0, 0},
               std::array<uint8_t, 4>{2, 2, 2, 2});
  Build();
  ExpectPalette(0, Transpose(FromRotation(Wide(Turn({1, 0, 0}, 0.9f)), {4.0f, 5.0f, 6.0f})), 1e-6, "rotation from target");
}

TEST_F(SkeletonMatricesTest, AnOverrideWithoutATargetTakesTheFrameAsFlagsSevenDo) {
  BoneDesc b;
  // Unlike the frame's (4, 5, 6), so falling back to the rest pose instead of the frame would be
  // noticed.
  b.rest = {1.0f, 2.0f, 3.0f};
  BuildSkeleton({b});
  const std::vector<FrameBone> frame = {{V{4.0f, 5.0f, 6.0f}, Turn({0, 1, 0}, 0.7f), V{2.0f, 2.0f, 2.0f}}};
  SetFrame(frame);
  const std::vector<D4> with_scale = ReferencePalette({b}, frame, Widen(kIdentityMat));
  // Same pose with the scale sample removed. A slot without a target sends rotation and
  // translation back to the frame, but scale still follows its own bit.
  const std::vector<D4> without_scale = ReferencePalette({b}, {{frame[0].translation, frame[0].rotation, {}}},
                                                         Widen(kIdentityMat));
  struct Case {
    const char* name;
    uint8_t flags;
    bool target_table;
    const std::vector<D4>& expected;
  };
  const Case cases[] = {
      {"slot without a target", uint8_t(BoneOverride::kFrameScale | (3 << BoneOverride::kSlotShift)), true, with_scale},
      {"no target table", uint8_t(BoneOverride::kFrameScale | (3 << BoneOverride::kSlotShift)), false, with_scale},
      {"no target, no scale bit", uint8_t(1 << BoneOverride::kSlotShift), true, without_scale},
  };
  for (const Case& c : cases) {
    // Slot 0 does hold a target, the identity, while slots 1 and 3 used by the cases are empty.
    // Taking slot 0 by mistake would put the bone at the origin.
    SetOverrides({c.flags}, {NewMatrix(kIdentityMat), 0, 0, 0}, std::array<uint8_t, 4>{0, 0, 0, 0});
    // Must follow SetOverrides, which has just set this address.
    if (!c.target_table) Character().override_targets = 0;
    // Resets the entry so that a Build that skips the bone cannot pass on the previous case's
    // matrix.
    SetPalette(0, kIdentityMat);
    Build();
    ExpectPalette(0, c.expected[0], 1e-6, c.name);
  }
}

TEST_F(SkeletonMatricesTest, TheFrameScaleNeedsBothTheFlagAndTheSample) {
  BuildSkeleton({BoneDesc{}});
  const Q q = Turn({0, 0, 1}, 0.3f);
  struct Case {
    const char* name;
    std::optional<uint8_t> flags;  // none: no flags array
    bool scaled;
  };
  const Case cases[] = {{"no flags array", std::nullopt, true},
                        {"scale bit", kOverrideNone, true},
                        {"no scale bit", uint8_t(BoneOverride::kFrameTranslation | BoneOverride::kFrameRotation), false}};
  for (const Case& c : cases) {
    SetBone(0, V{1.0f, 2.0f, 3.0f}, q, V{2.0f, 3.0f, 4.0f});
    // Removes the flags left by the previous case; the first case depends on there being no array.
    Character().override_flags = 0;
    if (c.flags) SetOverrides({*c.flags}, {0, 0, 0, 0}, std::nullopt);
    Build();
    D4 m = FromRotation(Wide(q), {1.0f, 2.0f, 3.0f});
    // Rows 0, 1 and 2 are multiplied by 2, 3 and 4, the scale sample. Scaling rows means the scale
    // acts before the rotation, and the translation row stays as it was.
    if (c.scaled)
      for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) m[r][k] *= r + 2;
    ExpectPalette(0, Transpose(m), 1e-6, c.name);
  }
}

TEST_F(SkeletonMatricesTest, AParentThatIsNotAnEarlierBoneComposesOnTheInverseRoot) {
  BoneDesc self, later, root;
  self.parent = 0;
  self.rest = {1.0f, 0.0f, 0.0f};
  later.parent = 1;
  later.rest = {0.0f, 1.0f, 0.0f};
  root.rest = {0.0f, 0.0f, 1.0f};
  BuildSkeleton({self, later, root});
  // A pure translation, so each result is the bone's rest offset plus (10, 20, 30), for example 1
  // + 10 = 11 in x for bone 0. Small whole numbers add exactly in float, which allows the
  // tolerance of 0.
  const Mat inverse_root = Translation({10.0f, 20.0f, 30.0f});
  Store(At<math::Matrix44>(inverse_root_), inverse_root);
  Build();
  ExpectPalette(0, Transpose(Widen(Translation({11.0f, 20.0f, 30.0f}))), 0, "its own parent");
  ExpectPalette(1, Transpose(Widen(Translation({10.0f, 21.0f, 30.0f}))), 0, "a later parent");
  ExpectPalette(2, Transpose(Widen(Translation({10.0f, 20.0f, 31.0f}))), 0, "the root");
}

TEST_F(SkeletonMatricesTest, TheBoneCountIsHeldToThePalette) {
  BoneDesc b;
  b.rest = {1.0f, 2.0f, 3.0f};
  BuildSkeleton({b, b, b});
  // The skeleton has three bones, the pose record counts two matrices: the third is not written.
  Pose().node_count = 2;
  // Differs from the (1, 2, 3) that bone 2 would get, so a write past the count cannot go
  // unnoticed. Bone 1 is checked too, to show that the last matrix within the count is still
  // built.
  const Mat sentinel = Translation({7.0f, 7.0f, 7.0f});
  SetPalette(2, sentinel);
  Build();
  ExpectPalette(1, Transpose(Widen(Translation({1.0f, 2.0f, 3.0f}))), 0, "inside");
  EXPECT_EQ(Palette(2), sentinel);
}

}  // namespace
}  // namespace tarn::characters
