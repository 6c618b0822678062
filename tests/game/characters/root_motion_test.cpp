// Root motion removal on a layer frame: a frame without root motion left as it was, rotation-only
// root motion, entries without translation or rotation, the counts (0, several, past the arrays)
// and the entries that are never touched.
#include "game/characters/root_motion.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "tests/game/characters/pose_fixture.h"

namespace tarn::characters {
namespace {

using V = std::array<float, 3>;
using Q = std::array<float, 4>;

// Copies the components into a native array, so two values compare with == component by component;
// +0 and -0 count as equal there.
V Of(const math::Vec3& v) { return {v.x, v.y, v.z}; }
Q Of(const math::Quat& q) { return {q.x, q.y, q.z, q.w}; }
// The axis must have length 1 for the result to be a unit quaternion. Turning 0.9 about (0, 0.6,
// 0.8) takes the half angle 0.45 and gives about (0, 0.261, 0.348, 0.900).
Q Turn(V axis, float angle) {
  const float s = std::sin(angle / 2);
  return {axis[0] * s, axis[1] * s, axis[2] * s, std::cos(angle / 2)};
}
// v turned by q, in double precision.
V Rotate(const Q& q, const V& v) {
  const double x = q[0], y = q[1], z = q[2], w = q[3];
  // The rotation matrix of a unit quaternion, for column vectors: a quarter turn about +z has z =
  // w = √½, so m[1][0] = 2zw = 1 and x goes to y.
  const double m[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                          {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                          {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
  V out;
  // Rounding to float happens only here, so the expected value adds almost nothing to the error
  // the tolerance has to cover.
  for (int r = 0; r < 3; ++r) out[r] = float(m[r][0] * v[0] + m[r][1] * v[1] + m[r][2] * v[2]);
  return out;
}
// The Hamilton product: the result turns by b first, then by a. Swapping the arguments gives
// another rotation unless the axes are parallel.
Q Product(const Q& a, const Q& b) {
  return {a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1], a[3] * b[1] + a[1] * b[3] + a[2] * b[0] - a[0] * b[2],
          a[3] * b[2] + a[2] * b[3] + a[0] * b[1] - a[1] * b[0], a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}
// This is the inverse only for a unit quaternion, which Turn gives for a unit axis.
Q Conjugate(const Q& q) { return {-q[0], -q[1], -q[2], q[3]}; }

// The tolerance is absolute. Translations here reach a length of about 11, where neighbouring
// floats lie about 1e-6 apart, so it allows roughly two rounding steps.
void ExpectNear(const V& got, const V& expected, const char* what) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], expected[k], 2e-6f) << what << " [" << k << "]";
}
void ExpectNear(const Q& got, const Q& expected, const char* what) {
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], expected[k], 2e-6f) << what << " [" << k << "]";
}

// Binary fractions, so that subtracting the root translation is exact and the rest position test
// can compare with ==.
constexpr V kRest = {0.5f, 1.5f, -2.0f};

class RootMotionTest : public test::PoseTest {
 protected:
  void SetUp() override {
    PoseTest::SetUp();
    test::BoneDesc root;
    root.rest = kRest;
    BuildSkeleton({root, root});
    frame_ = record_ + uint32_t(offsetof(CharacterEvalRecord, frame_b));
  }
  PoseFrame& Frame() { return At<PoseFrame>(frame_); }
  // The counts are signed and go through unclamped, so a case can pass -5 or 1000 and check how
  // the callee limits them.
  void Remove(int32_t bones, int32_t attachments, int32_t parts) {
    bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(RootMotionRemove), frame_, bones, attachments, parts,
                              Binding().bone_table);
  }
  // An absent value only clears its flag; the old numbers stay in the frame behind it.
  void SetFrameRoot(std::optional<V> t, std::optional<Q> q) {
    PoseRootSample& r = Frame().root;
    r.has_translation = t.has_value();
    r.has_rotation = q.has_value();
    if (t) r.translation = {(*t)[0], (*t)[1], (*t)[2]};
    if (q) r.rotation = {(*q)[0], (*q)[1], (*q)[2], (*q)[3]};
  }
  // As in SetFrameRoot, an absent value keeps the entry's old numbers, so code that ignored the
  // flag would pick them up and miss the expected result.
  template <typename Entry>
  static void Put(Entry& e, std::optional<V> t, std::optional<Q> q) {
    e.has_translation = t.has_value();
    e.has_rotation = q.has_value();
    if (t) e.translation = {(*t)[0], (*t)[1], (*t)[2]};
    if (q) e.rotation = {(*q)[0], (*q)[1], (*q)[2], (*q)[3]};
  }
  // Every entry of every array holds a translation and a rotation.
  void FillEntries() {
    for (BoneSample& b : Frame().bones) Put(b, V{1.0f, 2.0f, 3.0f}, Turn({0, 1, 0}, 0.3f));
    for (AttachmentSample& a : Frame().attachments) Put(a, V{1.0f, 2.0f, 3.0f}, Turn({0, 1, 0}, 0.3f));
    for (PartSample& p : Frame().parts) Put(p, V{1.0f, 2.0f, 3.0f}, Turn({0, 1, 0}, 0.3f));
  }
  // A copy of the whole frame, flags and event rows included, for a byte by byte comparison.
  std::vector<uint8_t> Bytes() {
    const uint8_t* p = &At<uint8_t>(frame_);
    return {p, p + sizeof(PoseFrame)};
  }

  uint32_t frame_ = 0;
};

