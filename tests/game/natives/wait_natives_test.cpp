// Thread arguments, result lists and the wait timer over the message being delivered: arguments by
// kind and position with missing ones, the acting object, the capacities of the result lists, and
// waits that run out, pause, take a clamped step, find no free pool word or run outside a delivery.
#include "game/natives/wait_natives.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "bridge/guest_function.h"
#include "game/core/game_clock.h"
#include "game/natives/thread_arguments.h"
#include "game/script/message_board.h"
#include "tests/game/natives/thread_native_fixture.h"

namespace tarn::natives {
namespace {

using script::MessageBoard;
using script::MessageRecord;

// Drives the thread argument readers, the result list stores and the wait native against one
// shared message board. A typical test stages arguments with the MessageSet calls, posts and
// delivers a message so that it becomes the current thread, and then calls the code under test.
// Staging has to come before the post, because the message's argument block is laid out from the
// staged values. The wait tests call the native repeatedly, one call standing for one frame, and
// follow the remaining time in the message's extra pool word. The last test lets the real delivery
// pass make those calls through a gate routine.
constexpr float kAbsent = script::kMessageAbsentFloat;
// Index into the board's gate_routines and also the kind passed to MessagePost; the two must agree
// for the delivery pass to run the wait as this message's gate.
constexpr int32_t kWaitGateKind = 5;

class ThreadNativeTest : public test::ThreadNativeTest {
 protected:
  // Answers 1 when the wait has ended and 0 while it is still running. A call also takes one frame
  // step off the remaining time, so it cannot be repeated just to look at the state.
  uint32_t Wait() { return Call(TARN_GUEST_ADDRESS(NativeWaitElapsed), {}); }
  // Reads the word at extra_start as float bits. It means something only once a wait has claimed
  // that word, that is while extra_count is 1.
  float Remaining(int32_t index) { return std::bit_cast<float>(uint32_t(Board().pool[Message(index).extra_start])); }
};

TEST_F(ThreadNativeTest, ArgumentsLieByKindFromTheFirstSlotAndMissingOnesReadAsTheirMarker) {
  const uint32_t owner = NewObject(objects::ObjectTypeBits::kPlaced);
  const uint32_t other = NewObject(objects::ObjectTypeBits::kPlaced);
  const uint32_t point = NewVec({1.0f, 2.0f, 3.0f});
  // The trailing -1 values mark absent integers, so two are stored. That count decides where the
  // next kind begins: integers in F and F + 1, the float in F + 2, the object in F + 3.
  script::MessageSetInts(7, 8, -1, -1, -1, -1);
  script::MessageSetFloats(2.5f, kAbsent, kAbsent, kAbsent, kAbsent, kAbsent);
  script::MessageSetObjects(other, 0, 0, 0, 0, 0);
  script::MessageSetVectors(point, 0, 0, 0);
  const int32_t index = PostAndDeliver(owner);
  // Slots are checked relative to the message's own block, so the test does not depend on where in
  // the pool that block starts.
  const uint32_t first = Message(index).param_start;

  EXPECT_EQ(CurrentThread(), MessageAddress(index));
  EXPECT_EQ(ThreadIntArg(0), 7);
  EXPECT_EQ(ThreadIntArg(1), 8);
  EXPECT_EQ(ThreadIntArg(2), kMissingIntArg);
  EXPECT_EQ(ThreadFloatArg(0), 2.5f);
  EXPECT_EQ(uint32_t(Board().pool[first + 2]), std::bit_cast<uint32_t>(2.5f)) << "float 0 is slot F + 2";
  EXPECT_EQ(ThreadFloatArg(1), kMissingFloatArg);
  EXPECT_EQ(ThreadObjectArg(0), other);
  EXPECT_EQ(uint32_t(Board().pool[first + 3]), other) << "object 0 is slot F + 3";
  EXPECT_EQ(ThreadObjectArg(1), 0u);
  EXPECT_EQ(ThreadPointArg(), (math::Vec3f{1.0f, 2.0f, 3.0f}));
  EXPECT_EQ(ActingObject(), other);
}

TEST_F(ThreadNativeTest, TheActingObjectIsTheOwnerWithoutANonZeroFirstObjectArgument) {
  const uint32_t owner = NewObject(objects::ObjectTypeBits::kPlaced);
  const uint32_t other = NewObject(objects::ObjectTypeBits::kPlaced);
  script::MessageSetInts(4, -1, -1, -1, -1, -1);
  PostAndDeliver(owner);
  EXPECT_EQ(ActingObject(), owner) << "no object arguments";
  EXPECT_EQ(ThreadIntArg(1), kMissingIntArg) << "one integer argument";
  EXPECT_EQ(ThreadPointArg(), (math::Vec3f{})) << "no point argument";

  // Here object argument 0 exists but holds 0, unlike the first half where there are no object
  // arguments. Both must fall back to the owner, and the nonzero argument 1 must not be taken in
  // its place.
  script::MessageSetObjects(0, other, 0, 0, 0, 0);
  PostAndDeliver(owner);
  EXPECT_EQ(ThreadObjectArg(1), other);
  EXPECT_EQ(ActingObject(), owner) << "object argument 0 holds 0";
}

TEST_F(ThreadNativeTest, OutsideADeliveryOrWithAForgedPointerThereIsNoThread) {
  const uint32_t owner = NewObject(objects::ObjectTypeBits::kPlaced);
  script::MessageSetInts(4, -1, -1, -1, -1, -1);
  script::MessageSetObjects(owner, 0, 0, 0, 0, 0);
  const int32_t index = PostAndDeliver(owner);
  // Ending the delivery clears the current thread but leaves the record in place, so the index can
  // be put back below to build pointer and index pairs that do not match.
  EndDelivery();
  EXPECT_EQ(CurrentThread(), 0u);
  EXPECT_EQ(ThreadIntArg(0), kMissingIntArg);
  EXPECT_EQ(ThreadObjectArg(0), 0u);
  EXPECT_EQ(ActingObject(), 0u);

  Board().current_message_index = index;
  // The address lies inside a real record, yet it is not the start of the record at this index.
  // The pointer and the index have to agree, not merely be plausible one by one.
  Board().current_message = MessageAddress(index) + 4;  // not the record at the index
  EXPECT_EQ(CurrentThread(), 0u);
  Board().current_message = MessageAddress(index);
  // Valid indices end at kMessageCapacity - 1. The pointer was made right again just above, so the
  // index alone causes the refusal.
  Board().current_message_index = int32_t(script::kMessageCapacity);
  EXPECT_EQ(CurrentThread(), 0u) << "an index past the messages";
  // Restores a matching pair, which leaves the null board as the sole reason for the answers that
  // follow.
  Board().current_message_index = index;
  *script::g_message_board = 0;
  EXPECT_EQ(CurrentThread(), 0u) << "no board";
  EXPECT_EQ(ThreadFloatArg(0), kMissingFloatArg);
  EXPECT_FALSE(ResultListStore(ResultList::kWords, 0, 1));
}

TEST_F(ThreadNativeTest, ArgumentSlotsPastThePoolAreMissing) {
  const uint32_t owner = NewObject(objects::ObjectTypeBits::kPlaced);
  script::MessageSetInts(1, 2, 3, 4, -1, -1);
  const int32_t index = PostAndDeliver(owner);
  // With the block starting two words before the end, integers 0 and 1 fall on the last two pool
  // words and integer 2 would be read at index kMessagePoolWords, although the record's count
  // still covers it.
  Message(index).param_start = uint16_t(script::kMessagePoolWords - 2);  // a broken record
  Board().pool[script::kMessagePoolWords - 1] = 99;
  EXPECT_EQ(ThreadIntArg(1), 99);
  EXPECT_EQ(ThreadIntArg(2), kMissingIntArg);
  // The counts leave no arguments of the earlier kinds, so the point would start at 0xFFFF itself.
  // The large last count shows that a sufficient count does not stand in for the pool bound.
  Message(index).param_start = 0xFFFF;
  Message(index).counts = {0, 0, 0, 255};
  EXPECT_EQ(ThreadPointArg(), (math::Vec3f{}));
}

TEST_F(ThreadNativeTest, ResultListsCountEveryElementStoredAndRefusePastTheirCapacity) {
  struct Case {
    ResultList list;
    uint32_t capacity;
  } cases[] = {{ResultList::kWords, script::kResultWordCapacity},
               {ResultList::kFloats, script::kResultFloatCapacity},
               {ResultList::kObjects, script::kResultObjectCapacity}};
  // Walks the four counts as an array that starts at ints, so a ResultList value doubles as its
  // index. Entry 3 is the vector count, which no case in the loop may change.
  const uint8_t* counts = &Board().gate_counts.ints;
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.list));
    // The 9s show two things: untouched lists keep them, and storing element 0 gives a count of 1,
    // so the count is set to index + 1 and not raised from its old value.
    Board().gate_counts = {9, 9, 9, 9};
    for (uint32_t i = 0; i < c.capacity; ++i) {
      ASSERT_TRUE(ResultListStore(c.list, i, 0x100 + i));
      ASSERT_EQ(counts[int(c.list)], i + 1);
    }
    EXPECT_FALSE(ResultListStore(c.list, c.capacity, 1));
    EXPECT_EQ(counts[int(c.list)], c.capacity);
    for (int other = 0; other < 4; ++other) {
      if (other != int(c.list)) {
        EXPECT_EQ(counts[other], 9) << "list " << other << " is left alone";
      }
    }
  }
  // The last word is 0x100 + 127 = 0x17F and the last float 0x100 + 63 = 0x13F. The float is
  // compared by its bits because the list takes the raw word without converting the number.
  EXPECT_EQ(uint32_t(Board().gate_values.ints[127]), 0x17Fu);
  EXPECT_EQ(std::bit_cast<uint32_t>(float(Board().gate_values.floats[63])), 0x13Fu);
  EXPECT_EQ(uint32_t(Board().gate_values.objects[0]), 0x100u);

  // Storing straight at index 31 moves the count from 9 to 32 with no earlier points written, and
  // index 32 is the first one refused.
  ASSERT_TRUE(ResultPointStore(31, {1.0f, -2.0f, 3.0f}));
  EXPECT_EQ(Board().gate_counts.vectors, 32);
  EXPECT_EQ(float(Board().gate_values.vectors[31][1]), -2.0f);
  EXPECT_FALSE(ResultPointStore(32, {}));
}

