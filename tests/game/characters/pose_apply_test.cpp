// The pose application of one character: the root transform into the character record and its
// inverse under the skeleton (a root bone at rest shows the inverse in its palette entry), the
// animated bit, the skeleton flag, the linked object's notice and a record bound to no character.
#include "game/characters/pose_apply.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/objects/game_object.h"
#include "tests/game/characters/pose_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::characters {
namespace {

using test::kIdentityMat;
using test::Mat;
using V = std::array<float, 3>;
using Q = std::array<float, 4>;

// Checks what applying a pose writes: the root transform in the character record, the palette
// entry of a one-bone skeleton, the record's skeleton bit and the notice to a linked object. The
// small math helpers compute the expected rotations independently of the code under test. Tests
// set the inputs through the fixture, call Apply once per case and read the records back. Where a
// step must not run, the palette is filled beforehand with a sentinel rotation that has to
// survive.
V Of(const math::Vec3& v) { return {v.x, v.y, v.z}; }
// Builds the quaternion x, y, z, w for a turn about the axis, with half the angle in the sine and
// cosine. The axis must have length 1, as {0.6, 0, 0.8} does, or the result is no pure rotation.
Q Turn(V axis, float angle) {
  const float s = std::sin(angle / 2);
  return {axis[0] * s, axis[1] * s, axis[2] * s, std::cos(angle / 2)};
}
Mat Transpose(const Mat& m) {
  Mat t;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) t[r][c] = m[c][r];
  return t;
}
// The rotation of q (row-vector convention), in double precision, then rounded.
Mat Rotation(const Q& f) {
  const double x = f[0], y = f[1], z = f[2], w = f[3];
  // Each row is the image of one axis. For a quarter turn about z, z and w are both about 0.7071,
  // so row 0 becomes (0, 1, 0): x turns into y. The formula holds only for a unit quaternion.
  const double m[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)},
                          {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)},
                          {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)}};
  Mat out = kIdentityMat;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out[r][c] = float(m[r][c]);
  return out;
}

class PoseApplyTest : public test::PoseTest {
 protected:
  void SetUp() override {
    PoseTest::SetUp();
    BuildSkeleton({test::BoneDesc{}});  // one root bone at rest: its palette entry is Bᵀ
    SetBone(0, V{0, 0, 0}, Q{0, 0, 0, 1});
  }
  void Apply() { bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(CharacterPoseApply), record_); }
  // The palette keeps its matrices transposed, so the entry is turned back before it is compared
  // with the expected base. The tolerance allows for single-precision rounding.
  void ExpectInverse(const Mat& b, const char* what) {
    const Mat got = Transpose(Palette(0));
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[r][c], b[r][c], 2e-6f) << what << " [" << r << "][" << c << "]";
  }
  // A linked record behind type bit 0x80, idle or busy.
  uint32_t Linked(uint8_t busy) {
    // Each call makes a fresh zeroed record and hangs it on the object, so skeleton_posed starts
    // at 0 whatever an earlier case did.
    const uint32_t linked = Zeroed(sizeof(objects::LinkedRecordHead));
    At<objects::LinkedRecordHead>(linked).busy = busy;
    Object().physics = linked;
    Object().type = Object().type | objects::ObjectTypeBits::kPhysicsRep;
    return linked;
  }
};

TEST_F(PoseApplyTest, TheRootTransformBecomesTheRecordsRowsAndItsInverseTheSkeletonsBase) {
  const V t = {3.0f, -2.0f, 5.0f};
  const Q q = Turn({0.6f, 0.0f, 0.8f}, 1.1f);
  Mat moved = kIdentityMat;
  // The translation sits in the last row, and the inverse of a pure translation is the same shift
  // negated.
  moved[3] = {-t[0], -t[1], -t[2], 1};
  struct Case {
    const char* name;
    std::optional<V> translation;
    std::optional<Q> rotation;
    V position, row1, row2;
    std::optional<Mat> inverse;  // none: checked through the root follower below
  };
  const Mat r = Rotation(q);
  const Case cases[] = {
      {"no root motion", std::nullopt, std::nullopt, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}, kIdentityMat},
      {"an identity root", V{0, 0, 0}, Q{0, 0, 0, 1}, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}, kIdentityMat},
      {"translation only", t, std::nullopt, t, {0, 1, 0}, {0, 0, 1}, moved},
      {"rotation and translation", t, q, t, {r[1][0], r[1][1], r[1][2]}, {r[2][0], r[2][1], r[2][2]}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetRoot(c.translation, c.rotation);
    // The nines match no expected value, so a position or row that Apply leaves unwritten shows up
    // in that case.
    Character().position = {9, 9, 9};
    Character().row1 = {9, 9, 9};
    Character().row2 = {9, 9, 9};
    // With the bone placed exactly like the root, the inverse base and the bone cancel out to the
    // identity, so no expected inverse has to be worked out. The bone is not put back to rest, so
    // this case has to stay last in the table.
    if (!c.inverse) SetBone(0, t, q);  // follows the root motion exactly: ends at the identity
    Apply();
    EXPECT_EQ(Of(Character().position), c.position);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(Of(Character().row1)[k], c.row1[k], 1e-6f);
      EXPECT_NEAR(Of(Character().row2)[k], c.row2[k], 1e-6f);
    }
    ExpectInverse(c.inverse.value_or(kIdentityMat), c.name);
  }
}

