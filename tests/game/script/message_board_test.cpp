/*
 * Drives the message board from staging to delivery. Setters fill staged parameter lists, a post
 * moves them into a shared word pool and adds a record, and MessagesDeliver walks the records from
 * newest to oldest, running a state of the recipient for those that are due. Recipients append a
 * number to records(), which shows the order and count of deliveries. A MessagesDeliver call
 * stands for one frame, so delays and repeats are stepped by calling it again.
 */
#include "game/app/script_runtime.h"
#include "game/script/message_board.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/app/world_record.h"
#include "game/core/game_clock.h"
#include "game/core/heap.h"
#include "game/objects/game_object.h"
#include "game/script/channel_table.h"
#include "game/script/script_vm.h"
#include "tests/support/script_thread_fixture.h"

namespace tarn::script {
namespace {

using test::ScriptedObject;
using tools::ScriptAssembler;

constexpr int32_t kGatedKind = 3;

class MessageBoardTest : public test::ScriptThreadTest {
 protected:
  void SetUp() override {
    ScriptThreadTest::SetUp();
    CommitOrFail(app::kCurrentWorld.address() & ~0xFFFFu, 0x10000);  // no world: no contact sends
    *app::kCurrentWorld = 0;
    *g_message_board = MessageBoardCreate();
    ASSERT_NE(board(), 0u);
    // The flag is static and outlives a test, so one that left the gate closed would otherwise
    // hold back messages in the next.
    gate_open() = 1;
    Board().gate_routines[kGatedKind] = RegisterRaw([](PPCContext& ctx, uint8_t*) { ctx.r3.u64 = gate_open(); });
  }
  static uint32_t& gate_open() {
    static uint32_t open = 1;
    return open;
  }
  uint32_t board() { return *g_message_board; }
  // The reference points into a heap block that the collector may move, so take it again after a
  // collection.
  MessageBoard& Board() { return At<MessageBoard>(board()); }

