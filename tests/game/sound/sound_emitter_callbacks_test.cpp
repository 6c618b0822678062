// Engine group B's class callbacks, called through their guest addresses: the position with the
// manager's listener word, the zero velocity, the probe that answers 0, and the parameter wrappers
// that answer as the queries they wrap; null outputs are not written.
#include "game/sound/sound_emitter_callbacks.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>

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
    // An empty listener record for each test. Several callbacks look at its object list, so tests
    // that need a listener put one in themselves.
    record_ = New(sizeof(SoundListenerRecord));
    *g_sound_listener_record = record_;
    out_ = New(sizeof(math::Vec3));
    word_ = New(4);
    // No object in these tests stands at 9, 9, 9, so finding this value later means the callback
    // wrote nothing.
    At<math::Vec3>(out_) = math::Vec3{9, 9, 9};
    At<be<uint32_t>>(word_) = 0xDDDDDDDD;
  }
  // Exact comparison is enough because the coordinates used with it are copied or set, not
  // calculated.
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
  // Each call with one output missing must leave the other output untouched too. Only the last
  // call, with both given, writes anything.
  bridge::GuestInvoke<void>(position, Object(1, 2, 3), out_, 0u);
  EXPECT_TRUE(OutIs(9, 9, 9));
  bridge::GuestInvoke<void>(position, Object(1, 2, 3), 0u, word_);
  EXPECT_EQ(uint32_t(At<be<uint32_t>>(word_)), 0xDDDDDDDDu);
  bridge::GuestInvoke<void>(position, Object(1, 2, 3), out_, word_);
  EXPECT_TRUE(OutIs(1, 2, 3));
  EXPECT_EQ(uint32_t(At<be<uint32_t>>(word_)), 0x1234u);
}

TEST_F(SoundClassBCallbacksTest, VelocityIsZeroAndTheProbeAnswersZero) {
  // The 7 is no object's address, and the zero vector comes back all the same.
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundClassBGetVelocity), 7u, out_);
  EXPECT_TRUE(OutIs(0, 0, 0));
  // Passes if it merely returns: the null output must not be written.
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundClassBGetVelocity), 7u, 0u);
  const uint32_t o = Object(0, 0, 0);
  // The object does have a component, so the 0 is the probe's fixed answer and not a failed
  // search.
  Component(o);
  EXPECT_EQ(bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(SoundClassBProbeComponent), o), 0u);
}

TEST_F(SoundClassBCallbacksTest, TheParameterWrappersAnswerAsTheQueries) {
  SoundTypedValueSet(0, 5, 55, kSoundTypedInt);
  SoundTypedValueSet(0, 6, 3, kSoundTypedBool);
  // The values were stored under 0 and are asked for with 0xFFFFFFFF, which finds them.
  EXPECT_EQ(bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(SoundClassBWordQuery), 0xFFFFFFFFu, 5u, 0u), 55u);
  // Asked as a byte kind, the stored 3 comes back as 1: any non-zero value counts as true.
  EXPECT_EQ(bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(SoundClassBWordQuery), 0xFFFFFFFFu, 6u, 1u), 1u);
  const uint32_t data = New(sizeof(SoundKeyValue));
  At<SoundKeyValue>(data) = SoundKeyValue{20, {}, 200};
  M().key_values = {data, 1, 1};
  EXPECT_EQ(bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(SoundClassBByteQuery), 0xFFFFFFFFu, 20u), 200u);
  // Only key 20 has an entry, so 128 takes the path for a missing key and answers 0.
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
  // No object, an object with flag 0x08 and an object of type 0. In all three cases the output
  // keeps its old value and is not cleared.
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
  // A count word followed by eight entries of 16 bytes: 4 + 8 x 16 = 132.
  const uint32_t points = New(132);
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundSourceSamplePoints), Object(1, 2, 3), points);
  EXPECT_EQ(uint32_t(At<be<uint32_t>>(points)), 8u);
  for (uint32_t i = 0; i < 8; ++i) {
    // An entry is a point of 12 bytes and then its number. For entry 7 the point is at 116 and the
    // number at 128, which ends exactly at the block's end.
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
  // The same object as before, now in the listener list: its own position is no longer given and
  // the origin takes its place.
  bridge::GuestInvoke<void>(position, listener, out_);
  EXPECT_TRUE(OutIs(0, 0, 0));
  bridge::GuestInvoke<void>(position, Object(1, 2, 3, true), out_);
  EXPECT_TRUE(OutIs(1, 2, 3));
  const uint32_t unusable = Object(4, 5, 6);
  At<objects::GameObject>(unusable).flags8 = 0x10;
  // Unlike the motion table's callback, which leaves the output alone, this one writes the origin
  // for an object it cannot use.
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
  // The second of the three outputs is null. Its word in the block stays 0 while the words on both
  // sides become 1.
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundHostGetUnitParams), 0u, params, 0u, params + 8);
  EXPECT_EQ(float(At<be<float>>(params)), 1.0f);
  EXPECT_EQ(float(At<be<float>>(params + 4)), 0.0f) << "no output, nothing written";
  EXPECT_EQ(float(At<be<float>>(params + 8)), 1.0f);
  SoundTypedValueSet(0, 6, 3, kSoundTypedBool);
  // The flag 0x100 has a zero low byte, so a wrapper that looked at just one byte of it would take
  // it for unset.
  EXPECT_EQ(bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(SoundHostWordQuery), 0xFFFFFFFFu, 6u, 0x100u), 1u)
      << "any non-zero flag asks the byte kind";
}