TEST_F(ThreadNativeTest, AWaitKeepsItsRemainingTimeInItsOwnSlotUntilItRunsOut) {
  const uint32_t owner = NewObject(objects::ObjectTypeBits::kPlaced);
  script::MessageSetFloats(0.25f, kAbsent, kAbsent, kAbsent, kAbsent, kAbsent);
  const int32_t index = PostAndDeliver(owner);
  // Taken after delivery, when the arguments are already in the pool, so the wait's word is
  // expected directly behind them.
  const uint32_t top = Board().pool_top;
  EXPECT_EQ(Wait(), 0u);
  EXPECT_EQ(Message(index).extra_count, 1);
  EXPECT_EQ(Message(index).extra_start, top) << "one word claimed at the top";
  EXPECT_EQ(uint32_t(Board().pool_top), top + 1);
  // The subtraction is done in double on the widened floats and rounded once when stored. Working
  // in float throughout could differ in the last bit and fail this exact comparison.
  EXPECT_EQ(Remaining(index), float(double(0.25f) - double(0.1f)));
  EXPECT_EQ(Wait(), 0u);
  // The remaining time goes from 0.25 to about 0.15, then 0.05, then below zero, so the third call
  // is the first to answer 1.
  EXPECT_EQ(Wait(), 1u);
  EXPECT_EQ(Message(index).extra_count, 1) << "the slot stays claimed";
  EXPECT_EQ(uint32_t(Board().pool_top), top + 1);

  script::MessageRemoveAt(board(), index);
  EXPECT_EQ(uint32_t(Board().pool_top), 0u) << "removing the message frees its arguments and its wait slot";
}