TEST_F(RootMotionTest, AFrameWithoutRootMotionIsLeftAsItIs) {
  FillEntries();
  SetFrameRoot(std::nullopt, std::nullopt);
  Frame().root.translation = {4.0f, 5.0f, 6.0f};  // stale values behind clear flags
  Frame().root.rotation = {0.0f, 1.0f, 0.0f, 0.0f};
  const std::vector<uint8_t> before = Bytes();
  // The counts take in entries of every kind, so only the clear root flags can keep the frame
  // unchanged.
  Remove(2, 64, 32);
  EXPECT_EQ(Bytes(), before);
}

// Each entry kind with and without translation and rotation, under a root that moves and turns
// and under one that only turns.
TEST_F(RootMotionTest, EntriesAreReRootedOnTheRootTransform) {
  const V t = {10.0f, -4.0f, 2.5f};
  const V e = {1.0f, 2.0f, 3.0f};
  // The two axes differ, so Product(r, b) and Product(b, r) differ and a wrong order of
  // multiplication shows.
  const Q q = Turn({0.0f, 0.6f, 0.8f}, 0.9f), b = Turn({1, 0, 0}, 0.4f);
  const Q r = Conjugate(q);
  struct Case {
    const char* name;
    std::optional<V> root_translation;
  };
  for (const Case& c : {Case{"moved and turned", t}, Case{"turned only", std::nullopt}}) {
    const V d = c.root_translation ? V{-t[0], -t[1], -t[2]} : V{0, 0, 0};
    // The root translation is taken off before the inverse turn: moved and turned, e becomes (1 -
    // 10, 2 + 4, 3 - 2.5) = (-9, 6, 0.5), which r then rotates.
    const auto plus = [&](const V& v) { return V{v[0] + d[0], v[1] + d[1], v[2] + d[2]}; };
    // Set again in each round, because the removal clears both root flags.
    SetFrameRoot(c.root_translation, q);
    Put(Frame().bones[0], e, b);
    Put(Frame().attachments[0], e, std::nullopt);
    Put(Frame().attachments[1], std::nullopt, b);
    Put(Frame().parts[0], std::nullopt, std::nullopt);
    Put(Frame().parts[1], e, b);
    Remove(1, 2, 2);
    SCOPED_TRACE(c.name);
    ExpectNear(Of(Frame().bones[0].translation), Rotate(r, plus(e)), "bone 0");
    ExpectNear(Of(Frame().bones[0].rotation), Product(r, b), "bone 0");
    ExpectNear(Of(Frame().attachments[0].translation), Rotate(r, plus(e)), "attachment 0");
    EXPECT_EQ(Of(Frame().attachments[0].rotation), r) << "exactly R, multiplied by nothing";
    // In the turned only round D is zero, so zero is expected although the entry still holds the
    // first round's result behind its cleared flag.
    ExpectNear(Of(Frame().attachments[1].translation), Rotate(r, d), "attachment 1 starts from D alone");
    ExpectNear(Of(Frame().attachments[1].rotation), Product(r, b), "attachment 1");
    ExpectNear(Of(Frame().parts[0].translation), Rotate(r, d), "part 0 starts from D alone");
    EXPECT_EQ(Of(Frame().parts[0].rotation), r);
    ExpectNear(Of(Frame().parts[1].translation), Rotate(r, plus(e)), "part 1");
    // These came in without the value; once re-rooted they hold a real one, so the flag has to be
    // set with it.
    for (const auto* flags : {&Frame().attachments[0].has_translation, &Frame().attachments[1].has_translation,
                              &Frame().parts[0].has_translation, &Frame().parts[0].has_rotation})
      EXPECT_EQ(*flags, 1);
    // With both flags clear, a second removal on the same frame would change nothing.
    EXPECT_EQ(Frame().root.has_translation, 0);
    EXPECT_EQ(Frame().root.has_rotation, 0);
  }
}

