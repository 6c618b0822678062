// The root track sampled into a root transform (which channels give the translation, and where
// the rotation comes from when there is no rotation channel), and the root's movement between two
// transforms composed into an accumulator.
#include "game/characters/playback/clip_root_sample.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "tests/game/characters/clip_state_fixture.h"

namespace tarn::characters {
namespace {

using Vec = std::array<float, 3>;
using Rot = std::array<float, 4>;

// Tracks, cursors and the output are 32-bit addresses in the fixture's memory, and At<T> turns an
// address into a typed reference. A case builds its tracks, refills the output, samples once and
// then reads the output back.
class NodeTracksSampleTest : public test::ClipStateTest {
 protected:
  uint32_t Const(CurveTrackKind kind, std::vector<float> values) {
    std::vector<uint32_t> words;
    for (const float v : values) words.push_back(Bits(v));
    return Track(kind, words);
  }
  // The channel count sets both the size of the block and the stored capacity. The capacity is one
  // byte, so a count above 255 would wrap.
  uint32_t CursorFor(uint32_t channels) {
    const uint32_t cursor = Zeroed(AnimTrackCursorSize(channels));
    At<AnimTrackCursor>(cursor).capacity = uint8_t(channels);
    return cursor;
  }
  // One transform is allocated on first use and shared by later calls. Each call refills it with
  // 9, so a component the sampler leaves unwritten shows up as 9 and not as a plausible zero.
  // Calling this again after sampling wipes the result.
  uint32_t Out() {
    if (out_ == 0) out_ = Zeroed(sizeof(RootTransform));
    At<RootTransform>(out_) = {{9.0f, 9.0f, 9.0f}, 0, {9.0f, 9.0f, 9.0f, 9.0f}};
    return out_;
  }
  Vec Translation(uint32_t out) {
    const math::Vec3& t = At<RootTransform>(out).translation;
    return {t.x, t.y, t.z};
  }
  Rot Rotation(uint32_t out) {
    const math::Quat& q = At<RootTransform>(out).rotation;
    return {q.x, q.y, q.z, q.w};
  }
  uint32_t out_ = 0;
};

TEST_F(NodeTracksSampleTest, ChannelsFillTheTranslationAndChooseWhereTheRotationComesFrom) {
  // The sine and cosine of 45 degrees, so {0, h, 0, h} is a quarter turn about y.
  const float h = std::sqrt(0.5f);
  const uint32_t x = Const(CurveTrackKind::kConstScalar, {2.0f});
  const uint32_t z = Const(CurveTrackKind::kConstScalar, {-3.0f});
  const uint32_t xyz = Const(CurveTrackKind::kConstVector3, {1.0f, 2.0f, 3.0f});
  const uint32_t zero = Const(CurveTrackKind::kConstScalar, {0.0f});
  const uint32_t turn = Const(CurveTrackKind::kConstQuat, {0.0f, h, 0.0f, h});
  // Without rotation or angle channels the result is the identity with w = 1. Zero angles give w =
  // -1, the same orientation with the other sign, which shows that the angles were converted. A
  // rotation channel wins even when it is listed after an angle. The unknown id carries the curve
  // of value 2, which would disturb {1, 2, 3} if it were applied.
  struct Case {
    const char* name;
    std::vector<Channel> channels;
    Vec translation;
    Rot rotation;
  } cases[] = {
      {"no channels", {}, {0, 0, 0}, {0, 0, 0, 1}},
      {"position components", {{uint32_t(TransformChannelId::kTranslationX), x}, {uint32_t(TransformChannelId::kTranslationZ), z}},
       {2, 0, -3}, {0, 0, 0, 1}},
      {"position vector, unknown id",
       {{uint32_t(TransformChannelId::kTranslation), xyz}, {0x1234, x}},
       {1, 2, 3},
       {0, 0, 0, 1}},
      {"zero angles", {{uint32_t(TransformChannelId::kAngleY), zero}}, {0, 0, 0}, {0, 0, 0, -1}},
      {"rotation over angles", {{uint32_t(TransformChannelId::kAngleX), zero}, {uint32_t(TransformChannelId::kRotation), turn}},
       {0, 0, 0}, {0, h, 0, h}},
      {"no curve", {{uint32_t(TransformChannelId::kTranslationX), 0}}, {0, 0, 0}, {0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t track = Zeroed(AnimTrackSize(uint32_t(c.channels.size())));
    AnimTrack& t = At<AnimTrack>(track);
    t.kind = AnimTrackKind::kRoot;
    t.channel_count = uint8_t(c.channels.size());
    for (size_t j = 0; j < c.channels.size(); ++j) t.channels[j] = {c.channels[j].id, 0, c.channels[j].curve};
    const uint32_t out = Out();
    AnimNodeTracksSample(track, CursorFor(uint32_t(c.channels.size())), 1.0f, out);
    // Exact comparison is needed for the rotation, since the sign of w tells the default from
    // converted angles.
    EXPECT_EQ(Translation(out), c.translation);
    EXPECT_EQ(Rotation(out), c.rotation);
  }
}

TEST_F(NodeTracksSampleTest, ACursorWithFewerChannelSlotsSamplesOnlyThose) {
  const uint32_t x = Const(CurveTrackKind::kConstScalar, {2.0f});
  const uint32_t y = Const(CurveTrackKind::kConstScalar, {5.0f});
  const uint32_t track =
      NodeTrack(AnimTrackKind::kRoot, {{uint32_t(TransformChannelId::kTranslationX), x}, {uint32_t(TransformChannelId::kTranslationY), y}});
  const uint32_t out = Out();
  // The track has two channels but the cursor has one slot, so y ends at the default 0, neither
  // its curve's 5 nor the fill value 9.
  AnimNodeTracksSample(track, CursorFor(1), 0.0f, out);
  EXPECT_EQ(Translation(out), (Vec{2, 0, 0}));
}

TEST_F(NodeTracksSampleTest, TheDeltaAddsTheMovementFromStartToNowAndRenormalises) {
  const float h = std::sqrt(0.5f);
  const uint32_t roots = Zeroed(3 * sizeof(RootTransform));
  // The three transforms share one block, and the steps of 32 bytes must match the size of
  // RootTransform.
  const uint32_t accumulator = roots, start = roots + 32, now = roots + 64;
  // The relative turn goes from a quarter to a half turn about z, so its difference is a quarter
  // turn. Multiplied onto the right of the accumulator it gives y = -0.5, while the other order
  // would give +0.5. The zero quaternion must stay zero and not become NaN through a division by
  // its length.
  struct Case {
    const char* name;
    math::Quat acc, from, to;
    Rot expected;
  } cases[] = {
      {"no turn", {0, 0, 0, 2}, {0, h, 0, h}, {0, h, 0, h}, {0, 0, 0, 1}},  // only renormalised
      {"quarter turn", {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, h, h}, {0, 0, h, h}},
      {"relative turn", {h, 0, 0, h}, {0, 0, h, h}, {0, 0, 1, 0}, {0.5f, -0.5f, 0.5f, 0.5f}},
      {"zero", {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The call updates the accumulator in place, so it is set again for each case.
    At<RootTransform>(accumulator) = {{1, 2, 3}, 0, c.acc};
    At<RootTransform>(start) = {{1, 1, 1}, 0, c.from};
    At<RootTransform>(now) = {{2, 4, -1}, 0, c.to};
    AnimPoseAddDifference(accumulator, start, now);
    // For x, y and z this is 1 + (2 - 1), 2 + (4 - 1) and 3 + (-1 - 1). The sum is the same in
    // every case, so the accumulated rotation does not turn the movement.
    EXPECT_EQ(Translation(accumulator), (Vec{2, 5, 1}));
    const Rot r = Rotation(accumulator);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(r[k], c.expected[k], 1e-6f) << k;
  }
}

}  // namespace
}  // namespace tarn::characters