TEST_F(ThreadNativeTest, WaitLengthsAndStepsThatEndAtOnce) {
  const uint32_t owner = NewObject(objects::ObjectTypeBits::kPlaced);
  struct Case {
    const char* what;
    float seconds;
    bool has_float;
  } cases[] = {
      {"a wait of 0 seconds", 0.0f, true},
      {"a wait shorter than the step", 0.05f, true},
      {"a wait that is not a number", std::numeric_limits<float>::quiet_NaN(), true},
      {"no float argument: MissingFloatArg seconds", 0.0f, false},
  };
  // A new message is posted for each case, so the wait starts from its argument and not from a
  // slot claimed by the case before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.has_float) script::MessageSetFloats(c.seconds, kAbsent, kAbsent, kAbsent, kAbsent, kAbsent);
    PostAndDeliver(owner);
    EXPECT_EQ(Wait(), 1u);
  }
}

TEST_F(ThreadNativeTest, APausedWorldHoldsTheWaitAndALongFrameStepsByTheFallback) {
  const uint32_t owner = NewObject(objects::ObjectTypeBits::kPlaced);
  script::MessageSetFloats(1.0f, kAbsent, kAbsent, kAbsent, kAbsent, kAbsent);
  const int32_t index = PostAndDeliver(owner);
  // The first call still claims the word and fills it with the full second, but a nonzero
  // first_pause keeps the step from being taken off.
  World().first_pause = 1;
  for (int frame = 0; frame < 3; ++frame) {
    EXPECT_EQ(Wait(), 0u);
    EXPECT_EQ(Remaining(index), 1.0f);
  }
  World().first_pause = 0;
  // A step of 0.5 taken as it is would leave 0.5; the expected remainder shows that the fallback
  // step replaces it.
  SetFrameDelta(0.5f);  // past the step limit
  EXPECT_EQ(Wait(), 0u);
  EXPECT_EQ(Remaining(index), float(1.0 - core::kFrameStepFallback));
  // A NaN step would turn the stored time into NaN, so it takes the fallback too. The nested casts
  // below repeat the rounding to float that happens at each store.
  SetFrameDelta(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(Wait(), 0u);
  EXPECT_EQ(Remaining(index), float(double(float(1.0 - core::kFrameStepFallback)) - core::kFrameStepFallback));
}

TEST_F(ThreadNativeTest, WithoutAFreePoolWordEveryCallStartsAgainFromTheArgument) {
  const uint32_t owner = NewObject(objects::ObjectTypeBits::kPlaced);
  script::MessageSetFloats(0.25f, kAbsent, kAbsent, kAbsent, kAbsent, kAbsent);
  const int32_t index = PostAndDeliver(owner);
  const uint32_t rest = script::kMessagePoolWords - Board().pool_top;
  // Takes all the words that are left, so the wait has nowhere to keep its remaining time.
  ASSERT_NE(script::MessageWordsAlloc(board(), rest, 0), 0u);
  // Five steps of 0.1 would have ended a 0.25 wait on the third call. With nothing kept, each call
  // computes 0.25 - 0.1 afresh and answers 0.
  for (int frame = 0; frame < 5; ++frame) EXPECT_EQ(Wait(), 0u);
  EXPECT_EQ(Message(index).extra_count, 0);

  EXPECT_EQ(uint32_t(Board().pool_top), script::kMessagePoolWords) << "nothing was claimed";
}

// With no thread there is no record to own a word, so the pool top must stay where it was and the
// board's null_message must not be given the slot instead.
TEST_F(ThreadNativeTest, OutsideADeliveryAWaitClaimsNothingAndEndsAtOnce) {
  const uint32_t top = Board().pool_top;
  EXPECT_EQ(Wait(), 1u);
  EXPECT_EQ(uint32_t(Board().pool_top), top);
  EXPECT_EQ(Board().null_message.extra_count, 0);
}

// A gate routine that is the wait itself: the delivery pass makes the message the current thread,
// so the message's gate opens on the frame its wait runs out.
TEST_F(ThreadNativeTest, TheDeliveryPassMakesTheMessageTheCurrentThread) {
  *app::kCurrentWorld = 0;  // no contact sends
  const uint32_t owner = NewObject(objects::ObjectTypeBits::kPlaced);
  Board().gate_routines[kWaitGateKind] = TARN_GUEST_ADDRESS(NativeWaitElapsed);
  script::MessageSetFloats(0.25f, kAbsent, kAbsent, kAbsent, kAbsent, kAbsent);
  // The post must answer more than 0, while the message itself is read below at index 0, so the
  // result is not used as an index here.
  ASSERT_GT(script::MessagePost(owner, 0, 0, kWaitGateKind, 0, script::MessageDelivery::kEvenInactive, 0.0f), 0);
  script::MessagesDeliver();
  ASSERT_EQ(Message(0).extra_count, 1);
  EXPECT_EQ(Remaining(0), float(double(0.25f) - double(0.1f)));
  // Two passes leave about 0.05, so the gate is still closed and the record can still be read at
  // index 0. A third pass would end the wait.
  script::MessagesDeliver();
  EXPECT_EQ(Remaining(0), float(double(float(double(0.25f) - double(0.1f))) - double(0.1f)));
  EXPECT_EQ(CurrentThread(), 0u) << "the pass has ended";
}

}  // namespace
}  // namespace tarn::natives