TEST_F(SoundClassBCallbacksTest, TheVectorPassedByValueReachesTheOutput) {
  // Widened to 64 bits before the shift; moving a 32-bit value by 32 would be undefined.
  const auto bits = [](float f) { return uint64_t(std::bit_cast<uint32_t>(f)); };
  // Two floats share one register, the first in the high half: x is 1.5 and y is -2.0. The third
  // float follows alone in the high half of the next one.
  const uint64_t xy = bits(1.5f) << 32 | bits(-2.0f);
  const uint64_t z = bits(4.25f) << 32 | 0x12345678u;  // the low half is not part of it
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundClassBPassPosition), 7u, xy, z, 9u, out_);
  EXPECT_TRUE(OutIs(1.5f, -2.0f, 4.25f));
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundClassBPassPosition), 7u, xy, z, 9u, 0u);
}

TEST_F(SoundClassBCallbacksTest, TheHostsObjectAxesAreRowsOneAndZeroOfTheRepairedMatrixElseTheDefaults) {
  const uint32_t axes = TARN_GUEST_ADDRESS(SoundHostGetObjectAxes);
  const uint32_t second = New(sizeof(math::Vec3));
  const auto is = [&](uint32_t v, float x, float y, float z) {
    const math::Vec3& a = At<math::Vec3>(v);
    return a.x == x && a.y == y && a.z == z;
  };
  // Rows 0 and 1 scaled: the copy is repaired, the object's own matrix is not.
  const uint32_t o = Object(5, 6, 7, true);
  // A reference to the object's own matrix, so the checks after the call can show that the
  // callback worked on a copy.
  math::Matrix44& m = At<math::Matrix44>(At<objects::GameObject>(o).transform);
  m.m[0][0] = 2;
  m.m[1][2] = 3;
  bridge::GuestInvoke<void>(axes, o, out_, second);
  const auto near = [&](uint32_t v, float x, float y, float z) {
    const math::Vec3& a = At<math::Vec3>(v);
    return std::abs(a.x - x) < 1e-5f && std::abs(a.y - y) < 1e-5f && std::abs(a.z - z) < 1e-5f;
  };
  // The first output takes row 1 and the second takes row 0, both back at unit length from 3 and
  // 2. The tolerance allows for the arithmetic of the repair.
  EXPECT_TRUE(near(out_, 0, 0, 1));
  EXPECT_TRUE(near(second, 1, 0, 0));
  EXPECT_EQ(float(m.m[0][0]), 2.0f);
  EXPECT_EQ(float(m.m[1][2]), 3.0f);

  const uint32_t unusable = Object(0, 0, 0, true);
  At<objects::GameObject>(unusable).flags8 = 0x10;
  // No object, an object with flag 0x10 and an object made without a matrix all give the same
  // default pair of axes.
  for (const uint32_t none : {0u, unusable, Object(1, 2, 3)}) {
    bridge::GuestInvoke<void>(axes, none, out_, second);
    EXPECT_TRUE(OutIs(1, 0, 0)) << none;
    EXPECT_TRUE(is(second, 0, 1, 0)) << none;
  }
  At<math::Vec3>(out_) = math::Vec3{9, 9, 9};
  bridge::GuestInvoke<void>(axes, o, out_, 0u);
  bridge::GuestInvoke<void>(axes, o, 0u, second);
  // With either output null the other is not written: the first keeps its 9s, and the second keeps
  // the default axis from the loop above.
  EXPECT_TRUE(OutIs(9, 9, 9));
  EXPECT_TRUE(is(second, 0, 1, 0));
}

