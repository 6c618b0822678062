// The engine's position queries of the front end, called through their guest addresses on real
// game objects and listener records: an emitter key's point carried next to the main listener
// object, and a source's point relative to its nearest candidate; keys 0 and -1, unusable objects,
// a missing main listener object or matrix give the zero vector, a null output is not written.
#include "game/sound/sound_source_queries.h"

#include <gtest/gtest.h>

#include <array>

#include "bridge/guest_invoke.h"
#include "game/math/types.h"
#include "tests/game/sound/sound_front_end_fixture.h"

namespace tarn::sound::test {
namespace {

using V = std::array<float, 3>;

class SoundSourceQueriesTest : public SoundFrontEndTest {
 protected:
  void SetUp() override {
    SoundFrontEndTest::SetUp();
    record_ = New(sizeof(SoundListenerRecord));
    *g_sound_listener_record = record_;
    out_ = New(sizeof(math::Vec3));
  }
  // A listener object with a full matrix of the given rows at (x, y, z).
  uint32_t Turned(V at, V r0 = {1, 0, 0}, V r1 = {0, 1, 0}, V r2 = {0, 0, 1}) {
    const uint32_t o = Object(at[0], at[1], at[2], true);
    const uint32_t t = At<objects::GameObject>(o).transform;
    const V rows[3] = {r0, r1, r2};
    for (uint32_t k = 0; k < 3; ++k) At<math::Vec3>(t + 16 * k) = math::Vec3{rows[k][0], rows[k][1], rows[k][2]};
    return o;
  }
  void Elements(core::ShortArray& list, std::vector<std::pair<uint32_t, uint32_t>> objects_and_flags) {
    const uint32_t data = New(uint32_t(sizeof(SoundListenerElement) * objects_and_flags.size()));
    for (uint32_t i = 0; i < objects_and_flags.size(); ++i) {
      At<SoundListenerElement>(data + 12 * i) = SoundListenerElement{objects_and_flags[i].first, i, objects_and_flags[i].second};
    }
    list = core::ShortArray{data, uint16_t(objects_and_flags.size()), uint16_t(objects_and_flags.size())};
  }
  SoundListenerRecord& L() { return At<SoundListenerRecord>(record_); }
  V Query(uint32_t routine, uint32_t key) {
    At<math::Vec3>(out_) = math::Vec3{9, 9, 9};
    bridge::GuestInvoke<void>(routine, key, out_);
    const math::Vec3& v = At<math::Vec3>(out_);
    return {v.x, v.y, v.z};
  }
  V Position(uint32_t key) { return Query(TARN_GUEST_ADDRESS(SoundEmitterPositionQuery), key); }
  V Relative(uint32_t key) { return Query(TARN_GUEST_ADDRESS(SoundSourceRelativePosition), key); }
  V RelativeLocked(uint32_t key) { return Query(TARN_GUEST_ADDRESS(SoundSourceRelativePositionLocked), key); }