TEST_F(RootMotionTest, ARootBoneWithoutTranslationStartsFromItsRestPosition) {
  const V t = {10.0f, -4.0f, 2.5f};
  SetFrameRoot(t, std::nullopt);
  Put(Frame().bones[0], std::nullopt, std::nullopt);
  Remove(1, 0, 0);
  // Exactly (-9.5, 5.5, -4.5): with no root rotation the inverse is the identity, and no step
  // rounds.
  EXPECT_EQ(Of(Frame().bones[0].translation), (V{kRest[0] - t[0], kRest[1] - t[1], kRest[2] - t[2]}));
  EXPECT_EQ(Frame().bones[0].has_translation, 1);
  EXPECT_EQ(Of(Frame().bones[0].rotation), (Q{0, 0, 0, 1})) << "the identity inverse rotation";
  EXPECT_EQ(Frame().bones[0].has_rotation, 1);
}

TEST_F(RootMotionTest, CountsChooseTheEntriesAndNothingElseIsTouched) {
  struct Case {
    const char* name;
    int32_t bones, attachments, parts;
    uint32_t attachments_changed, parts_changed;
    bool bone0_changed;
  };
  // The bone count only decides whether bone 0 is re-rooted: 3 and 200 change that one bone, 0 and
  // -1 none. Attachments and parts change from index 0 up to their count.
  const Case cases[] = {
      {"all counts 0", 0, 0, 0, 0, 0, false},
      {"negative counts", -1, -5, -5, 0, 0, false},
      {"several entries, each once", 3, 5, 4, 5, 4, true},
      {"counts past the arrays are held to them", 200, 1000, 1000, kPoseAttachmentCount, kPosePartCount, true},
  };
  const V t = {10.0f, -4.0f, 2.5f};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Filled anew for each case, since the one before has already moved some entries.
    FillEntries();
    SetFrameRoot(t, std::nullopt);
    const PoseFrame before = Frame();
    Remove(c.bones, c.attachments, c.parts);
    // True only for a single subtraction: x goes from 1 to -9, while an entry processed twice
    // would end at -19 and an untouched one stays at 1.
    const auto moved = [&](const math::Vec3& now, const math::Vec3& was) {
      return Of(now) == V{float(was.x) - t[0], float(was.y) - t[1], float(was.z) - t[2]};
    };
    EXPECT_EQ(moved(Frame().bones[0].translation, before.bones[0].translation), c.bone0_changed);
    for (uint32_t i = 1; i < kPoseBoneCount; ++i)
      ASSERT_EQ(std::memcmp(&Frame().bones[i], &before.bones[i], sizeof(BoneSample)), 0) << "bone " << i;
    for (uint32_t i = 0; i < kPoseAttachmentCount; ++i)
      ASSERT_EQ(moved(Frame().attachments[i].translation, before.attachments[i].translation), i < c.attachments_changed)
          << "attachment " << i;
    for (uint32_t i = 0; i < kPosePartCount; ++i)
      ASSERT_EQ(moved(Frame().parts[i].translation, before.parts[i].translation), i < c.parts_changed) << "part " << i;
    // Compares everything from the event rows to the end of the frame, where a loop running past
    // the last array would write.
    EXPECT_EQ(std::memcmp(&Frame().event_records, &before.event_records,
                          sizeof(PoseFrame) - offsetof(PoseFrame, event_records)),
              0)
        << "the event rows after the arrays";
  }
}

}  // namespace
}  // namespace tarn::characters
