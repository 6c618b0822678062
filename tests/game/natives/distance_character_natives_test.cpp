// The distance and character predicates over the message being delivered: the radius inclusive
// and its negation, NaN and missing arguments, objects without a position or an animation record,
// and the character test through the standard tree for a busy and an idle record.
#include "game/natives/distance_character_natives.h"

#include <gtest/gtest.h>

#include <limits>

#include "bridge/guest_function.h"
#include "game/characters/playback/anim_record.h"
#include "game/natives/anim_playback_natives.h"
#include "game/natives/thread_arguments.h"
#include "game/script/message_board.h"
#include "tests/game/natives/anim_native_fixture.h"
#include "tests/game/natives/thread_native_fixture.h"

namespace tarn::natives {
namespace {

using Bits = objects::ObjectTypeBits;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Places the owner at (1, 2, 3) and delivers messages to it. The two natives take no arguments of
// their own: point, radius and object come from the message being delivered.
class DistanceNativesTest : public test::ThreadNativeTest {
 protected:
  void SetUp() override {
    ThreadNativeTest::SetUp();
    owner_ = NewObject(Bits::kPlaced);
    math::Store(At<math::Vec3>(Object(owner_).transform), {1, 2, 3});
  }
  // Delivers to the owner with point q and float r; without_point drops the point.
  void Deliver(math::Vec3f q, float r, uint32_t object_arg = 0, bool without_point = false) {
    // The post picks up the arguments set here, so the three setters must run before it. The
    // unused floats are marked as missing.
    script::MessageSetFloats(r, kMissingFloatArg, kMissingFloatArg, kMissingFloatArg, kMissingFloatArg,
                             kMissingFloatArg);
    script::MessageSetObjects(object_arg, 0, 0, 0, 0, 0);
    script::MessageSetVectors(NewVec(q), 0, 0, 0);
    const int32_t index = PostAndDeliver(owner_);
    // The point was posted like the others. Setting the count to 0 afterwards makes the message
    // say it carries none, though the vector itself is still there.
    if (without_point) Message(index).counts.vectors = 0;
  }
  uint32_t Within() { return Call(TARN_GUEST_ADDRESS(NativeWithinDistance), {}); }
  uint32_t Beyond() { return Call(TARN_GUEST_ADDRESS(NativeBeyondDistance), {}); }

