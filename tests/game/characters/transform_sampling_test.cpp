// Transform tracks sampled into the root, bone, attachment and mesh-part entries of a frame: which
// channels each worker takes and their defaults, the quaternion over the angles, the part's weight
// and switch, the attachment's switch, the root matrices and the root-space conversion.
#include "game/characters/transform_sampling.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "game/math/quat.h"
#include "game/render/effects/particle_system.h"
#include "tests/game/characters/clip_state_fixture.h"

namespace tarn::characters {
namespace {

using Vec = std::array<float, 3>;
using Rot = std::array<float, 4>;
using Tc = TransformChannelId;

constexpr float kAngleScale = 0.5f;  // also the switch threshold

// Copies into an array so that EXPECT_EQ can compare all components in one step.
Vec V(const math::Vec3& v) { return {v.x, v.y, v.z}; }
Rot R(const math::Quat& q) { return {q.x, q.y, q.z, q.w}; }

// The comparison goes component by component, so q and -q do not match although they describe the
// same rotation.
void ExpectNear(const Rot& a, const Rot& b) {
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(a[k], b[k], 1e-5f) << k;
}
void ExpectNear(const Vec& a, const Vec& b) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], 1e-5f) << k;
}

// A test describes a track as a list of channels, and Run builds the track and a cursor for it and
// hands both to one of the evaluation workers. Results gather in an entry that the test keeps, so
// several Runs on one entry behave like several tracks that drive the same target. The root
// matrices in Record() are shared as well: the root worker writes them, and the attachment and
// part workers convert with them.
class TransformSamplingTest : public test::ClipStateTest {
 protected:
  void SetUp() override {
    ClipStateTest::SetUp();
    // The address is rounded down to its 4 KiB page, which must be committed before the scale can
    // be written into it.
    CommitOrFail(render::kEulerAngleScaleAddress & ~0xFFFu, 0x1000);
    At<be<float>>(render::kEulerAngleScaleAddress) = kAngleScale;
    bones_ = Zeroed(4 * sizeof(render::NodeRecord));
    At<AnimBinding>(binding_).bone_table = bones_;
    // Bone 2 is the default target of Run, so its rest translation is what a bone track falls back
    // on. Three different numbers show which component was taken.
    At<render::NodeRecord>(BoneRecordAddress(bones_, 2)).rest_translation = {7.0f, 8.0f, 9.0f};
    // With identity matrices the conversion into the root's space changes nothing, so attachments
    // and parts keep their sampled values until a root track is run.
    Identity(Record().root_matrix);
    Identity(Record().inverse_root_matrix);
  }
  static void Identity(math::Matrix44& m) {
    for (int i = 0; i < 4; ++i)
      for (int k = 0; k < 4; ++k) m.m[i][k] = i == k ? 1.0f : 0.0f;
  }
  // The three curve helpers store raw float bits as constant tracks, so a test knows exactly what
  // each channel yields.
  uint32_t Scalar(float v) { return Track(CurveTrackKind::kConstScalar, {Bits(v)}); }
  uint32_t Vector(Vec v) { return Track(CurveTrackKind::kConstVector3, {Bits(v[0]), Bits(v[1]), Bits(v[2])}); }
  uint32_t Quat(Rot q) { return Track(CurveTrackKind::kConstQuat, {Bits(q[0]), Bits(q[1]), Bits(q[2]), Bits(q[3])}); }
  // Each cursor starts zeroed, with no state carried over from an earlier Run, and has room for
  // exactly the channels of its track.
  uint32_t CursorFor(uint32_t channels, uint8_t target) {
    const uint32_t cursor = Zeroed(AnimTrackCursorSize(channels));
    At<AnimTrackCursor>(cursor).capacity = uint8_t(channels);
    At<AnimTrackCursor>(cursor).target = target;
    return cursor;
  }
  using Worker = void (*)(uint32_t, uint32_t, uint32_t, uint32_t, float);
  // Channels keep the order of the list, which the quaternion test depends on. An empty list is
  // allowed and gives a track with a channel count of 0.
  void Run(Worker w, uint32_t entry, const std::vector<Channel>& channels, uint8_t target = 2) {
    const uint32_t track = Zeroed(AnimTrackSize(uint32_t(channels.size())));
    At<AnimTrack>(track).channel_count = uint8_t(channels.size());
    for (size_t j = 0; j < channels.size(); ++j) At<AnimTrack>(track).channels[j] = {channels[j].id, 0, channels[j].curve};
    w(record_, entry, CursorFor(uint32_t(channels.size()), target), track, 1.0f);
  }
  // A zeroed entry has its has_ flags clear, so the first track to touch a group also fills in the
  // defaults. The weight is zero too, which is why the tests that look at a part's weight set it
  // to 1 first.
  template <typename T>
  uint32_t Entry() {
    return Zeroed(sizeof(T));
  }
  static uint32_t C(Tc id) { return uint32_t(id); }
  uint32_t bones_ = 0;
};