  uint32_t record_ = 0, out_ = 0;
};

const V kZero = {0, 0, 0};

TEST_F(SoundSourceQueriesTest, AnEmitterKeyIsCarriedFromItsNearestListenerObjectToTheMainOne) {
  const uint32_t main = Turned({100, 0, 0}), side = Turned({0, 0, 0});
  const uint32_t near_main = Object(101, 2, 3), near_side = Object(1, 2, 3);
  Elements(L().objects, {{main, 0}});
  EXPECT_EQ(Position(near_side), (V{1, 2, 3})) << "one listener object: the point itself";
  Elements(L().objects, {{main, 0}, {side, 0}});
  EXPECT_EQ(Position(near_main), (V{101, 2, 3})) << "the main object nearest";
  EXPECT_EQ(Position(near_side), (V{101, 2, 3})) << "same rows: the offset from the side object, next to the main";
  const uint32_t halfway = Object(50, 0, 0);
  EXPECT_EQ(Position(halfway), (V{50, 0, 0})) << "a tie goes to the main object";
  // A turned side object: its rows take the offset into its axes, the main object's back out.
  const uint32_t turned = Turned({0, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1});
  Elements(L().objects, {{main, 0}, {turned, 0}});
  EXPECT_EQ(Position(near_side), (V{100 - 2, 1, 3})) << "w = d.x RS[0] + d.y RS[1] + d.z RS[2]";
  const uint32_t flat = Object(0, 0, 0);
  Elements(L().objects, {{main, 0}, {flat, 0}});
  EXPECT_EQ(Position(near_side), kZero) << "the nearest has no full matrix";
}

TEST_F(SoundSourceQueriesTest, AnEmitterKeyWithoutAPointOrAMainListenerObjectGivesTheZeroVector) {
  const uint32_t main = Turned({100, 0, 0});
  Elements(L().objects, {{main, 0}});
  const uint32_t hidden = Object(1, 2, 3);
  At<objects::GameObject>(hidden).flags8 = 0x08;
  const uint32_t no_transform = Object(1, 2, 3);
  At<objects::GameObject>(no_transform).transform = 0;
  for (const uint32_t key : {0u, 0xFFFFFFFFu, hidden, no_transform}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(Position(key), kZero);
  }
  const uint32_t plain = Object(1, 2, 3);
  Elements(L().objects, {{0, 0}, {main, 0}});
  EXPECT_EQ(Position(plain), kZero) << "no main listener object";
  L().objects.count = 0;
  EXPECT_EQ(Position(plain), kZero) << "no listener objects";
  At<math::Vec3>(out_) = math::Vec3{9, 9, 9};
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundEmitterPositionQuery), plain, 0u);
  EXPECT_EQ(float(At<math::Vec3>(out_).x), 9.0f);
}

TEST_F(SoundSourceQueriesTest, ASourceIsSeenFromItsNearestCandidateInThatCandidatesAxes) {
  const uint32_t turned = Turned({10, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1});
  const uint32_t far = Turned({1000, 0, 0});
  Elements(L().candidates, {{far, 0}, {turned, 0}});
  const uint32_t source = Object(11, 2, 3);  // d = (1, 2, 3)
  EXPECT_EQ(Relative(source), (V{-2, 1, 3})) << "d.x R0 + d.y R1 + d.z R2";
  EXPECT_EQ(RelativeLocked(source), (V{-2, 1, 3}));
  EXPECT_EQ(Relative(Object(10, 0, 0)), kZero) << "at the candidate: zero whatever its rotation";

  Elements(L().candidates, {{far, 0}, {turned, kSoundListenerExcluded}});
  EXPECT_EQ(Relative(source), (V{-2, 1, 3})) << "the plain form may choose an excluded candidate";
  EXPECT_EQ(RelativeLocked(source), (V{11 - 1000, 2, 3})) << "the locked form never does";

  const uint32_t twin = Turned({12, 0, 0});
  Elements(L().candidates, {{twin, 0}, {Turned({10, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}), 0}});
  EXPECT_EQ(Relative(source), (V{-1, 2, 3})) << "a tie keeps the lower index";
}

TEST_F(SoundSourceQueriesTest, ASourceWithoutAPointOrAFullMatrixCandidateGivesTheZeroVector) {
  const uint32_t source = Object(1, 2, 3);
  EXPECT_EQ(Relative(source), kZero) << "no candidates";
  Elements(L().candidates, {{Object(0, 0, 0), 0}});
  EXPECT_EQ(Relative(source), kZero) << "a candidate without a full matrix";
  Elements(L().candidates, {{0, 0}, {Turned({0, 0, 0}), 0}});
  EXPECT_EQ(Relative(source), (V{1, 2, 3})) << "a null element is skipped by both forms";
  EXPECT_EQ(RelativeLocked(source), (V{1, 2, 3}));
  Elements(L().candidates, {{Turned({0, 0, 0}), kSoundListenerExcluded}});
  EXPECT_EQ(RelativeLocked(source), kZero) << "every candidate excluded";
  At<objects::GameObject>(source).flags8 = 0x10;
  EXPECT_EQ(Relative(source), kZero) << "an unusable object";
  EXPECT_EQ(Relative(0xFFFFFFFF), kZero);
  *g_sound_listener_record = 0;
  EXPECT_EQ(Relative(Object(1, 2, 3)), kZero) << "no listener record";
}

}  // namespace
}  // namespace tarn::sound::test