TEST_F(PoseApplyTest, WithoutTheAnimatedBitOnlyThePendingEntriesAreCleared) {
  CharacterFlags() = 0;
  // Room for four units is reserved before the count is set to 3, so the pending entries lie
  // within the allocated list.
  render::PoseUnitsReserve(Render().pose, 4);
  Pose().unit_count = 3;
  SetRoot(V{1, 2, 3}, std::nullopt);
  const Mat sentinel = Rotation(Turn({1, 0, 0}, 0.5f));
  SetPalette(0, sentinel);
  Character().skeleton_flags = 0;
  // The linked object is idle, so its busy state cannot be what keeps skeleton_posed at 0.
  const uint32_t linked = Linked(0);
  Apply();
  EXPECT_EQ(Pose().unit_count, 0);
  EXPECT_EQ(Palette(0), sentinel) << "no skeleton step";
  EXPECT_EQ(Character().skeleton_flags, 0);
  EXPECT_EQ(At<objects::LinkedRecordHead>(linked).skeleton_posed, 0);
  EXPECT_EQ(Of(Character().position), (V{1, 2, 3})) << "the root transform is still taken";
}

TEST_F(PoseApplyTest, TheSkeletonFlagGatesThePaletteAndItsRecordBit) {
  struct Case {
    const char* name;
    uint8_t skeleton_flag;
    uint8_t flags_before;
    bool palette_built;
    uint8_t flags_after;
  };
  // A built palette adds bit 0x20 and keeps the rest, so 0x01 becomes 0x21. Without a skeleton the
  // bit is left as it was and not cleared, as the third case shows.
  const Case cases[] = {
      {"skeleton", 1, 0x01, true, 0x21},
      {"no skeleton, bit clear", 0, 0x01, false, 0x01},
      {"no skeleton, bit set", 0, 0x21, false, 0x21},
  };
  const Mat sentinel = Rotation(Turn({1, 0, 0}, 0.5f));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Record().skeleton_flag = c.skeleton_flag;
    Character().skeleton_flags = c.flags_before;
    SetPalette(0, sentinel);
    Apply();
    EXPECT_EQ(Palette(0) != sentinel, c.palette_built);
    EXPECT_EQ(Character().skeleton_flags, c.flags_after);
  }
}

TEST_F(PoseApplyTest, AnIdleLinkedObjectHearsThatTheSkeletonWasPosed) {
  struct Case {
    const char* name;
    uint8_t busy;
    uint8_t skeleton_flag;
    bool render_object;
    uint8_t posed;
  };
  // Only the first case meets the three conditions together: idle, skeleton flag set and a render
  // object bound. The others break one condition each, so a failure points to the check concerned.
  const Case cases[] = {
      {"idle", 0, 1, true, 1},
      {"busy", 1, 1, true, 0},
      {"no skeleton", 0, 0, true, 0},
      {"no render object", 0, 1, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t linked = Linked(c.busy);
    Record().skeleton_flag = c.skeleton_flag;
    Binding().render_object = c.render_object ? render_ : 0;
    Apply();
    EXPECT_EQ(At<objects::LinkedRecordHead>(linked).skeleton_posed, c.posed);
  }
}

TEST_F(PoseApplyTest, ARecordBoundToNoCharacterIsRefused) {
  Record().character_record = 0;
  const Mat sentinel = Rotation(Turn({1, 0, 0}, 0.5f));
  SetPalette(0, sentinel);
  // The capture has to exist before Apply runs, or the refusal would be logged unseen.
  orvix::test::LogCapture log;
  Apply();
  EXPECT_EQ(log.Count("bound to no character"), 1u);
  // The refusal comes before any skeleton work, so the sentinel is still in the palette.
  EXPECT_EQ(Palette(0), sentinel);
}

}  // namespace
}  // namespace tarn::characters
