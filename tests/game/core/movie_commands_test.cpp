/*
 * Checks the movie command queue, its slots and its helper routines on a guest heap with no movie
 * thread running, so queued commands stay in place to be inspected. The fixture publishes a zeroed
 * context, and the creators link slots and commands onto the lists that start in it. The tests
 * walk those lists and compare fields directly. Commands still queued at the end are destroyed
 * through their own class tables before the heap fixture closes.
 */
#include "game/core/movie_commands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "bridge/module.h"
#include "game/core/movie_threads.h"
#include "orvix/console/crt_random.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/heap_fixture.h"

namespace tarn::core {

// A counted object whose deleting destructor records its calls.
std::vector<uint32_t> g_destroyed;
// Returns without freeing, so a destroyed object's address cannot be handed out again while a test
// still compares it with g_destroyed.
uint32_t RecordingDestroy(uint32_t object, uint32_t) {
  g_destroyed.push_back(object);
  return object;
}
TARN_GUEST_FUNCTION(RecordingDestroy);

namespace {

class MovieCommandsTest : public test::CollectorTest {
 protected:
  void SetUp() override {
    CollectorTest::SetUp();
    tarnbrumo_RegisterFunctions(&function_table());
    MovieLocksStaticInit();
    MovieCommandTablesStaticInit();
    context_ = orvix::console::GuestMalloc(sizeof(MovieThreadContext));
    // Zero list heads mean empty lists, and a zero key_counter makes the first key predictable.
    orvix::console::GuestMemset(context_, 0, sizeof(MovieThreadContext));
    *g_movie_context = context_;
    *g_pair_list = {0, 0, 0};
    // The record is global and would carry over from one test to the next.
    g_destroyed.clear();
  }
  void TearDown() override {
    // next is read before the call because a deleting destructor given 1 also frees the command.
    for (uint32_t c = Context().commands; c != 0;) {
      const uint32_t next = At<MovieCommand>(c).next;
      bridge::GuestInvoke<uint32_t>(At<MovieCommandTable>(At<MovieCommand>(c).class_table).slots[0], c, 1u);
      c = next;
    }
    CollectorTest::TearDown();
  }
  MovieThreadContext& Context() { return At<MovieThreadContext>(context_); }

  // count is the starting value as given; creating the object adds no reference. The table's first
  // word is the destructor that is reached when the count falls to 0.
  uint32_t NewCounted(uint32_t count) {
    const uint32_t table = NewLocked(8);
    At<orvix::be<uint32_t>>(table) = TARN_GUEST_ADDRESS(RecordingDestroy);
    const uint32_t object = NewLocked(sizeof(IntrusiveRefCounted));
    At<IntrusiveRefCounted>(object) = {table, count};
    return object;
  }
  uint32_t Count(uint32_t object) { return At<IntrusiveRefCounted>(object).count; }

  std::vector<uint32_t> Commands() {
    std::vector<uint32_t> out;
    for (uint32_t c = Context().commands; c != 0; c = At<MovieCommand>(c).next) out.push_back(c);
    return out;
  }
  // The 9 in the second field comes back as the open command's track.
  uint32_t NameRecord(const char* name) {
    const uint32_t text = NewLocked(uint32_t(std::strlen(name) + 1));
    std::memcpy(&At<char>(text), name, std::strlen(name) + 1);
    const uint32_t record = NewLocked(sizeof(MovieNameRecord));
    At<MovieNameRecord>(record) = {text, 9, {}};
    return record;
  }

