// The script message natives through the VM's native call, over the message board and scripted
// objects: staging, a post that the board delivers to the sender's thread, the readers of the
// message being delivered and of the value lists with hostile indexes, and cancellation.
#include "game/natives/message_natives.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstddef>

#include "bridge/guest_function.h"
#include "game/app/world_record.h"
#include "game/math/types.h"
#include "game/script/channel_table.h"
#include "game/script/message_board.h"
#include "game/script/script_vm.h"
#include "tests/support/native_fixture.h"
#include "tests/support/script_thread_fixture.h"

namespace tarn::natives {
namespace {

using script::kMessageAbsentFloat;
using script::MessageBoard;
using test::CallNative;
using test::ScriptedObject;

// Runs the message natives against a real message board and objects with small scripts. Setters
// fill the board's staged lists, Post turns them into a queued record addressed to the running
// object, and Deliver points the board at such a record so that the readers can be tried without
// running a script. MessagesDeliver does run the scripts, and each state leaves a number in
// records() that shows it ran. The gate lists, cancellation and the handler state are tested on
// the same board through its fields. The board is reached through a global, which the last test
// clears.
#define NATIVE(name) TARN_GUEST_ADDRESS(name)

class MessageNativesTest : public test::ScriptThreadTest {
 protected:
  void SetUp() override {
    ScriptThreadTest::SetUp();
    // Rounds the global's address down to a 64 KiB boundary and commits that block, so that the
    // write after it has memory behind it.
    CommitOrFail(app::kCurrentWorld.address() & ~0xFFFFu, 0x10000);
    *app::kCurrentWorld = 0;
    *script::g_message_board = script::MessageBoardCreate();
    // A fatal failure in SetUp keeps the test body from running, so the tests may use the board
    // without checking for it.
    ASSERT_NE(*script::g_message_board, 0u);
  }
  // Looks the global up on each call, so it must not be used once a test has set the global to 0.
  MessageBoard& Board() { return At<MessageBoard>(*script::g_message_board); }
  // An object whose state s records 100 + s, made the running object of its component.
  ScriptedObject Sender(uint8_t states = 3) {
    // One function per state: with three states, running state 2 records 102. The recorded numbers
    // thus tell which states ran, though not for which object.
    std::vector<tools::ScriptAssembler> functions;
    for (uint8_t s = 0; s < states; ++s) {
      tools::ScriptAssembler a;
      a.FunctionHead(0);
      Record(a, uint16_t(100 + s));
      End(a, 0);
      functions.push_back(a);
    }
    ScriptedObject o = NewScripted(functions, {0, 0});
    At<objects::GameObject>(o.object).flags8 = script::kObjectActive;
    Run(o);
    return o;
  }
  // A post takes its sender from the VM, so both the object and the component descriptor have to
  // be current. Tests with two objects call this to switch between them.
  void Run(const ScriptedObject& o) {
    Select(o);
    Vm().target_descriptor = o.descriptor;
  }
  // The names do not match the record's: kind ends up in run_state, value in the record's kind,
  // word in repeat_count and extra in delivery_flags. The result is the message id, or -1 when the
  // post is refused.
  int32_t Post(uint8_t kind, int32_t value = 0, float timer = 0.0f, int32_t word = 1, uint8_t extra = 0) {
    return int32_t(CallNative(NATIVE(NativePostMessage), {uint32_t(kind), value, timer, word, uint32_t(extra)}));
  }
  // Makes queued message index the one being delivered.
  void Deliver(uint32_t index) {
    // The field holds a guest address, not an index. Setting it neither runs the message nor takes
    // it off the queue.
    Board().current_message = *script::g_message_board + uint32_t(offsetof(MessageBoard, messages)) +
                              index * uint32_t(sizeof(script::MessageRecord));
  }
  uint32_t NewVec(float x, float y, float z) {
    return NewWords({std::bit_cast<uint32_t>(x), std::bit_cast<uint32_t>(y), std::bit_cast<uint32_t>(z)});
  }
  math::Vec3f VecOut(uint32_t address) { return math::Load(At<math::Vec3>(address)); }
};

TEST_F(MessageNativesTest, SettersCountToTheLastRealValue) {
  // The last -1 is cut off, but the one between 5 and 7 has a real value after it, so the count is
  // 3.
  CallNative(NATIVE(NativeSetMessageInts4), {5, -1, 7, -1});
  EXPECT_EQ(Board().staged.ints, 3);
  EXPECT_EQ(int32_t(Board().staged_ints[1]), -1) << "a marker before the last real value is kept";
  CallNative(NATIVE(NativeSetMessageInts2), {5, -1});
  // The count falls from 3 to 1, so a setter replaces the staged list and does not add to it.
  EXPECT_EQ(Board().staged.ints, 1);
  CallNative(NATIVE(NativeSetMessageInts6), {1, 2, 3, 4, 5, 6});
  EXPECT_EQ(Board().staged.ints, 6);
  CallNative(NATIVE(NativeSetMessageFloats2), {1.5f, kMessageAbsentFloat});
  EXPECT_EQ(Board().staged.floats, 1);
  CallNative(NATIVE(NativeSetMessageFloats4), {1.5f, std::bit_cast<float>(0x7FC00000u), kMessageAbsentFloat,
                                               kMessageAbsentFloat});
  EXPECT_EQ(Board().staged.floats, 2) << "NaN is a value";
  // For references the marker is 0: the two leading zeros count because 9 follows them, the
  // trailing one does not.
  CallNative(NATIVE(NativeSetMessageRefs4), {0u, 0u, 9u, 0u});
  EXPECT_EQ(Board().staged.objects, 3);
  const uint32_t a = NewVec(1, 2, 3);
  const uint32_t b = NewVec(4, 5, 6);
  CallNative(NATIVE(NativeSetMessageVectors2), {a, 0u});
  EXPECT_EQ(Board().staged.vectors, 1) << "a null second address";
  // The last non-null address decides the count, here the third. The two before it still take a
  // place, as zero vectors.
  CallNative(NATIVE(NativeSetMessageVectors4), {0u, 0xDEAD0000u, b, 0u});
  EXPECT_EQ(Board().staged.vectors, 3);
  EXPECT_EQ(float(Board().staged_vectors[0][0]), 0.0f) << "a null first address is not read";
  EXPECT_EQ(float(Board().staged_vectors[1][2]), 0.0f) << "an address outside guest memory is not read";
  EXPECT_EQ(float(Board().staged_vectors[2][1]), 5.0f);
  // Twelve bytes from here end exactly at the top of the 32-bit space. The vector is still
  // counted, although its address cannot be read.
  CallNative(NATIVE(NativeSetMessageVector1), {0xFFFFFFF4u});
  EXPECT_EQ(Board().staged.vectors, 1);
}

TEST_F(MessageNativesTest, APostGoesToTheSendersThreadAndTheBoardDeliversIt) {
  const ScriptedObject o = Sender();
  CallNative(NATIVE(NativeSetMessageInts2), {4, 9});
  CallNative(NATIVE(NativeSetMessageFloats2), {2.5f, kMessageAbsentFloat});
  CallNative(NATIVE(NativeSetMessageRefs2), {0x1234u, 0u});
  // One vector list, one reference, one float and two ints: each of the four lists is in use
  // before the post, so each has something to be emptied of.
  CallNative(NATIVE(NativeSetMessageVectors2), {NewVec(1, 2, 3), NewVec(7, 8, 9)});
  const int32_t id = Post(2, 77, 0.0f, 1, 0x02);
  ASSERT_GE(id, 1);
  EXPECT_EQ(Board().staged.ints + Board().staged.floats + Board().staged.objects + Board().staged.vectors, 0)
      << "a post empties the staged lists";
  const script::MessageRecord& m = Board().messages[0];
  // The message is addressed to the object that posted it, since the call names no other
  // recipient.
  EXPECT_EQ(m.recipient, o.object);
  EXPECT_EQ(m.entry_index, 0) << "the first present entry of the running component";
  EXPECT_EQ(m.run_state, 2);
  EXPECT_EQ(int32_t(m.kind), 77);
  EXPECT_EQ(int16_t(m.repeat_count), 1) << "the word after the float, in its own position";
  EXPECT_EQ(m.delivery_flags, 0x02);
  // Ids grow by one with each accepted post, and the arguments staged for the first message do not
  // leak into the second.
  EXPECT_EQ(Post(1), id + 1) << "a second post without setters carries no arguments";
  EXPECT_EQ(Board().messages[1].counts.Words(), 0u);

  // While message 0 is delivered its fields and arguments read back; past each count, the marker.
  Deliver(0);
  EXPECT_EQ(CallNative(NATIVE(NativeGetMessageId), {}), uint32_t(id));
  EXPECT_EQ(CallNative(NATIVE(NativeGetMessageValue), {}), 77u);
  struct IntCase {
    int32_t i;
    int32_t expected;
  };
  // Two ints were staged, so only 0 and 1 are valid. The extremes check that an index is not
  // turned into an address before its range is tested.
  for (const IntCase c : {IntCase{0, 4}, {1, 9}, {2, -1}, {-1, -1}, {INT_MIN, -1}, {INT_MAX, -1}}) {
    EXPECT_EQ(int32_t(CallNative(NATIVE(NativeGetMessageInt), {c.i})), c.expected) << c.i;
  }
  // The natives that return a float are called with a final true, and their result arrives as raw
  // bits.
  EXPECT_EQ(std::bit_cast<float>(CallNative(NATIVE(NativeGetMessageFloat), {0}, true)), 2.5f);
  EXPECT_EQ(std::bit_cast<float>(CallNative(NATIVE(NativeGetMessageFloat), {-1}, true)), kMessageAbsentFloat);
  EXPECT_EQ(CallNative(NATIVE(NativeGetMessageRef), {0}), 0x1234u);
  EXPECT_EQ(CallNative(NATIVE(NativeGetMessageRef), {1}), 0u);
  // Filled with -1 so that a zero vector written for a bad index can be told from no write at all.
  const uint32_t out = NewVec(-1, -1, -1);
  CallNative(NATIVE(NativeGetMessageVector), {out, 1});
  EXPECT_EQ(VecOut(out).z, 9.0f) << "the second vector";
  CallNative(NATIVE(NativeGetMessageVector), {out, -2});
  EXPECT_EQ(VecOut(out).x, 0.0f);
  CallNative(NATIVE(NativeGetMessageVector), {0xFFFFFFF8u, 0});  // an out past guest memory: nothing written

  // With the board's null record as the current message, the readers answer their markers: -1 for
  // the id and for an int.
  Board().current_message = *script::g_message_board + uint32_t(offsetof(MessageBoard, null_message));
  EXPECT_EQ(CallNative(NATIVE(NativeGetMessageId), {}), 0xFFFFFFFFu);
  EXPECT_EQ(int32_t(CallNative(NATIVE(NativeGetMessageInt), {0})), -1);
  // The address is checked against the board's own records, not just for null, before it is read.
  Board().current_message = 0x1000;  // not a record of the board
  EXPECT_EQ(int32_t(CallNative(NATIVE(NativeGetMessageInt), {0})), -1);

  script::MessagesDeliver();
  std::vector<uint32_t> ran = records();
  // Sorted because the test does not fix the order in which the two run. The posts asked for
  // states 2 and 1, so 102 and 101 appear and 100 does not.
  std::sort(ran.begin(), ran.end());
  EXPECT_EQ(ran, (std::vector<uint32_t>{101, 102})) << "each message runs its state on the sender's thread";
}

TEST_F(MessageNativesTest, APostWithoutTheRunningComponentPostsNothing) {
  const ScriptedObject o = Sender();
  // Staged before the refusals, so that the count of 2 can show nothing was consumed.
  CallNative(NATIVE(NativeSetMessageInts2), {4, 9});
  Vm().target_descriptor = NewClass(16);  // a component the object does not have
  EXPECT_EQ(Post(1), -1);
  EXPECT_EQ(Board().message_count, 0u);
  EXPECT_EQ(Board().staged.ints, 2) << "a refused post keeps the staged lists";
  Vm().target_descriptor = o.descriptor;
  Vm().target_object = 0;
  EXPECT_EQ(Post(1), -1) << "no current object";
  Run(o);
  // The refused posts queued nothing, so exactly the full capacity still fits. The first of these
  // posts uses up the staged ints, which is why they are staged again below.
  for (uint32_t k = 0; k < script::kMessageCapacity; ++k) ASSERT_GE(Post(1), 1);
  CallNative(NATIVE(NativeSetMessageInts2), {4, 9});
  EXPECT_EQ(Post(1), -1) << "a full board";
  EXPECT_EQ(Board().staged.ints, 2);
}

TEST_F(MessageNativesTest, CancelByIdAndOwnMessages) {
  const ScriptedObject a = Sender();
  const int32_t first = Post(1);
  const int32_t second = Post(1);
  const ScriptedObject b = Sender();
  const int32_t other = Post(1);
  Run(a);
  // The queue now reads first, second, other, third, with the message of the second object between
  // those of the first.
  const int32_t third = Post(1);
  EXPECT_EQ(CallNative(NATIVE(NativeCancelMessage), {second}), 1u);
  EXPECT_EQ(CallNative(NATIVE(NativeCancelMessage), {second}), 0u) << "already gone";
  EXPECT_EQ(CallNative(NATIVE(NativeCancelMessage), {-1}), 0u);
  EXPECT_EQ(CallNative(NATIVE(NativeCancelMessage), {INT_MAX}), 0u);
  ASSERT_EQ(Board().message_count, 3u);
  // First and third go, since the first object is current again. The entry left over has to move
  // down to slot 0, so record addresses do not stay valid across a cancellation.
  CallNative(NATIVE(NativeCancelOwnMessages), {});
  ASSERT_EQ(Board().message_count, 1u) << "adjacent and separate messages of the current object go";
  EXPECT_EQ(int32_t(Board().messages[0].message_id), other);
  EXPECT_EQ(Board().messages[0].recipient, b.object);
  (void)first;
  (void)third;
}

TEST_F(MessageNativesTest, ValueListsAnswerTheirMarkerOutsideTheirCounts) {
  // The counts are in the order ints, floats, objects, vectors. Only two ints are valid, so index
  // 1 is the last that reads a value.
  Board().gate_counts = {2, 1, 1, 1};
  Board().gate_values.ints[1] = 42;
  Board().gate_values.floats[0] = 3.5f;
  Board().gate_values.objects[0] = 0x5000;
  Board().gate_values.vectors[0][1] = 6.0f;
  EXPECT_EQ(CallNative(NATIVE(NativeGetListIntCount), {}), 2u);
  EXPECT_EQ(CallNative(NATIVE(NativeGetListFloatCount), {}), 1u);
  EXPECT_EQ(CallNative(NATIVE(NativeGetListRefCount), {}), 1u);
  EXPECT_EQ(CallNative(NATIVE(NativeGetListVectorCount), {}), 1u);
  EXPECT_EQ(int32_t(CallNative(NATIVE(NativeGetListInt), {1})), 42);
  EXPECT_EQ(int32_t(CallNative(NATIVE(NativeGetListInt), {2})), -1);
  EXPECT_EQ(int32_t(CallNative(NATIVE(NativeGetListInt), {-1})), -1);
  EXPECT_EQ(std::bit_cast<float>(CallNative(NATIVE(NativeGetListFloat), {0}, true)), 3.5f);
  EXPECT_EQ(std::bit_cast<float>(CallNative(NATIVE(NativeGetListFloat), {INT_MIN}, true)), kMessageAbsentFloat);
  EXPECT_EQ(CallNative(NATIVE(NativeGetListRef), {0}), 0x5000u);
  EXPECT_EQ(CallNative(NATIVE(NativeGetListRef), {-5}), 0u);
  const uint32_t out = NewVec(-1, -1, -1);
  CallNative(NATIVE(NativeGetListVector), {out, 0});
  EXPECT_EQ(VecOut(out).y, 6.0f);
  CallNative(NATIVE(NativeGetListVector), {out, -1});
  EXPECT_EQ(VecOut(out).y, 0.0f);
  Board().gate_counts = {255, 255, 255, 255};  // counts past the lists' room read nothing behind them
  Board().gate_values.ints[100] = 77;
  // Index 100 is under both the count of 255 and the list's room, so it reads. The room itself is
  // the first index refused: the smaller of the two limits decides.
  EXPECT_EQ(int32_t(CallNative(NATIVE(NativeGetListInt), {100})), 77);
  EXPECT_EQ(int32_t(CallNative(NATIVE(NativeGetListInt), {int32_t(script::kResultWordCapacity)})), -1);
  EXPECT_EQ(std::bit_cast<float>(CallNative(NATIVE(NativeGetListFloat), {int32_t(script::kResultFloatCapacity)}, true)),
            kMessageAbsentFloat);
  EXPECT_EQ(CallNative(NATIVE(NativeGetListRef), {int32_t(script::kResultObjectCapacity)}), 0u);
  Board().gate_values.vectors[31][1] = 9.0f;
  CallNative(NATIVE(NativeGetListVector), {out, 31});
  EXPECT_EQ(VecOut(out).y, 9.0f);
  // The vector still holds 9 from the read above, so the 0 shows that a refused index clears the
  // output.
  CallNative(NATIVE(NativeGetListVector), {out, int32_t(script::kResultPointCapacity)});
  EXPECT_EQ(VecOut(out).y, 0.0f);
}

TEST_F(MessageNativesTest, HandlerStateKeepsItsLowByte) {
  // Reading and writing use separate fields: the getter answers the state on entry, while the
  // setter only leaves a request.
  Board().state_on_entry = 7;
  EXPECT_EQ(CallNative(NATIVE(NativeGetHandlerState), {}), 7u);
  CallNative(NATIVE(NativeSetHandlerState), {0x1FFu});
  EXPECT_EQ(Board().state_request, 0xFF);
  // 0x103 & 0xFF = 3, so a wider value wraps to a low state number instead of being refused.
  CallNative(NATIVE(NativeSetHandlerState), {0x103u});
  EXPECT_EQ(Board().state_request, 3);
}

TEST_F(MessageNativesTest, WithoutABoardNothingIsReadOrPosted) {
  // A valid sender is made first, while the board exists, so the refused post below is due to the
  // board alone.
  Sender();
  *script::g_message_board = 0;
  CallNative(NATIVE(NativeSetMessageInts2), {1, 2});
  EXPECT_EQ(Post(1), -1);
  EXPECT_EQ(CallNative(NATIVE(NativeGetMessageId), {}), 0xFFFFFFFFu);
  EXPECT_EQ(CallNative(NATIVE(NativeCancelMessage), {1}), 0u);
  // Has no result to compare; the call only has to return with no board to search.
  CallNative(NATIVE(NativeCancelOwnMessages), {});
}

}  // namespace
}  // namespace tarn::natives
