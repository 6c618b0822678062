// Engine group B's class callbacks, called through their guest addresses: the position with the
// manager's listener word, the zero velocity, the probe that answers 0, and the parameter wrappers
// that answer as the queries they wrap; null outputs are not written.
#include "game/sound/sound_emitter_callbacks.h"

#include <gtest/gtest.h>

#include <array>

#include "bridge/guest_invoke.h"
#include "game/math/types.h"
#include "game/sound/sound_key_values.h"
#include "game/sound/sound_source_queries.h"
#include "tests/game/sound/sound_front_end_fixture.h"

namespace tarn::sound::test {
namespace {

class SoundClassBCallbacksTest : public SoundFrontEndTest {
 protected:
  void SetUp() override {
    SoundFrontEndTest::SetUp();
    record_ = New(sizeof(SoundListenerRecord));
    *g_sound_listener_record = record_;
    out_ = New(sizeof(math::Vec3));
    word_ = New(4);
    At<math::Vec3>(out_) = math::Vec3{9, 9, 9};
    At<be<uint32_t>>(word_) = 0xDDDDDDDD;
  }
  bool OutIs(float x, float y, float z) {
    const math::Vec3& v = At<math::Vec3>(out_);
    return v.x == x && v.y == y && v.z == z;
  }
  uint32_t record_ = 0, out_ = 0, word_ = 0;
};

TEST_F(SoundClassBCallbacksTest, PositionComesWithTheListenerWordOnlyWhenBothOutputsAreGiven) {
  M().listener_word = 0x1234;
  const uint32_t main = Object(0, 0, 0);
  const uint32_t data = New(sizeof(SoundListenerElement));
  At<SoundListenerElement>(data) = SoundListenerElement{main, 0, 0};
  At<SoundListenerRecord>(record_).objects = core::ShortArray{data, 1, 1};
  const uint32_t position = TARN_GUEST_ADDRESS(SoundClassBGetPosition);
  bridge::GuestInvoke<void>(position, Object(1, 2, 3), out_, 0u);
  EXPECT_TRUE(OutIs(9, 9, 9));
  bridge::GuestInvoke<void>(position, Object(1, 2, 3), 0u, word_);
  EXPECT_EQ(uint32_t(At<be<uint32_t>>(word_)), 0xDDDDDDDDu);
  bridge::GuestInvoke<void>(position, Object(1, 2, 3), out_, word_);
  EXPECT_TRUE(OutIs(1, 2, 3));
  EXPECT_EQ(uint32_t(At<be<uint32_t>>(word_)), 0x1234u);
}

TEST_F(SoundClassBCallbacksTest, VelocityIsZeroAndTheProbeAnswersZeroAndIsRecorded) {
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundClassBGetVelocity), 7u, out_);
  EXPECT_TRUE(OutIs(0, 0, 0));
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundClassBGetVelocity), 7u, 0u);
  const uint32_t o = Object(0, 0, 0);
  Component(o);
  EXPECT_EQ(bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(SoundClassBProbeComponent), o), 0u);
  EXPECT_EQ(Recorded("SoundClassBProbeComponent"), (Calls{{"SoundClassBProbeComponent", {o, 0, 0}}}));
}

TEST_F(SoundClassBCallbacksTest, TheParameterWrappersAnswerAsTheQueries) {
  SoundTypedValueSet(0, 5, 55, kSoundTypedInt);
  SoundTypedValueSet(0, 6, 3, kSoundTypedBool);
  EXPECT_EQ(bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(SoundClassBWordQuery), 0xFFFFFFFFu, 5u, 0u), 55u);
  EXPECT_EQ(bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(SoundClassBWordQuery), 0xFFFFFFFFu, 6u, 1u), 1u);
  const uint32_t data = New(sizeof(SoundKeyValue));
  At<SoundKeyValue>(data) = SoundKeyValue{20, {}, 200};
  M().key_values = {data, 1, 1};
  EXPECT_EQ(bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(SoundClassBByteQuery), 0xFFFFFFFFu, 20u), 200u);
  EXPECT_EQ(bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(SoundClassBByteQuery), 0xFFFFFFFFu, 128u), 0u);
}