TEST_F(TransformSamplingTest, AMissingTranslationComponentIsTheBonesRestElseZero) {
  // One curve serves all four workers, so the differences in X and Z come from their defaults: 7
  // and 9 from the rest of bone 2, and 0 for the others.
  const uint32_t y = Scalar(5.0f);
  const uint32_t bone = Entry<BoneSample>();
  Run(AnimEvalBoneTrack, bone, {{C(Tc::kTranslationY), y}});
  EXPECT_EQ(V(At<BoneSample>(bone).translation), (Vec{7.0f, 5.0f, 9.0f}));
  EXPECT_EQ(At<BoneSample>(bone).has_translation, 1);
  const uint32_t root = Entry<PoseRootSample>();
  Run(AnimEvalRootTrack, root, {{C(Tc::kTranslationY), y}});
  EXPECT_EQ(V(At<PoseRootSample>(root).translation), (Vec{0.0f, 5.0f, 0.0f}));
  // The root track has just put a translation of 5 in y into the matrices. Without this reset the
  // attachment would be converted by it and end at 5 - 5 = 0.
  Identity(Record().inverse_root_matrix);  // the root track rebuilt it
  const uint32_t attachment = Entry<AttachmentSample>();
  Run(AnimEvalAttachmentTrack, attachment, {{C(Tc::kTranslationY), y}});
  EXPECT_EQ(V(At<AttachmentSample>(attachment).translation), (Vec{0.0f, 5.0f, 0.0f}));
  const uint32_t part = Entry<PartSample>();
  Run(AnimEvalPartTrack, part, {{C(Tc::kTranslationY), y}});
  EXPECT_EQ(V(At<PartSample>(part).translation), (Vec{0.0f, 5.0f, 0.0f}));
  EXPECT_EQ(At<PartSample>(part).transform_sampled, 1);
}

TEST_F(TransformSamplingTest, ComponentsFillTheirGroupOnlyWhenItsFlagWasClear) {
  const uint32_t bone = Entry<BoneSample>();
  // The missing Y of a scale becomes 1, not 0.
  Run(AnimEvalBoneTrack, bone, {{C(Tc::kScaleX), Scalar(2.0f)}, {C(Tc::kScaleZ), Scalar(3.0f)}});
  EXPECT_EQ(V(At<BoneSample>(bone).scale), (Vec{2.0f, 1.0f, 3.0f}));
  // A second track on the same entry overwrites its own components only.
  Run(AnimEvalBoneTrack, bone, {{C(Tc::kScaleY), Scalar(4.0f)}, {C(Tc::kTranslationX), Scalar(1.0f)}});
  // The first call already set the scale's flag, so X and Z keep 2 and 3 instead of going back to
  // 1. The translation's flag was still clear, so the same call filled it from the bone's rest to
  // {1, 8, 9}.
  EXPECT_EQ(V(At<BoneSample>(bone).scale), (Vec{2.0f, 4.0f, 3.0f}));
  Run(AnimEvalBoneTrack, bone, {{C(Tc::kTranslationZ), Scalar(6.0f)}});
  // Only Z changes now: a second fill from the rest would have put X back to 7.
  EXPECT_EQ(V(At<BoneSample>(bone).translation), (Vec{1.0f, 8.0f, 6.0f}));
  // The root has no scale: its scale channels are skipped.
  const uint32_t root = Entry<PoseRootSample>();
  Run(AnimEvalRootTrack, root, {{C(Tc::kScale), Vector({2, 2, 2})}, {C(Tc::kScaleX), Scalar(2.0f)}});
  EXPECT_EQ(At<PoseRootSample>(root).has_translation + At<PoseRootSample>(root).has_rotation, 0);
}

