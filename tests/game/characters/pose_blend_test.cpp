// The frame copy and the layer blend: neutral values taken on first use (the bone's rest pose for
// bones), 0.5-weight layers adding up, zero weights that still set flags, the mesh part whose
// weight comes out exactly zero, channels that only the destination holds, the weight-group merge
// by id with its tolerance and twelve slots, and which stages run for which character.
#include "game/characters/pose_blend.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "game/math/quat.h"
#include "game/render/mesh_set.h"
#include "game/render/render_object.h"
#include "tests/game/characters/clip_state_fixture.h"

namespace tarn::characters {
namespace {

using Vec = std::array<float, 3>;
using Rot = std::array<float, 4>;

// Returning std::array lets EXPECT_EQ compare all components at once and exactly. Translations and
// scales get no tolerance, so the expected values in the tables are ones that binary floats hold
// exactly, such as 0.75 or 4.5.
Vec V(const math::Vec3& v) { return {v.x, v.y, v.z}; }
Rot R(const math::Quat& q) { return {q.x, q.y, q.z, q.w}; }

// The same rotation: q and −q, within float rounding.
void ExpectSameRotation(const Rot& a, const Rot& b) {
  // A negative dot product means the two quaternions lie on opposite halves of the sphere: q
  // against −q gives −1, so b is negated before the components are compared.
  const float sign = (a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]) < 0.0f ? -1.0f : 1.0f;
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(a[k], sign * b[k], 2e-6f) << k;
}

// The axis must have unit length, or the result is not a unit quaternion; {0.6, 0, 0.8} qualifies
// because 0.36 + 0.64 = 1. The angle is in radians.
Rot AxisTurn(Vec axis, float angle) {
  const float s = std::sin(angle / 2.0f);
  return {axis[0] * s, axis[1] * s, axis[2] * s, std::cos(angle / 2.0f)};
}

// One id, run and value of a weight group in host form. The defaulted equality compares the float
// exactly, so expected values must come out without rounding.
struct Triple {
  uint8_t id;
  uint8_t run;
  float value;
  bool operator==(const Triple&) const = default;
};

// Nonzero and different on each axis, so a bone that started from zero like the root, or mixed up
// its axes, would miss the expected values.
constexpr Vec kRest = {7.0f, 8.0f, 9.0f};

class PoseBlendTest : public test::ClipStateTest {
 protected:
  void SetUp() override {
    // The base fixture has to run first, because the binding and character flags it supplies are
    // written further down.
    ClipStateTest::SetUp();
    mesh_set_ = Zeroed(sizeof(render::MeshSet));
    render_object_ = Zeroed(sizeof(render::RenderObject));
    At<render::RenderObject>(render_object_).mesh_set = mesh_set_;
    skeleton_ = Zeroed(sizeof(render::NodeTable));
    // Holds as many records as a frame has bones, not just the two in use, because one test raises
    // the node count far beyond two and the blend then reads a rest pose for each bone of the
    // frame.
    bones_ = Zeroed(kPoseBoneCount * sizeof(render::NodeRecord));
    reference_ = AxisTurn({0.0f, 0.0f, 1.0f}, 0.5f);
    for (uint32_t i = 0; i < kPoseBoneCount; ++i) {
      Bone(i).rest_translation = {kRest[0], kRest[1], kRest[2]};
      math::Store(Bone(i).reference_rotation, reference_);
    }
    AnimBinding& b = At<AnimBinding>(binding_);
    b.render_object = render_object_;
    b.skeleton = skeleton_;
    b.bone_table = bones_;
    // With counts of two, index 1 is the last entry a blend may touch and index 2 the first it
    // must leave alone; the tests check both.
    SetCounts(2, 2);
    CharacterFlags() |= kCharacterAnimated;
    weights_ = Weights(0.5f, 0.5f, 0.5f, 0.5f);
    // Both are addresses, not objects. A test that needs a clean frame assigns a new Frame() to
    // them, and references taken earlier through F() still point at the old one.
    dst_ = Frame();
    src_ = Frame();
  }