  uint32_t owner_ = 0;
};

// From (1, 2, 3) to (4, 6, 3) the offset is (3, 4, 0) and the distance 5, so radius 5 is within
// and 4.999 is not. Radius -1 fails even at distance 0, which a comparison of squares alone would
// accept, as 0 <= 1.
TEST_F(DistanceNativesTest, TheRadiusIsInclusiveAndBeyondIsItsNegation) {
  struct Case {
    math::Vec3f q;
    float r;
    uint32_t within;
  } cases[] = {{{4, 6, 3}, 5, 1},        {{4, 6, 3}, 4.999f, 0}, {{1, 2, 3}, 0, 1}, {{1, 2, 3}, -1, 0},
               {{kNaN, 2, 3}, 100, 0},   {{4, 6, 3}, kNaN, 0},  {{1, 2, 103}, kMissingFloatArg, 0}};
  for (const Case& c : cases) {
    Deliver(c.q, c.r);
    EXPECT_EQ(Within(), c.within) << c.q << " r " << c.r;
    // Beyond is the plain negation, so a NaN in the point or the radius, or a missing radius,
    // answers 1 here although nothing was measured.
    EXPECT_EQ(Beyond(), 1 - c.within) << c.q << " r " << c.r;
  }
}

TEST_F(DistanceNativesTest, ObjectArgumentZeroActsAndObjectsWithoutPositionOrPointAreNotWithin) {
  const uint32_t far = NewObject(Bits::kPlaced);
  math::Store(At<math::Vec3>(Object(far).transform), {100, 0, 0});
  // The owner stands exactly on this point while the other object is about 99 away, so an answer
  // of 1 would mean the wrong object was measured.
  Deliver({1, 2, 3}, 1, far);
  EXPECT_EQ(Within(), 0u) << "the object argument, not the owner, is measured";
  Deliver({100, 0, 0}, 1, far);
  EXPECT_EQ(Within(), 1u);

  // Object argument 0 means the owner, which stands on the point with radius 1. The missing point
  // alone turns the answer to 0.
  Deliver({1, 2, 3}, 1, 0, true);
  EXPECT_EQ(Within(), 0u) << "no point";
  EXPECT_EQ(Beyond(), 1u);
  // Type 0 lacks the placed bit, so the object has no position to measure and even a radius of 1e9
  // does not reach it.
  const uint32_t unplaced = NewObject(0);
  Deliver({0, 0, 0}, 1e9f, unplaced);
  EXPECT_EQ(Within(), 0u);
  EXPECT_EQ(Beyond(), 1u);
  Deliver({0, 0, 0}, 1e9f, 0xFFFFFFF0u);
  EXPECT_EQ(Within(), 0u) << "no object";
  // With no message being delivered there is neither a point nor a radius to read, and the answer
  // is 0 again.
  EndDelivery();
  EXPECT_EQ(Within(), 0u);
}

// Uses an animated current object and a message board of its own. Deliver makes a posted message
// the current one by hand, since no dispatcher runs here.
class CharacterNativesTest : public test::AnimNativeTest {
 protected:
  void SetUp() override {
    AnimNativeTest::SetUp();
    if (HasFatalFailure()) return;
    *script::g_message_board = script::MessageBoardCreate();
    ASSERT_NE(*script::g_message_board, 0u);
    Holder().bank = Bank(100, {Clip(10, {{}}, 0)});
  }
  void TearDown() override {
    *script::g_message_board = 0;
    AnimNativeTest::TearDown();
  }
  // Delivers to the current object with threshold t.
  void Deliver(float t, uint32_t object_arg = 0) {
    script::MessageSetFloats(t, kMissingFloatArg, kMissingFloatArg, kMissingFloatArg, kMissingFloatArg,
                             kMissingFloatArg);
    script::MessageSetObjects(object_arg, 0, 0, 0, 0, 0);
    // The record and index set up below assume that the post succeeded. A failed assertion leaves
    // only this helper, not the calling test.
    ASSERT_GT(script::MessagePost(current_, 0, 0, 0, 0, 0, 0.0f), 0);
    script::MessageBoard& b = At<script::MessageBoard>(*script::g_message_board);
    // The new message is the last on the board, so its index is the count less one.
    const int32_t index = int32_t(b.message_count) - 1;
    // The board holds the current message both as an index and as an address, and the two must
    // agree. The address is the board's start plus the offset of the message array plus index
    // times the record size.
    b.current_message_index = index;
    b.current_message = *script::g_message_board + uint32_t(offsetof(script::MessageBoard, messages)) +
                        uint32_t(index) * sizeof(script::MessageRecord);
  }
  uint32_t Below() { return Call(TARN_GUEST_ADDRESS(NativeCharacterValueBelow), {}); }
  uint32_t Test() { return Call(TARN_GUEST_ADDRESS(NativeCharacterTest), {}); }
};

// With a measure of 2, threshold 2.5 passes and 2 itself does not, so the limit is excluded here,
// unlike the distance radius. NaN and a missing threshold answer 0.
TEST_F(CharacterNativesTest, TheMeasureIsStrictlyBelowTheThreshold) {
  Holder().measure = 2.0f;
  struct Case {
    float t;
    uint32_t below;
  } cases[] = {{2.5f, 1}, {2.0f, 0}, {1.0f, 0}, {kNaN, 0}, {kMissingFloatArg, 0}};
  for (const Case& c : cases) {
    Deliver(c.t);
    EXPECT_EQ(Below(), c.below) << c.t;
  }
  const uint32_t plain = NewObject(Bits::kPlaced);
  Deliver(100.0f, plain);
  EXPECT_EQ(Below(), 0u) << "no animation record";
}

TEST_F(CharacterNativesTest, TheCharacterTestAsksTheStandardTreeWhetherTheRecordIsIdle) {
  Deliver(0);
  EXPECT_EQ(Test(), 0u) << "a record just bound plays its groups";
  EXPECT_TRUE(SelectionEmpty());
  // Starts a chain and then moves its position to 1, the end, so that nothing is left running and
  // the record counts as idle.
  Call(TARN_GUEST_ADDRESS(NativeAnimPlayChain), {100u, 0.0f});
  Call(TARN_GUEST_ADDRESS(NativeAnimSetPosition), {1.0f});
  EXPECT_EQ(Test(), 1u) << "nothing runs at the end of the position";
  EXPECT_TRUE(SelectionEmpty());

  const uint32_t plain = NewObject(Bits::kPlaced);
  Deliver(0, plain);
  EXPECT_EQ(Test(), 1u) << "any other object passes";
  // The type bit decides whether an object is tested as a character. With the bit but no record
  // behind it the answer is 0, not the pass that other objects get.
  Object(plain).type = Object(plain).type | Bits::kAnimation;  // the bit without its record
  EXPECT_EQ(Test(), 0u);
}

}  // namespace
}  // namespace tarn::natives