TEST_F(SoundClassBCallbacksTest, MarkersSetTheComponentsFlagsByTheStartOfTheirNames) {
  const auto text = [&](const char* t) {
    const uint32_t a = New(uint32_t(std::strlen(t)) + 1);
    std::memcpy(&At<char>(a), t, std::strlen(t) + 1);
    return a;
  };
  struct Case {
    const char* name;
    bool unusable;
    uint32_t value_kind;  // 0 the object, 1 the skip value, 2 no object
    uint8_t a, b;
  };
  // A name matches when it starts with the whole marker word in either case, so ObjectMar and
  // ObjectHi are one letter short. Flag 0x08 on the object stops the mark but not the hit, and
  // neither the skip value nor a null object sets anything.
  const Case cases[] = {
      {"objectmark", false, 0, 1, 0},     {"OBJECTMARKER_7", false, 0, 1, 0}, {"ObjectMar", false, 0, 0, 0},
      {"ObjectMark", true, 0, 0, 0},      {"ObjectMark", false, 1, 0, 0},     {"objecthit", false, 0, 0, 1},
      {"ObjectHitLeft", true, 0, 0, 1},   {"ObjectHi", false, 0, 0, 0},       {"Other", false, 0, 0, 0},
      {"ObjectHit", false, 2, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t o = Object(0, 0, 0);
    const uint32_t component = Component(o);
    if (c.unusable) At<objects::GameObject>(o).flags8 = 0x08;
    const uint32_t markers = New(2 * sizeof(SoundMarker));
    const uint32_t value = c.value_kind == 0 ? o : c.value_kind == 1 ? kSoundMarkerSkipped : 0;
    // A marker that matches nothing comes first, so the one under test is reached only if the walk
    // goes on past it.
    At<SoundMarker>(markers) = SoundMarker{text("Other"), o};
    At<SoundMarker>(markers + 8) = SoundMarker{text(c.name), value};
    bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundMarkersApply), 2u, markers);
    EXPECT_EQ(At<objects::SoundEmitter>(component).byte48, c.a);
    EXPECT_EQ(At<objects::SoundEmitter>(component).byte49, c.b);
  }
  // A count past the limit, or a list that cannot be read, is refused whole.
  const uint32_t o = Object(0, 0, 0);
  const uint32_t component = Component(o);
  const uint32_t markers = New(sizeof(SoundMarker));
  At<SoundMarker>(markers) = SoundMarker{text("ObjectMark"), o};
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundMarkersApply), kSoundMarkerLimit + 1, markers);
  // At 8 bytes per marker this count makes a byte size of exactly 2 to the 33rd, which is 0 in 32
  // bits, so a size check done in 32 bits would let it through.
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundMarkersApply), 0x40000000u, markers);
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundMarkersApply), 1u, 0u);
  EXPECT_EQ(At<objects::SoundEmitter>(component).byte48, 0);
  // The same list with its true count is accepted, so the refusals above came from the arguments
  // and not from the marker.
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundMarkersApply), 1u, markers);
  EXPECT_EQ(At<objects::SoundEmitter>(component).byte48, 1);
}

}  // namespace
}  // namespace tarn::sound::test