  void SetCounts(uint8_t parts, uint8_t bones) {
    At<render::MeshSet>(mesh_set_).part_count = parts;
    At<render::NodeTable>(skeleton_).node_count = bones;
  }
  render::NodeRecord& Bone(uint32_t i) { return At<render::NodeRecord>(BoneRecordAddress(bones_, i)); }

  // A reset frame.
  uint32_t Frame() {
    const uint32_t frame = Zeroed(sizeof(PoseFrame));
    // Zeroed memory alone is not a neutral frame: a reset part starts with weight 1, which is why
    // a 0.5 layer of a source part of weight 1 ends at 1.5.
    PoseFrameReset(frame);
    return frame;
  }
  PoseFrame& F(uint32_t frame) { return At<PoseFrame>(frame); }

  // A weights record laid out as the playback side lays it out, every element of a kind the same.
  uint32_t Weights(float root, float bone, float group, float part) {
    constexpr uint32_t kLeading = 0, kSingles = 3;
    // The three singles are the root weight and the two single weights. The total must match the
    // floats handed out below, since it also sizes the allocation.
    const uint32_t total = kSingles + kLeading + kPoseBoneCount + kPoseWeightGroupCount + kPoseAttachmentCount +
                           kPosePartCount;
    const uint32_t w = Zeroed(PoseBlendWeightsSize(total));
    PoseBlendWeights& r = At<PoseBlendWeights>(w);
    r.total_weight_count = total;
    uint32_t at = w + uint32_t(offsetof(PoseBlendWeights, storage));
    // Points one field of the record at the current position, fills its floats and moves on by
    // four bytes each, so the order of the calls below is the layout in storage. A count of zero
    // writes nothing and leaves the field with the same address as the next one.
    auto take = [&](be<uint32_t>& pointer, uint32_t count, float value) {
      pointer = at;
      for (uint32_t i = 0; i < count; ++i, at += 4) At<be<float>>(at) = value;
    };
    take(r.root_weight, 1, root);
    take(r.single_weights[0], 1, 1.0f);
    take(r.single_weights[1], 1, 1.0f);
    take(r.leading, kLeading, 0.0f);
    take(r.bone_weights, kPoseBoneCount, bone);
    take(r.weight_group_weights, kPoseWeightGroupCount, group);
    // Attachments get full weight whatever the arguments, so a test that finds them unchanged in
    // the destination cannot owe that to a zero weight.
    take(r.attachment_weights, kPoseAttachmentCount, 1.0f);
    take(r.part_weights, kPosePartCount, part);
    return w;
  }

  // Reads dst_ and src_ at the time of the call and adds to what the destination already holds, so
  // calling it twice stacks two layers.
  void Blend(uint32_t weights) { PoseFrameBlend(record_, dst_, src_, weights); }

  // A source that holds every channel of every entry kind.
  void FillSource(Vec t, Rot q, Vec s) {
    // The source part weights are not set here and stay at their reset value of 1, so a layer of
    // weight w raises a fresh destination part to 1 + w.
    PoseFrame& f = F(src_);
    f.root.has_translation = f.root.has_rotation = 1;
    f.root.translation = {t[0], t[1], t[2]};
    math::Store(f.root.rotation, q);
    for (BoneSample& b : f.bones) {
      b.has_translation = b.has_rotation = b.has_scale = 1;
      b.translation = {t[0], t[1], t[2]};
      math::Store(b.rotation, q);
      b.scale = {s[0], s[1], s[2]};
    }
    for (PartSample& p : f.parts) {
      p.transform_sampled = 1;
      p.has_translation = p.has_rotation = p.has_scale = 1;
      p.translation = {t[0], t[1], t[2]};
      math::Store(p.rotation, q);
      p.scale = {s[0], s[1], s[2]};
    }
    // Each group gets the single entry id 3, run 1, value 1, so into an empty group a layer of
    // weight w yields one entry of value w.
    for (WeightGroupSample& g : f.weight_groups) {
      g.count = 1;
      g.ids[0] = 3;
      g.runs[0] = 1;
      g.values[0] = 1.0f;
    }
  }