TEST_F(TransformSamplingTest, AQuaternionWinsOverTheAnglesOfTheSameCall) {
  // The sine and the cosine of 45 degrees are both sqrt(0.5), so this quaternion is a quarter turn
  // about y.
  const float h = std::sqrt(0.5f);
  const Rot turn{0.0f, h, 0.0f, h};
  const uint32_t q = Quat(turn);
  const uint32_t angles = Vector({1.0f, 2.0f, 3.0f});
  // The expected values come from the same conversion function, so this test checks which angles
  // reach the conversion and not the conversion itself.
  const math::Vec4f from_angles = render::EulerAnglesToQuat(1.0f, 2.0f, 3.0f);
  const math::Vec4f from_x = render::EulerAnglesToQuat(1.5f, 0.0f, 0.0f);
  struct Case {
    const char* name;
    std::vector<Channel> channels;
    Rot rotation;
  } cases[] = {
      {"quaternion after angles", {{C(Tc::kAngles), angles}, {C(Tc::kRotation), q}}, turn},
      {"quaternion before angles", {{C(Tc::kRotation), q}, {C(Tc::kAngleY), Scalar(2.0f)}}, turn},
      {"angle vector", {{C(Tc::kAngles), angles}}, {from_angles[0], from_angles[1], from_angles[2], from_angles[3]}},
      {"one angle component, the others zero", {{C(Tc::kAngleX), Scalar(1.5f)}}, {from_x[0], from_x[1], from_x[2], from_x[3]}},
  };
  // The first two cases put the quaternion after and before the angles: it must win by its kind
  // and not by its place in the track.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t bone = Entry<BoneSample>();
    // Each case gets a new entry, so no rotation is left over from the case before.
    Run(AnimEvalBoneTrack, bone, c.channels);
    EXPECT_EQ(At<BoneSample>(bone).has_rotation, 1);
    ExpectNear(R(At<BoneSample>(bone).rotation), c.rotation);
  }
  // A later track without rotation channels keeps the rotation the first one wrote.
  const uint32_t bone = Entry<BoneSample>();
  Run(AnimEvalBoneTrack, bone, {{C(Tc::kRotation), q}});
  // The has_rotation flag is still set from the first track. The second one must not take that as
  // a reason to write the rotation again.
  Run(AnimEvalBoneTrack, bone, {{C(Tc::kTranslation), Vector({1, 1, 1})}});
  ExpectNear(R(At<BoneSample>(bone).rotation), turn);
}

TEST_F(TransformSamplingTest, APartTakesTheAngleVectorAsTranslationAndCountsTransforms) {
  const uint32_t part = Entry<PartSample>();
  At<PartSample>(part).weight = 1.0f;
  // For a bone the same channel gives a rotation. A part stores the three numbers as its
  // translation and leaves its rotation flag clear.
  Run(AnimEvalPartTrack, part, {{C(Tc::kAngles), Vector({1.0f, 2.0f, 3.0f})}});
  EXPECT_EQ(V(At<PartSample>(part).translation), (Vec{1.0f, 2.0f, 3.0f}));
  EXPECT_EQ(At<PartSample>(part).has_translation, 1);
  EXPECT_EQ(At<PartSample>(part).has_rotation, 0);
  EXPECT_EQ(At<PartSample>(part).transform_sampled, 1);
  // Weight and switch channels are not transforms.
  const uint32_t other = Entry<PartSample>();
  At<PartSample>(other).weight = 1.0f;
  // Both channels are evaluated, yet transform_sampled has to stay 0.
  Run(AnimEvalPartTrack, other, {{C(Tc::kWeightReduction), Scalar(0.5f)}, {C(Tc::kSwitch), Scalar(1.0f)}});
  EXPECT_EQ(At<PartSample>(other).transform_sampled, 0);
}