  uint32_t context_ = 0;
};

TEST_F(MovieCommandsTest, RefPtrAssignKeepsTheCounts) {
  const uint32_t slot = NewLocked(4);
  At<orvix::be<uint32_t>>(slot) = 0;
  // a starts at 0, so the slot becomes its sole owner. b starts at 1, as if held elsewhere, and
  // therefore outlives the slot's reference.
  const uint32_t a = NewCounted(0);
  const uint32_t b = NewCounted(1);
  EXPECT_EQ(RefPtrAssign(slot, a), slot);
  EXPECT_EQ(Count(a), 1u);
  RefPtrAssign(slot, a);
  EXPECT_EQ(Count(a), 1u) << "assigning what the slot holds changes nothing";
  RefPtrAssign(slot, b);
  EXPECT_EQ(g_destroyed, std::vector<uint32_t>{a}) << "the last reference destroys";
  EXPECT_EQ(Count(b), 2u);
  const uint32_t other = NewLocked(4);
  At<orvix::be<uint32_t>>(other) = 0;
  // The second slot raises b from 2 to 3, so clearing the first one leaves 2.
  RefPtrAssign(other, b);
  RefPtrAssign(slot, 0);
  EXPECT_EQ(Count(b), 2u) << "a count of 3 drops to 2 without a destroy";
  EXPECT_EQ(g_destroyed.size(), 1u);
  EXPECT_EQ(At<orvix::be<uint32_t>>(slot), 0u);
}

TEST_F(MovieCommandsTest, CreatorsQueueTheirCommandsInOrder) {
  LockedListNewNode();
  LockedListPostKind2();
  LockedListPostValue(context_, 77);
  LockedListPostFloat(0.25f);
  const auto commands = Commands();
  ASSERT_EQ(commands.size(), 4u);
  EXPECT_EQ(At<LockedListNode>(commands[0]).kind, uint32_t(kMovieNodeKind3));
  EXPECT_EQ(At<LockedListNode>(commands[0]).base.argument, kMovieNoArgument);
  EXPECT_EQ(At<LockedListNode>(commands[1]).kind, uint32_t(kMovieNodeKind2));
  EXPECT_EQ(At<LockedListNode>(commands[2]).kind, uint32_t(kMovieNodeValue));
  EXPECT_EQ(At<LockedListNode>(commands[2]).base.argument, 77u);
  EXPECT_FLOAT_EQ(At<MovieFloatCommand>(commands[3]).value, 0.25f);
  LockedListAppend(context_, 0);
  EXPECT_EQ(Commands().size(), 4u) << "appending nothing changes nothing";
}

TEST_F(MovieCommandsTest, OpenRequestsQueueASlotAndACommandWithConsecutiveKeys) {
  const uint32_t record = NameRecord("game:\\movies\\intro.tmv");
  // With the counter at the mask, the first request takes the mask itself as key and the next one
  // (mask + 1) & mask = 0.
  Context().key_counter = kMovieKeyMask;
  const uint32_t first = MovieOpenRequest(0, record, 0x1234, 1, 2, 3);
  const uint32_t second = MovieOpenRequest(0, record, 0, 0, 0, 0);
  EXPECT_EQ(first, kMovieKeyMask);
  EXPECT_EQ(second, 0u) << "the key wraps to 0";
  const uint32_t head = context_ + offsetof(MovieThreadContext, slots);
  const uint32_t slot = ListFindByKey(head, first);
  ASSERT_NE(slot, 0u);
  EXPECT_EQ(At<MovieSlot>(slot).pending, 1);
  EXPECT_EQ(At<MovieSlot>(slot).done, 0);
  EXPECT_EQ(At<MovieSlot>(slot).material_slot, 0xFF);
  // New slots go to the end of the list, so the second request's slot follows the first.
  EXPECT_EQ(At<MovieSlot>(slot).next, ListFindByKey(head, second));
  EXPECT_EQ(ListFindByKey(head, 5), 0u);
  const auto commands = Commands();
  ASSERT_EQ(commands.size(), 2u);
  const MovieOpenCommand& c = At<MovieOpenCommand>(commands[0]);
  EXPECT_EQ(c.base.argument, first);
  EXPECT_EQ(c.track, 9u);
  EXPECT_EQ(c.end_frame, 0x1234);
  EXPECT_EQ(c.front_pair, 1);
  EXPECT_EQ(c.preload, 2);
  EXPECT_EQ(c.keep_sound, 3);
  EXPECT_STREQ(&At<char>(c.name), "game:\\movies\\intro.tmv");
  EXPECT_NE(uint32_t(c.name), At<MovieNameRecord>(record).name.get()) << "the command owns a copy";
}

TEST_F(MovieCommandsTest, ListFindByKeyTakesTheFirstOfDuplicates) {
  const uint32_t head = NewLocked(4);
  At<orvix::be<uint32_t>>(head) = 0;
  // Key 0 is a valid key, but an empty list still gives 0 for not found.
  EXPECT_EQ(ListFindByKey(head, 0), 0u);
  const uint32_t a = NewLocked(sizeof(MovieSlot));
  const uint32_t b = NewLocked(sizeof(MovieSlot));
  orvix::console::GuestMemset(a, 0, sizeof(MovieSlot));
  orvix::console::GuestMemset(b, 0, sizeof(MovieSlot));
  At<MovieSlot>(a).key = 4;
  At<MovieSlot>(a).next = b;
  At<MovieSlot>(b).key = 4;
  At<orvix::be<uint32_t>>(head) = a;
  EXPECT_EQ(ListFindByKey(head, 4), a);
}

TEST_F(MovieCommandsTest, PairListGrowsOneTwoFour) {
  // Capacity doubles only when the list is full: the third append finds 2 of 2 used and grows to
  // 4, the fifth finds 4 of 4 and grows to 8.
  const std::pair<uint32_t, uint32_t> expected[] = {{1, 1}, {2, 2}, {3, 4}, {4, 4}, {5, 8}};
  std::set<uint32_t> slots;
  for (const auto& [count, capacity] : expected) {
    const uint32_t slot = PairListAppendSlot();
    ASSERT_NE(slot, 0u);
    EXPECT_EQ(g_pair_list->count, count);
    EXPECT_EQ(g_pair_list->capacity, capacity);
    EXPECT_EQ(slot, g_pair_list->data + (count - 1) * 8);
    // Offsets are kept instead of addresses because growth may move the data.
    slots.insert(slot - g_pair_list->data);
  }
  EXPECT_EQ(slots.size(), 5u);
}

TEST_F(MovieCommandsTest, RandomInRangeStaysInsideAndAnEmptyRangeGivesItsBound) {
  orvix::console::GuestSrand(5);
  std::set<int32_t> seen;
  for (int i = 0; i < 200; ++i) seen.insert(RandomInRange(10, 13));
  // The upper bound is excluded: 13 never appears.
  EXPECT_EQ(seen, (std::set<int32_t>{10, 11, 12}));
  EXPECT_EQ(RandomInRange(7, 7), 7);
  EXPECT_EQ(RandomInRange(-3, -3), -3);
  for (int i = 0; i < 50; ++i) {
    // The width is 17 - 20 = -3. A non-negative number modulo -3 gives 0 to 2, hence 20 to 22.
    const int32_t r = RandomInRange(20, 17);  // a reversed range keeps the signed remainder
    EXPECT_GE(r, 20);
    EXPECT_LE(r, 22);
  }
  // The difference of these bounds, 2^32 - 1, does not fit in int32_t.
  const int32_t wide = RandomInRange(INT32_MIN, INT32_MAX);
  EXPECT_GE(wide, INT32_MIN);
}

TEST_F(MovieCommandsTest, DestroyingTheOpenCommandFreesItsName) {
  const uint32_t record = NameRecord("game:\\a.tmv");
  MovieOpenRequest(0, record, 0, 0, 0, 0);
  const uint32_t command = Commands().at(0);
  // Unlinks the command so that TearDown does not visit it after it has been freed below.
  Context().commands = 0;
  // Flag 0 runs the destructor but keeps the block, so its fields can still be read and the test
  // must free it.
  EXPECT_EQ(MovieOpenCommandDestroy(command, 0), command);
  EXPECT_EQ(At<MovieOpenCommand>(command).name, 0u);
  // The destructor ends with the base command's table in place, as a C++ base destructor does.
  EXPECT_EQ(At<MovieCommand>(command).class_table, g_movie_command_table.address());
  HeapFreeLocked(command);
  EXPECT_NE(NewLocked16(), 0u);
}

}  // namespace
}  // namespace tarn::core