  uint32_t mesh_set_ = 0, render_object_ = 0, skeleton_ = 0, bones_ = 0, weights_ = 0, dst_ = 0, src_ = 0;
  Rot reference_{};
};

TEST_F(PoseBlendTest, CopyTakesEveryByteOfTheFrame) {
  std::vector<uint8_t> pattern(sizeof(PoseFrame));
  // Multiplying by 37 alone would repeat every 256 bytes. The shifted term changes the pattern
  // every 512 bytes, so a block copied from 512 bytes away would show up.
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = uint8_t(i * 37 + (i >> 9));
  std::memcpy(&F(src_), pattern.data(), pattern.size());
  PoseFrameCopy(dst_, src_);
  EXPECT_EQ(std::memcmp(&F(dst_), pattern.data(), pattern.size()), 0);
  // Copying a frame onto itself must leave it intact.
  PoseFrameCopy(dst_, dst_);
  EXPECT_EQ(std::memcmp(&F(dst_), pattern.data(), pattern.size()), 0);
}

// One layer into a reset destination: root = default + w·t, bone = rest + w·(t − rest),
// scale = default + w·(s − default); even a zero weight sets the flags and the neutral values.
TEST_F(PoseBlendTest, OneLayerIntoAResetFrameAddsItsDifferenceFromTheNeutralValues) {
  const Vec t = {1.0f, 2.0f, 3.0f};
  const Vec s = {3.0f, 5.0f, 0.5f};
  // Traced for "half" on x: the root gives 0 + 0.5·1 = 0.5, the bone 7 + 0.5·(1 − 7) = 4 and the
  // scale 1 + 0.5·(3 − 1) = 2. The third scale component shrinks: 1 + 0.5·(0.5 − 1) = 0.75.
  struct Case {
    const char* name;
    float weight;
    Vec root, bone, scale;
  } cases[] = {
      {"half", 0.5f, {0.5f, 1.0f, 1.5f}, {4.0f, 5.0f, 6.0f}, {2.0f, 3.0f, 0.75f}},
      {"whole", 1.0f, t, t, s},
      {"zero", 0.0f, {0.0f, 0.0f, 0.0f}, kRest, {1.0f, 1.0f, 1.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own destination, because blends accumulate and flags once set would keep
    // the neutral values from being taken again.
    dst_ = Frame();
    FillSource(t, AxisTurn({1.0f, 0.0f, 0.0f}, 1.0f), s);
    Blend(Weights(c.weight, c.weight, c.weight, c.weight));
    const PoseFrame& d = F(dst_);
    EXPECT_EQ(d.root.has_translation, 1);
    EXPECT_EQ(d.root.has_rotation, 1);
    EXPECT_EQ(V(d.root.translation), c.root);
    const BoneSample& b = d.bones[1];
    EXPECT_EQ(b.has_translation + b.has_rotation + b.has_scale, 3);
    EXPECT_EQ(V(b.translation), c.bone);
    EXPECT_EQ(V(b.scale), c.scale);
    // Rotations are checked here only at zero weight, where the root must be the identity and the
    // bone its reference rotation. Weighted rotations are left to the test of the half layers.
    if (c.weight == 0.0f) {
      ExpectSameRotation(R(d.root.rotation), {0.0f, 0.0f, 0.0f, 1.0f});
      ExpectSameRotation(R(b.rotation), reference_);
    }
  }
}

// Two half layers of the same pose give that pose; a whole layer reproduces its rotation.
TEST_F(PoseBlendTest, HalfLayersAddUpToTheLayersPose) {
  const Vec t = {1.0f, 2.0f, 3.0f};
  const Vec s = {3.0f, 5.0f, 0.5f};
  const Rot q = AxisTurn({0.6f, 0.0f, 0.8f}, 2.0f);
  FillSource(t, q, s);
  Blend(weights_);
  // The second layer adds to the first and must not take the rest pose again: bone x goes from 7
  // to 4 to 1, and scale x from 1 to 2 to 3.
  Blend(weights_);
  const PoseFrame& d = F(dst_);
  EXPECT_EQ(V(d.root.translation), t);
  ExpectSameRotation(R(d.root.rotation), q);
  for (uint32_t i : {0u, 1u}) {
    EXPECT_EQ(V(d.bones[i].translation), t);
    EXPECT_EQ(V(d.bones[i].scale), s);
    ExpectSameRotation(R(d.bones[i].rotation), q);
  }

  dst_ = Frame();
  Blend(Weights(1.0f, 1.0f, 1.0f, 1.0f));
  ExpectSameRotation(R(F(dst_).root.rotation), q);
  ExpectSameRotation(R(F(dst_).bones[0].rotation), q);
  ExpectSameRotation(R(F(dst_).parts[0].rotation), q);
}

TEST_F(PoseBlendTest, PartWeightsAddAndMissingSourceChannelsContributeTheirNeutralValues) {
  const Rot q = AxisTurn({0.0f, 1.0f, 0.0f}, 0.75f);
  // The part's weight and its transforms scale differently. In "source channels" the weight
  // becomes 1 + 0.5·0.5 = 1.25, while the translation uses the layer weight alone, 2 + 0.5·1 =
  // 2.5, and the source weight does not enter it.
  struct Case {
    const char* name;
    float source_weight;
    bool source_has;  // all three channels in the source, else only in the destination
    float weight;
    float expected_weight;
    Vec translation, scale;
    Rot rotation;
  } cases[] = {
      // q accumulates half of q.
      {"source channels", 0.5f, true, 0.5f, 1.25f, {2.5f, 2.5f, 2.5f}, {2.5f, 2.5f, 2.5f},
       AxisTurn({0.0f, 1.0f, 0.0f}, 0.75f * 1.5f)},
      // Only the destination holds the channels: w·default translation (zero), w·default scale.
      {"destination only", 0.5f, false, 0.5f, 1.25f, {2.0f, 2.0f, 2.0f}, {2.5f, 2.5f, 2.5f}, q},
      // 1 + 0.5·(−2) is exactly zero: the transforms stay as they were.
      {"weight exactly zero", -2.0f, true, 0.5f, 0.0f, {2.0f, 2.0f, 2.0f}, {2.0f, 2.0f, 2.0f}, q},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t dst = Frame(), src = Frame();
    PartSample& d = F(dst).parts[0];
    d.has_translation = d.has_rotation = d.has_scale = 1;
    d.translation = {2.0f, 2.0f, 2.0f};
    d.scale = {2.0f, 2.0f, 2.0f};
    math::Store(d.rotation, q);
    PartSample& s = F(src).parts[0];
    s.weight = c.source_weight;
    s.transform_sampled = 1;
    if (c.source_has) {
      s.has_translation = s.has_rotation = s.has_scale = 1;
      s.translation = {1.0f, 1.0f, 1.0f};
      s.scale = {1.0f, 1.0f, 1.0f};
      math::Store(s.rotation, q);
    }
    // The function takes the addresses of single part samples, and the offset of the array is the
    // address of its element 0, the one prepared above.
    PosePartBlend(dst + uint32_t(offsetof(PoseFrame, parts)), src + uint32_t(offsetof(PoseFrame, parts)), c.weight);
    EXPECT_EQ(float(d.weight), c.expected_weight);
    // Expected in all three cases, so the flag carries over even when the weight ends at zero and
    // the transforms are left alone.
    EXPECT_EQ(d.transform_sampled, 1);
    EXPECT_EQ(V(d.translation), c.translation);
    EXPECT_EQ(V(d.scale), c.scale);
    ExpectSameRotation(R(d.rotation), c.rotation);
  }
}

TEST_F(PoseBlendTest, AFreshPartTakesTheSourcesChannelsUnlessItsWeightEndsAtZero) {
  const uint32_t src = Frame();
  PartSample& s = F(src).parts[0];
  s.has_translation = 1;
  s.translation = {4.0f, 4.0f, 4.0f};
  // With a layer weight of 1 the part ends at 1 + 1 = 2 and takes the translation, or at 1 − 1 =
  // 0, where not even the flag may be set.
  for (const auto& [source_weight, flagged] : {std::pair{1.0f, 1}, std::pair{-1.0f, 0}}) {
    const uint32_t dst = Frame();
    s.weight = source_weight;
    PosePartBlend(dst + uint32_t(offsetof(PoseFrame, parts)), src + uint32_t(offsetof(PoseFrame, parts)), 1.0f);
    EXPECT_EQ(F(dst).parts[0].has_translation, flagged) << source_weight;
    if (flagged) {
      EXPECT_EQ(V(F(dst).parts[0].translation), (Vec{4.0f, 4.0f, 4.0f}));
    }
  }
}

class WeightGroupMergeTest : public PoseBlendTest {
 protected:
  uint32_t Group(const std::vector<Triple>& triples) {
    const uint32_t g = Zeroed(sizeof(WeightGroupSample));
    WeightGroupSample& e = At<WeightGroupSample>(g);
    // The number of triples is not checked, so a caller must pass no more than the twelve slots a
    // group has.
    e.count = uint8_t(triples.size());
    for (size_t k = 0; k < triples.size(); ++k) {
      e.ids[k] = triples[k].id;
      e.runs[k] = triples[k].run;
      e.values[k] = triples[k].value;
    }
    return g;
  }
  std::vector<Triple> Triples(uint32_t g) {
    const WeightGroupSample& e = At<WeightGroupSample>(g);
    std::vector<Triple> out;
    // Only the first count entries are read, so whatever lies in the slots behind them does not
    // affect a comparison.
    for (uint32_t k = 0; k < e.count; ++k) out.push_back({e.ids[k], e.runs[k], e.values[k]});
    return out;
  }
  static std::vector<Triple> Descending(uint8_t from, uint32_t n, uint8_t step, float value) {
    std::vector<Triple> out;
    // The id is cut to eight bits, so from must be at least step·(n − 1) for the list to stay
    // descending: 240 − 20·11 = 20 still fits.
    for (uint32_t k = 0; k < n; ++k) out.push_back({uint8_t(from - step * k), 1, value});
    return out;
  }
};

TEST_F(WeightGroupMergeTest, SourceValuesMergeByIdInDescendingOrder) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<Triple> full = Descending(240, 12, 20, 1.0f);  // 240, 220, ..., 20
  std::vector<Triple> full_merged = full;
  full_merged[1].value = 1.5f;  // 220 still meets its source value past a dropped 230
  // In the merge example id 9 is in both groups: its value becomes 0.5 + 0.5·1 = 1 and it keeps
  // the destination's run 4. Ids 7 and 2 are new and enter in order with the source's run and half
  // its value; id 4 has no partner and stays as it was.
  struct Case {
    const char* name;
    std::vector<Triple> dst, src;
    float weight;
    std::vector<Triple> expected;
  } cases[] = {
      {"the merge example",
       {{9, 4, 0.5f}, {4, 5, 0.25f}},
       {{9, 1, 1.0f}, {7, 2, 1.0f}, {2, 3, 1.0f}},
       0.5f,
       {{9, 4, 1.0f}, {7, 2, 0.5f}, {4, 5, 0.25f}, {2, 3, 0.5f}}},
      {"into an empty group", {}, {{9, 1, 1.0f}, {2, 3, 4.0f}}, 0.5f, {{9, 1, 0.5f}, {2, 3, 2.0f}}},
      {"below the tolerance, even empty", {}, {{9, 1, 1.0f}}, 0.5f * kPoseWeightTolerance, {}},
      {"a negative weight below it", {{9, 1, 1.0f}}, {{9, 1, 1.0f}}, -0.5f * kPoseWeightTolerance, {{9, 1, 1.0f}}},
      {"a negative weight above it", {{9, 1, 1.0f}}, {{9, 1, 1.0f}}, -0.5f, {{9, 1, 0.5f}}},
      {"ids compare unsigned", {{0x80, 1, 1.0f}}, {{0xFF, 1, 1.0f}, {0x7F, 1, 1.0f}}, 1.0f,
       {{0xFF, 1, 1.0f}, {0x80, 1, 1.0f}, {0x7F, 1, 1.0f}}},
      // Equal ids in one group meet one source entry each.
      {"equal ids", {{7, 1, 1.0f}, {7, 2, 1.0f}}, {{7, 3, 1.0f}}, 1.0f, {{7, 1, 2.0f}, {7, 2, 1.0f}}},
      {"equal ids in the source", {{7, 1, 1.0f}}, {{7, 3, 1.0f}, {7, 4, 1.0f}}, 1.0f, {{7, 1, 2.0f}, {7, 4, 1.0f}}},
      {"a 13th value is dropped", full, {{230, 1, 1.0f}, {220, 1, 1.0f}, {10, 1, 1.0f}}, 0.5f, full_merged},
      {"appended up to twelve", Descending(200, 10, 10, 1.0f), Descending(100, 4, 10, 2.0f), 1.0f, [] {
         // The ten ids 200 to 110 leave two free slots, which 100 and 90 take; 80 and 70 no longer
         // fit.
         std::vector<Triple> v = Descending(200, 10, 10, 1.0f);
         v.push_back({100, 1, 2.0f});
         v.push_back({90, 1, 2.0f});
         return v;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t dst = Group(c.dst);
    WeightGroupMerge(dst, Group(c.src), c.weight);
    EXPECT_EQ(Triples(dst), c.expected);
  }
  const uint32_t dst = Group({{9, 1, 1.0f}});
  // A comparison with NaN is false, so the tolerance check does not hold this weight back and the
  // sum turns into NaN.
  WeightGroupMerge(dst, Group({{9, 1, 1.0f}}), nan);
  EXPECT_TRUE(std::isnan(float(At<WeightGroupSample>(dst).values[0]))) << "a NaN weight is not skipped";
}

// Which stages run: the flags and the root always; weight groups and parts for an animated
// character whose render object has a mesh set; bones only with a skeleton too.
TEST_F(PoseBlendTest, StagesRunOnlyForWhatTheCharacterHas) {
  struct Case {
    const char* name;
    bool animated, render_object, mesh_set, skeleton;
    bool parts, bones;
  } cases[] = {
      {"all", true, true, true, true, true, true},
      {"not animated", false, true, true, true, false, false},
      {"no render object", true, false, true, true, false, false},
      {"no mesh set", true, true, false, true, false, false},
      {"no skeleton", true, true, true, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Assigns the whole flag field, so no flag from the previous case survives.
    CharacterFlags() = c.animated ? kCharacterAnimated : 0;
    AnimBinding& b = At<AnimBinding>(binding_);
    b.render_object = c.render_object ? render_object_ : 0;
    // The bone table stays bound in every case, so the missing skeleton alone must stop the bone
    // stage.
    b.skeleton = c.skeleton ? skeleton_ : 0;
    At<render::RenderObject>(render_object_).mesh_set = c.mesh_set ? mesh_set_ : 0;
    dst_ = Frame();
    src_ = Frame();
    FillSource({2.0f, 2.0f, 2.0f}, {0.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 1.0f});
    PoseFrame& s = F(src_);
    s.clip_byte = 1;
    s.weight_group = 1;
    s.attachments[0].switched_on = 1;
    s.attachments[0].has_translation = 1;
    s.event_count = 1;
    s.event_records[0] = 0x12345678;
    PoseFrame& d = F(dst_);
    // Set only in the destination: a blend that copied the source's flags instead of combining
    // them would clear it.
    d.part_transform = 1;
    Blend(weights_);
    EXPECT_EQ(d.clip_byte, 1);
    EXPECT_EQ(d.part_transform, 1);
    EXPECT_EQ(d.weight_group, 1);
    EXPECT_EQ(V(d.root.translation), (Vec{1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(d.weight_groups[1].count, c.parts ? 1 : 0);
    EXPECT_EQ(d.parts[1].has_translation, c.parts ? 1 : 0);
    EXPECT_EQ(float(d.parts[1].weight), c.parts ? 1.5f : 1.0f);
    EXPECT_EQ(d.bones[1].has_translation, c.bones ? 1 : 0);
    EXPECT_EQ(d.weight_groups[2].count + d.parts[2].has_translation + d.bones[2].has_translation, 0)
        << "past the counts of 2";
    // The source has these and the event set, yet this blend must carry neither over.
    EXPECT_EQ(d.attachments[0].switched_on + d.attachments[0].has_translation, 0);
    EXPECT_EQ(d.event_count, 0);
  }
  // The destination still holds the last case's root x of 1, so one more half layer of 2 brings it
  // to 1 + 0.5·2 = 2.
  CharacterEvalBind(record_, 0);
  Blend(weights_);
  EXPECT_EQ(F(dst_).root.translation.x, 2.0f) << "without a binding only the root";
}

// Counts of the mesh data beyond the frame's arrays: 64 groups, 32 parts, 128 bones, and nothing
// after them changes.
TEST_F(PoseBlendTest, CountsPastTheFramesArraysAreHeldToThem) {
  SetCounts(255, 255);
  constexpr uint32_t kGuard = 256;
  dst_ = Zeroed(sizeof(PoseFrame) + kGuard);
  PoseFrameReset(dst_);
  // The guard is filled after the reset and sits directly behind the frame, so a write past the
  // frame's end changes a known byte.
  for (uint32_t i = 0; i < kGuard; ++i) At<uint8_t>(dst_ + sizeof(PoseFrame) + i) = 0xA5;
  FillSource({2.0f, 2.0f, 2.0f}, {0.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 1.0f});
  // What lies behind the bones, the groups and the parts: the attachments and the event rows.
  auto bytes = [&](size_t from, size_t to) {
    const uint8_t* p = &At<uint8_t>(dst_);
    return std::vector<uint8_t>(p + from, p + to);
  };
  const auto attachments = bytes(offsetof(PoseFrame, attachments), offsetof(PoseFrame, parts));
  const auto events = bytes(offsetof(PoseFrame, event_records), sizeof(PoseFrame) + kGuard);
  Blend(Weights(1.0f, 1.0f, 1.0f, 1.0f));
  const PoseFrame& d = F(dst_);
  for (const BoneSample& b : d.bones) EXPECT_EQ(b.has_translation, 1);
  for (const WeightGroupSample& g : d.weight_groups) {
    // An assertion rather than an expectation: it ends the test at the first wrong group, before
    // slot 0 is read as if it were filled.
    ASSERT_EQ(g.count, 1);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((Triple{g.ids[0], g.runs[0], g.values[0]}), (Triple{3, 1, 1.0f}));
  }
  for (const PartSample& p : d.parts) EXPECT_EQ(float(p.weight), 2.0f);
  EXPECT_EQ(bytes(offsetof(PoseFrame, attachments), offsetof(PoseFrame, parts)), attachments);
  EXPECT_EQ(bytes(offsetof(PoseFrame, event_records), sizeof(PoseFrame) + kGuard), events);
}

}  // namespace
}  // namespace tarn::characters