TEST_F(SoundClassBCallbacksTest, TheMotionTableGivesAPlacedObjectsPositionAndLeavesOthersAlone) {
  const uint32_t position = TARN_GUEST_ADDRESS(SoundEmitterGetPosition);
  bridge::GuestInvoke<void>(position, Object(1, 2, 3, true), 0u, out_);
  EXPECT_TRUE(OutIs(1, 2, 3));
  At<math::Vec3>(out_) = math::Vec3{9, 9, 9};
  const uint32_t unusable = Object(4, 5, 6);
  At<objects::GameObject>(unusable).flags8 = 0x08;
  const uint32_t unplaced = Object(4, 5, 6);
  At<objects::GameObject>(unplaced).type = 0;
  for (const uint32_t o : {0u, unusable, unplaced}) {
    bridge::GuestInvoke<void>(position, o, 0u, out_);
    EXPECT_TRUE(OutIs(9, 9, 9)) << o;
  }
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundEmitterGetVelocity), 1u, 2u, out_);
  EXPECT_TRUE(OutIs(0, 0, 0));
}

TEST_F(SoundClassBCallbacksTest, SamplePointsAreEightCopiesOfTheKeysPointNumberedInOrder) {
  const uint32_t main = Object(0, 0, 0);
  const uint32_t data = New(sizeof(SoundListenerElement));
  At<SoundListenerElement>(data) = SoundListenerElement{main, 0, 0};
  At<SoundListenerRecord>(record_).objects = core::ShortArray{data, 1, 1};
  const uint32_t points = New(132);
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundSourceSamplePoints), Object(1, 2, 3), points);
  EXPECT_EQ(uint32_t(At<be<uint32_t>>(points)), 8u);
  for (uint32_t i = 0; i < 8; ++i) {
    const math::Vec3& p = At<math::Vec3>(points + 4 + 16 * i);
    EXPECT_EQ((std::array<float, 3>{p.x, p.y, p.z}), (std::array<float, 3>{1, 2, 3})) << i;
    EXPECT_EQ(uint32_t(At<be<uint32_t>>(points + 16 + 16 * i)), i);
  }
}

TEST_F(SoundClassBCallbacksTest, TheHostHearsTheListenerObjectAndUnplacedObjectsAtTheOrigin) {
  const uint32_t position = TARN_GUEST_ADDRESS(SoundHostGetEmitterPosition);
  const uint32_t listener = Object(7, 8, 9);
  bridge::GuestInvoke<void>(position, listener, out_);
  EXPECT_TRUE(OutIs(7, 8, 9)) << "an empty listener list lets every object pass";
  const uint32_t data = New(sizeof(SoundListenerElement));
  At<SoundListenerElement>(data) = SoundListenerElement{listener, 0, 0};
  At<SoundListenerRecord>(record_).objects = core::ShortArray{data, 1, 1};
  bridge::GuestInvoke<void>(position, listener, out_);
  EXPECT_TRUE(OutIs(0, 0, 0));
  bridge::GuestInvoke<void>(position, Object(1, 2, 3, true), out_);
  EXPECT_TRUE(OutIs(1, 2, 3));
  const uint32_t unusable = Object(4, 5, 6);
  At<objects::GameObject>(unusable).flags8 = 0x10;
  bridge::GuestInvoke<void>(position, unusable, out_);
  EXPECT_TRUE(OutIs(0, 0, 0));
  *g_sound_listener_record = 0;
  bridge::GuestInvoke<void>(position, Object(1, 2, 3), out_);
  EXPECT_TRUE(OutIs(0, 0, 0)) << "no listener record";
}

TEST_F(SoundClassBCallbacksTest, TheHostsSimpleAnswers) {
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundHostGetEmitterVelocity), 1u, out_);
  EXPECT_TRUE(OutIs(0, 0, 0));
  const uint32_t params = New(12);
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundHostGetUnitParams), 0u, params, 0u, params + 8);
  EXPECT_EQ(float(At<be<float>>(params)), 1.0f);
  EXPECT_EQ(float(At<be<float>>(params + 4)), 0.0f) << "no output, nothing written";
  EXPECT_EQ(float(At<be<float>>(params + 8)), 1.0f);
  SoundTypedValueSet(0, 6, 3, kSoundTypedBool);
  EXPECT_EQ(bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(SoundHostWordQuery), 0xFFFFFFFFu, 6u, 0x100u), 1u)
      << "any non-zero flag asks the byte kind";
}

}  // namespace
}  // namespace tarn::sound::test