// Each reduction r multiplies the weight by 1 - r, so 0.25 and 0.5 give 0.75 * 0.5 = 0.375, which
// is exact in binary. A switch counts as on from the threshold upwards: 0.5 is on and 0.49 is off.
// Off sets a part's weight to 0, while on leaves it alone.
TEST_F(TransformSamplingTest, WeightReductionsMultiplyAndTheSwitchComparesWithTheThreshold) {
  struct Case {
    const char* name;
    std::vector<Channel> channels;
    float part_weight;      // from 1
    uint8_t attachment_on;  // from 0
  } cases[] = {
      {"a reduction of the unit", {{C(Tc::kWeightReduction), Scalar(1.0f)}}, 0.0f, 0},
      {"two reductions", {{C(Tc::kWeightReduction), Scalar(0.25f)}, {C(Tc::kWeightReduction), Scalar(0.5f)}}, 0.375f, 0},
      {"a switch at the threshold", {{C(Tc::kSwitch), Scalar(kAngleScale)}}, 1.0f, 1},
      {"a switch below it", {{C(Tc::kSwitch), Scalar(kAngleScale - 0.01f)}}, 0.0f, 0},
      {"a switch above it", {{C(Tc::kSwitch), Scalar(2.0f)}}, 1.0f, 1},
  };
  // The same channels go to both workers. The reduction cases show that an attachment does not
  // react to weight channels.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t part = Entry<PartSample>();
    At<PartSample>(part).weight = 1.0f;
    Run(AnimEvalPartTrack, part, c.channels);
    EXPECT_EQ(float(At<PartSample>(part).weight), c.part_weight);
    const uint32_t attachment = Entry<AttachmentSample>();
    Run(AnimEvalAttachmentTrack, attachment, c.channels);
    EXPECT_EQ(At<AttachmentSample>(attachment).switched_on, c.attachment_on);
  }
  // The evaluation never switches an attachment off.
  const uint32_t attachment = Entry<AttachmentSample>();
  // The attachment starts switched on here, since in the loop above it started off and a write of
  // 0 would not have shown.
  At<AttachmentSample>(attachment).switched_on = 1;
  Run(AnimEvalAttachmentTrack, attachment, {{C(Tc::kSwitch), Scalar(0.0f)}});
  EXPECT_EQ(At<AttachmentSample>(attachment).switched_on, 1);
}