  // An active object whose state s records 100 + s and goes back to state 0.
  ScriptedObject Recipient(uint8_t states = 4) {
    std::vector<ScriptAssembler> functions;
    for (uint8_t s = 0; s < states; ++s) {
      ScriptAssembler a;
      a.FunctionHead(0);
      // The hook is placed ahead of the record, so what hook() does to the board happens before
      // the state's number is written down.
      Hook(a);
      Record(a, uint16_t(100 + s));
      End(a, 0);
      functions.push_back(a);
    }
    ScriptedObject o = NewScripted(functions, {0});
    At<objects::GameObject>(o.object).flags8 = kObjectActive;
    return o;
  }
  // With the defaults a message runs once and has no time limit; a repeat of 0 is not used up by
  // deliveries. The result is an id counted from 1, so id 1 is messages[0], or -1 when the post is
  // refused.
  int32_t Post(uint32_t recipient, uint8_t state, int16_t repeat = 1, float lifetime = 0.0f, int32_t kind = 0) {
    return MessagePost(recipient, 0, state, kind, repeat, 0, lifetime);
  }
};

TEST_F(MessageBoardTest, SettersKeepArgumentsUpToTheLastPresentOne) {
  // An absent integer is -1, an absent object or vector 0. The count is the last present position
  // plus one, so 7, -1, 5 gives 3. A second call replaces the list rather than adding to it.
  MessageSetInts(7, -1, 5, -1, -1, -1);
  EXPECT_EQ(Board().staged.ints, 3);
  EXPECT_EQ(int32_t(Board().staged_ints[1]), -1) << "an absent value before a present one stays";
  EXPECT_EQ(int32_t(Board().staged_ints[2]), 5);
  MessageSetInts(7, -1, -1, -1, -1, -1);
  EXPECT_EQ(Board().staged.ints, 1);
  MessageSetFloats(1.5f, kMessageAbsentFloat, kMessageAbsentFloat, 2.5f, kMessageAbsentFloat, kMessageAbsentFloat);
  EXPECT_EQ(Board().staged.floats, 4);
  MessageSetObjects(0x9000, 0, 0, 0, 0, 0x9100);
  EXPECT_EQ(Board().staged.objects, 6);
  const uint32_t v = NewWords({0x3F800000, 0x40000000, 0x40400000});
  MessageSetVectors(v, 0, v, 0);
  EXPECT_EQ(Board().staged.vectors, 3);
  EXPECT_EQ(float(Board().staged_vectors[1][0]), 0.0f) << "an absent vector is not read from address 0";
  EXPECT_EQ(float(Board().staged_vectors[2][2]), 3.0f);

  // The post lays the lists out in pool order and empties the staged lists.
  const int32_t id = Post(0x7000, 1);
  EXPECT_EQ(id, 1);
  const MessageRecord& m = Board().messages[0];
  // One integer, four floats, six objects and three vectors of three words make 20 words: the
  // integer at offset 0, floats at 1 to 4, objects at 5 to 10, vectors at 11 to 19. The checks
  // below read offsets 0, 5 and 19.
  EXPECT_EQ(m.counts.Words(), 1u + 4 + 6 + 9);
  EXPECT_EQ(uint32_t(Board().pool[m.param_start]), 7u);
  EXPECT_EQ(uint32_t(Board().pool[m.param_start + 1 + 4]), 0x9000u);
  EXPECT_EQ(uint32_t(Board().pool[m.param_start + 1 + 4 + 6 + 8]), 0x40400000u);
  EXPECT_EQ(Board().staged.Words(), 0u);

  // A post with nothing staged takes no pool words.
  const uint32_t top = Board().pool_top;
  EXPECT_EQ(Post(0x7000, 1), 2);
  EXPECT_EQ(Board().messages[1].param_start, top);
  EXPECT_EQ(Board().pool_top, top);
}

TEST_F(MessageBoardTest, PostsPastTheBoardOrThePoolAreRefused) {
  for (uint32_t i = 0; i < kMessageCapacity; ++i) ASSERT_EQ(Post(0x7000, 0), int32_t(i + 1));
  EXPECT_EQ(Post(0x7000, 0), -1) << "the 513th post";
  EXPECT_EQ(Board().message_count, kMessageCapacity);

  MessageBoardReset(board());
  EXPECT_EQ(Board().message_count, 0u);
  const uint32_t block = MessageWordsAlloc(board(), kMessagePoolWords - 2, 0);
  ASSERT_NE(block, 0u);
  MessageSetInts(1, 2, 3, -1, -1, -1);
  EXPECT_EQ(Post(0x7000, 0), -1) << "three words do not fit";
  EXPECT_EQ(Board().staged.ints, 3) << "a failed post keeps the staged lists";
  EXPECT_EQ(Board().message_count, 0u);
}

TEST_F(MessageBoardTest, PoolFreesLowerTheTopAndGapsTakeFirstFit) {
  const uint32_t start = board() + uint32_t(offsetof(MessageBoard, padding18482));  // a spare u16 of the board
  // The allocator hands back the start index through a guest address, so the result has to be read
  // from guest memory.
  auto Start = [&] { return uint32_t(At<orvix::be<uint16_t>>(start)); };
  ASSERT_NE(MessageWordsAlloc(board(), 10, start), 0u);  // 0..9
  ASSERT_NE(MessageWordsAlloc(board(), 5, start), 0u);   // 10..14
  ASSERT_NE(MessageWordsAlloc(board(), 5, start), 0u);   // 15..19
  MessageWordsFree(board(), 10, 5);
  EXPECT_EQ(Board().pool_top, 20u) << "a block below the top leaves it";
  MessageWordsFree(board(), 15, 5);
  EXPECT_EQ(Board().pool_top, 10u) << "the top falls over every free word below it";

  ASSERT_NE(MessageWordsAlloc(board(), 4, start), 0u);                           // 10..13
  ASSERT_NE(MessageWordsAlloc(board(), kMessagePoolWords - 14, start), 0u);      // to the end
  // The pool is now taken up to its end, so requests must be met from gaps, here words 2 to 4 and
  // 11 to 12. The first request takes 2 and 3; the second does not fit in word 4 and takes 11 and
  // 12.
  MessageWordsFree(board(), 2, 3);
  MessageWordsFree(board(), 11, 2);
  EXPECT_NE(MessageWordsAlloc(board(), 2, start), 0u);
  EXPECT_EQ(Start(), 2u) << "the lowest gap that holds the request";
  EXPECT_NE(MessageWordsAlloc(board(), 2, start), 0u);
  EXPECT_EQ(Start(), 11u);
  EXPECT_EQ(MessageWordsAlloc(board(), 2, start), 0u) << "one word left in the gap at 4";
  // The range starts on the last word and runs one past it. Had that last word been freed all the
  // same, the top would have fallen.
  MessageWordsFree(board(), kMessagePoolWords - 1, 2);  // past the pool: refused
  EXPECT_EQ(Board().pool_top, kMessagePoolWords);
}

TEST_F(MessageBoardTest, DeliveryCountsRepeatsDownAndSkipsDelayedOrGatedFrames) {
  const ScriptedObject o = Recipient();
  Post(o.object, 1, 2, 0.0f, kGatedKind);  // twice
  Post(o.object, 2, 0);                    // without limit
  Post(o.object, 3, 1);
  // Set by index before the first pass, because a removal moves later records down. The message
  // sits out three passes and runs on the fourth.
  Board().messages[2].delay_frames = 3;
  MessagesDeliver();
  EXPECT_EQ(records(), (std::vector<uint32_t>{102, 101}));
  EXPECT_EQ(Entry(o.set, 0).state, 0) << "the entry's bytes are put back";
  EXPECT_EQ(Board().current_message, board() + uint32_t(offsetof(MessageBoard, null_message)));

  records().clear();
  gate_open() = 0;
  MessagesDeliver();
  EXPECT_EQ(records(), (std::vector<uint32_t>{102})) << "the gate keeps its message for later";
  records().clear();
  gate_open() = 1;
  MessagesDeliver();
  EXPECT_EQ(records(), (std::vector<uint32_t>{102, 101}));
  EXPECT_EQ(Board().message_count, 2u) << "the second delivery removed the repeated message";
  records().clear();
  MessagesDeliver();
  EXPECT_EQ(records(), (std::vector<uint32_t>{103, 102})) << "the delayed message on its fourth frame";
  EXPECT_EQ(Board().message_count, 1u);
}

TEST_F(MessageBoardTest, InactiveDroppedAndExpiredMessages) {
  const ScriptedObject o = Recipient();
  auto& flags = At<objects::GameObject>(o.object).flags8;
  Post(o.object, 1, 0, 0.5f * float(core::kFrameStepFallback));
  MessagesDeliver();
  EXPECT_EQ(Board().message_count, 0u) << "a lifetime below the frame step runs out after its delivery";

  flags = 0;
  Post(o.object, 1, 0);
  MessagePost(o.object, 0, 2, 0, 0, MessageDelivery::kEvenInactive, 0.0f);
  MessagesDeliver();
  // The 101 is left from the first pass, as records() was not cleared in between; this pass adds
  // 102 alone.
  EXPECT_EQ(records(), (std::vector<uint32_t>{101, 102})) << "only the message that asks for it reaches an inactive object";
  records().clear();
  flags = kObjectActive | objects::ObjectFlagBits::kMarked;
  // The two unlimited messages posted above are still on the board. The mark removes both without
  // running them, even the one allowed to reach inactive objects, while the new one runs and
  // stays.
  MessagePost(o.object, 0, 3, 0, 0, MessageDelivery::kKeepWhenDropped, 0.0f);
  MessagesDeliver();
  EXPECT_EQ(Board().message_count, 1u) << "the dropping mark removes every message that does not keep itself";
  EXPECT_EQ(records(), (std::vector<uint32_t>{103}));
}

TEST_F(MessageBoardTest, AMessageThatCannotRunIsNotCountedDown) {
  // A set of group 8 takes no messages, and an entry the set lacks runs none: such a frame only
  // ages the message, it spends none of its repetitions.
  const ScriptedObject o = Recipient();
  At<ComponentSet>(o.set).group = kMessageGroupLimit;
  Post(o.object, 1, 1);
  MessagePost(o.object, 200, 2, 0, 1, 0, 0.0f);
  MessagesDeliver();
  MessagesDeliver();
  EXPECT_TRUE(records().empty());
  EXPECT_EQ(Board().message_count, 2u);
  EXPECT_EQ(Board().messages[0].repeat_count, 1);
  EXPECT_EQ(Board().messages[1].repeat_count, 1);

  At<ComponentSet>(o.set).group = 0;
  MessagesDeliver();
  EXPECT_EQ(records(), (std::vector<uint32_t>{101}));
  EXPECT_EQ(Board().message_count, 1u) << "delivered once, the message is spent";
}

TEST_F(MessageBoardTest, StateThatRemovesAnOlderMessageKeepsThePassOnItsRecords) {
  const ScriptedObject o = Recipient();
  for (uint8_t s = 0; s < 4; ++s) Post(o.object, s, 0);
  // The newest message's state removes message 1; messages 2, 0 are still visited once each.
  hook() = [this] {
    // Removing index 1 moves messages 2 and 3 down to 1 and 2. A pass that simply went on at index
    // 2 would run message 3 again, so the removal has to correct the pass's position.
    if (Board().current_message_index == 3) MessageRemoveAt(board(), 1);
  };
  MessagesDeliver();
  EXPECT_EQ(records(), (std::vector<uint32_t>{103, 102, 100}));
  EXPECT_EQ(Board().message_count, 3u);
  hook() = nullptr;

  // A state may leave another state in its entry.
  records().clear();
  MessageBoardReset(board());
  Post(o.object, 1, 1);
  // A request made while the state runs takes the place of putting the entry's state back: 2
  // remains, neither the 0 from before nor the 1 that ran.
  hook() = [this] { Board().state_request = 2; };
  MessagesDeliver();
  EXPECT_EQ(Entry(o.set, 0).state, 2);
}

TEST_F(MessageBoardTest, CollectorRelocatesTheBoardAndItsObjectWords) {
  // The board from SetUp was allocated before this gap, so a second one is made after it; freeing
  // the gap then gives the collector room to move that board down.
  const uint32_t gap = core::NewLocked(30000);
  ASSERT_NE(gap, 0u);
  *g_message_board = MessageBoardCreate();
  const uint32_t old_board = board();
  const uint32_t target = NewObject(1, 64);
  const uint32_t param = NewObject(2, 64);
  MessageSetInts(5, -1, -1, -1, -1, -1);
  MessageSetObjects(param, 0, 0, 0, 0, 0);
  ASSERT_EQ(Post(target, 0), 1);
  MessageSetObjects(param, 0, 0, 0, 0, 0);  // stays staged
  // Slot 9 lies past the six objects a setter can fill, so relocation has to follow this list's
  // own count and size.
  Board().gate_counts.objects = 10;          // a result list longer than the staged lists
  Board().gate_values.objects[9] = param;
  core::HeapFreeLocked(gap);

  SetRoots([] { app::ScriptRuntimeRelocate(); });
  core::GcCollect();

  EXPECT_LT(board(), old_board);
  const MessageRecord& m = Board().messages[0];
  EXPECT_EQ(At<test::FixtureObject>(m.recipient).id, 1u);
  EXPECT_EQ(At<test::FixtureObject>(Board().pool[m.param_start + 1]).id, 2u);
  EXPECT_EQ(uint32_t(Board().pool[m.param_start]), 5u) << "an integer is no pointer";
  EXPECT_EQ(At<test::FixtureObject>(Board().staged_objects[0]).id, 2u);
  ASSERT_NE(uint32_t(Board().staged_objects[0]), param) << "the object moved";
  EXPECT_EQ(uint32_t(Board().gate_values.objects[9]), uint32_t(Board().staged_objects[0]));
  EXPECT_EQ(Board().current_message, board() + uint32_t(offsetof(MessageBoard, null_message)));
  EXPECT_TRUE(test::CheckHeapInvariants());
}

}  // namespace
}  // namespace tarn::script