TEST_F(TransformSamplingTest, TheRootTrackRebuildsTheRootMatricesFromTheEntrysFlags) {
  const float h = std::sqrt(0.5f);
  const Rot turn{0.0f, 0.0f, h, h};  // a quarter turn about z
  const Vec t{1.0f, 2.0f, 3.0f};
  struct Case {
    const char* name;
    std::vector<Channel> channels;
    bool rotation;
    bool translation;
  } cases[] = {
      {"both", {{C(Tc::kTranslation), Vector(t)}, {C(Tc::kRotation), Quat(turn)}}, true, true},
      {"rotation", {{C(Tc::kRotation), Quat(turn)}}, true, false},
      {"translation", {{C(Tc::kTranslation), Vector(t)}}, false, true},
      {"neither", {}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    math::Matrix44& m = Record().root_matrix;
    math::Matrix44& inv = Record().inverse_root_matrix;
    for (int i = 0; i < 4; ++i)
      for (int k = 0; k < 4; ++k) m.m[i][k] = inv.m[i][k] = 5.0f;  // shows what is written
    // With neither flag the expected result is the identity, so the matrices start from it. The
    // case then holds whether the worker leaves them alone or writes the identity.
    if (!c.rotation && !c.translation) {
      Identity(m);
      Identity(inv);
    }
    const uint32_t root = Entry<PoseRootSample>();
    Run(AnimEvalRootTrack, root, c.channels);
    math::Matrix44 expected;
    Identity(expected);
    // The expected matrix is built from the rotation stored in the entry. The translation is
    // written afterwards into row 3, as these matrices act on row vectors.
    if (c.rotation) math::QuatToMatrix(&At<PoseRootSample>(root).rotation, &expected, 1);
    if (c.translation) expected.m[3][0] = t[0], expected.m[3][1] = t[1], expected.m[3][2] = t[2];
    for (int i = 0; i < 4; ++i) {
      for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(float(m.m[i][k]), float(expected.m[i][k]), 1e-6f) << i << k;
        // inverse × root is the identity
        float p = 0.0f;
        // Multiplying the two matrices checks the inverse without a second set of expected values,
        // and it fails if just one of them was rebuilt.
        for (int n = 0; n < 4; ++n) p += float(inv.m[i][n]) * float(m.m[n][k]);
        EXPECT_NEAR(p, i == k ? 1.0f : 0.0f, 1e-6f) << i << k;
      }
    }
  }
  // No channels: the matrices come from the flags the entry already holds.
  const uint32_t root = Entry<PoseRootSample>();
  // Flag and value are set by hand, so the matrices can only get the 4 from the entry: the track
  // has nothing to sample. The inverse must then move by -4.
  At<PoseRootSample>(root).has_translation = 1;
  At<PoseRootSample>(root).translation = {4.0f, 0.0f, 0.0f};
  Run(AnimEvalRootTrack, root, {});
  EXPECT_EQ(float(Record().root_matrix.m[3][0]), 4.0f);
  EXPECT_EQ(float(Record().inverse_root_matrix.m[3][0]), -4.0f);
}

TEST_F(TransformSamplingTest, AttachmentsAndPartsEndInTheRootsSpace) {
  const float h = std::sqrt(0.5f);
  const Rot turn{0.0f, 0.0f, h, h};
  const uint32_t root = Entry<PoseRootSample>();
  // This run is needed for its effect on the matrices in Record(), which both workers in the loop
  // below convert with.
  Run(AnimEvalRootTrack, root, {{C(Tc::kTranslation), Vector({1.0f, 2.0f, 3.0f})}, {C(Tc::kRotation), Quat(turn)}});
  // A rotation about x, so that the order of the product shows: the entry's first, then the root's
  // inverse.
  const Rot tilt{h, 0.0f, 0.0f, h};
  // {0, 0, -h, h} is the conjugate of turn, which for a unit quaternion is its inverse.
  const math::Vec4f expected = math::QuatProduct({tilt[0], tilt[1], tilt[2], tilt[3]}, {0.0f, 0.0f, -h, h});
  for (const bool is_part : {false, true}) {
    SCOPED_TRACE(is_part ? "part" : "attachment");
    const uint32_t e = is_part ? Entry<PartSample>() : Entry<AttachmentSample>();
    // Undoing the root takes {3, 5, 7} to {2, 3, 4} by the translation and then turns it back
    // about z, which leaves z at 4.
    Run(is_part ? Worker(AnimEvalPartTrack) : Worker(AnimEvalAttachmentTrack), e,
        {{C(Tc::kTranslation), Vector({3.0f, 5.0f, 7.0f})}, {C(Tc::kRotation), Quat(tilt)}});
    const math::Vec3 p = is_part ? At<PartSample>(e).translation : At<AttachmentSample>(e).translation;
    const math::Quat q = is_part ? At<PartSample>(e).rotation : At<AttachmentSample>(e).rotation;
    // The root matrix takes the converted point back to where the track put it.
    const math::Matrix44& m = Record().root_matrix;
    Vec back;
    // A row vector times the matrix: each component adds up one column, and row 3 adds the
    // translation. This checks the converted point without depending on which way the quarter turn
    // goes.
    for (int k = 0; k < 3; ++k) back[k] = p.x * m.m[0][k] + p.y * m.m[1][k] + p.z * m.m[2][k] + m.m[3][k];
    ExpectNear(back, Vec{3.0f, 5.0f, 7.0f});
    ExpectNear(R(q), Rot{expected[0], expected[1], expected[2], expected[3]});
  }
}

}  // namespace
}  // namespace tarn::characters
