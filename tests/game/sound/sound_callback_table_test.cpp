// The callback table's keys (from 0, never 0xFFFFFFFF, no key issued twice after the counter
// wraps), its refusals, the two handler calls, a registration without room, and item sets built
// as private copies or not at all.
#include "game/sound/manager/sound_callback_registry.h"

#include <gtest/gtest.h>

#include <vector>

#include "bridge/guest_function.h"
#include "game/sound/api_a/sound_heap.h"
#include "tests/game/sound/sound_container_fixture.h"

namespace tarn::sound {

// A registration stores a pair of handler addresses under a key, and the tests use that key to
// look the pair up, call it or remove it. Calls are seen through this vector: each handler appends
// a tag and its two arguments, then returns 5 or 6, so the result passed on tells which one ran.
// It lies outside the fixture because the handlers are free functions, and SetUp has to clear it
// because it outlives a test.
std::vector<uint32_t> g_table_calls;

uint32_t SoundTableTestHandlerA(uint32_t argument, uint32_t second) {
  g_table_calls.insert(g_table_calls.end(), {0xA, argument, second});
  return 5;
}
TARN_GUEST_FUNCTION(SoundTableTestHandlerA);
uint32_t SoundTableTestHandlerB(uint32_t argument, uint32_t handle) {
  g_table_calls.insert(g_table_calls.end(), {0xB, argument, handle});
  return 6;
}
TARN_GUEST_FUNCTION(SoundTableTestHandlerB);

namespace {

class SoundCallbackTableTest : public test::SoundContainerTest {
 protected:
  void SetUp() override {
    SoundContainerTest::SetUp();
    g_table_calls.clear();
    table_ = Scratch(sizeof(SoundCallbackRegistry));
    SoundListObjectCtor(table_);
    pair_ = Scratch(8);
    // No test expects 0xEEEE as a key, so a key that was never written shows up.
    key_ = Word(0xEEEE);
    args_ = Scratch(8);
  }
  void TearDown() override {
    // One test has already destroyed the table by then, so this call must also work on an empty
    // one.
    SoundCallbackRegistryDestroy(table_);
    SoundContainerTest::TearDown();
  }
  // pair_ is overwritten by each registration, so the table has to keep its own copy of both
  // words; otherwise the duplicate check would compare a pair with itself. The key is meaningful
  // only after a result of 0.
  uint32_t Register(uint32_t a, uint32_t b) {
    At<SoundCallbackRecord>(pair_) = {a, b};
    return SoundCallbackRegistryAdd(table_, pair_, key_);
  }
  uint32_t Key() { return At<be<uint32_t>>(key_); }
  SoundCallbackRegistry& T() { return At<SoundCallbackRegistry>(table_); }
  uint32_t table_ = 0, pair_ = 0, key_ = 0, args_ = 0;
};

TEST_F(SoundCallbackTableTest, KeysCountFromZeroAndRefusalsLeaveTheCounter) {
  const uint32_t a = TARN_GUEST_ADDRESS(SoundTableTestHandlerA), b = TARN_GUEST_ADDRESS(SoundTableTestHandlerB);
  ASSERT_EQ(Register(a, b), 0u);
  EXPECT_EQ(Key(), 0u);
  // Sharing one handler is no duplicate; both words have to match. 0x100 is never called, so it
  // need not be a real function.
  ASSERT_EQ(Register(a, 0x100), 0u);
  EXPECT_EQ(Key(), 1u);
  EXPECT_EQ(Register(a, b), kSoundFail) << "the same pair twice";
  EXPECT_EQ(Register(0, b), kSoundFail);
  EXPECT_EQ(Register(a, 0), kSoundFail);
  EXPECT_EQ(T().tree.count, 2u);
  EXPECT_EQ(uint32_t(int32_t(T().next_id)), 2u) << "refused pairs take no key";
  EXPECT_EQ(SoundCallbackRegistryRemove(table_, 7), kSoundFail);
  EXPECT_EQ(SoundCallbackTableContains(table_, 7), 0u);
  EXPECT_EQ(SoundCallbackRegistryRemove(table_, 1), 0u);
  EXPECT_EQ(SoundCallbackTableContains(table_, 1), 0u);
  EXPECT_EQ(SoundCallbackTableContains(table_, 0), 1u);
}

TEST_F(SoundCallbackTableTest, TheCounterWrapsPastTheLastKeyAndStepsOverLiveKeys) {
  const uint32_t a = TARN_GUEST_ADDRESS(SoundTableTestHandlerA);
  ASSERT_EQ(Register(a, 1), 0u);  // key 0 stays registered
  // Moves the counter close to its end by hand. It issues 0xFFFFFFFE and then stands at
  // 0xFFFFFFFF, where the registration is refused but the counter still steps on to 0, unlike with
  // a refused pair. The next registration finds 0 taken and gets 1.
  T().next_id = int32_t(0xFFFFFFFE);
  ASSERT_EQ(Register(a, 2), 0u);
  EXPECT_EQ(Key(), 0xFFFFFFFEu) << "above 0x7FFFFFFF: ordered unsigned";
  EXPECT_EQ(Register(a, 3), kSoundFail) << "0xFFFFFFFF is never issued";
  EXPECT_EQ(T().next_id, 0) << "the counter has wrapped";
  ASSERT_EQ(Register(a, 4), 0u);
  EXPECT_EQ(Key(), 1u) << "key 0 is still registered";
  EXPECT_EQ(SoundCallbackTableContains(table_, 0xFFFFFFFE), 1u);
  // Compared as signed, 0xFFFFFFFE would be -2 and sort before 0. Being the rightmost node shows
  // that the tree orders its keys unsigned.
  EXPECT_EQ(uint32_t(At<SoundCallbackElement>(T().tree.rightmost).id), 0xFFFFFFFEu);
}

TEST_F(SoundCallbackTableTest, HandlersAreCalledWithTheArgument) {
  ASSERT_EQ(Register(TARN_GUEST_ADDRESS(SoundTableTestHandlerA), TARN_GUEST_ADDRESS(SoundTableTestHandlerB)), 0u);
  // The first word of the argument block selects the registration, the second is handed to the
  // handler.
  At<be<uint32_t>>(args_) = Key();
  At<be<uint32_t>>(args_ + 4) = 0x1234;
  const uint32_t handle = Word(0);
  EXPECT_EQ(SoundCallbackTableCallB(table_, args_, handle), kSoundFail) << "a handle word of 0";
  EXPECT_TRUE(g_table_calls.empty()) << "handler B is not called";
  EXPECT_EQ(SoundCallbackRegistryCall(table_, args_, handle), 5u);
  At<be<uint32_t>>(handle) = 0x77;
  EXPECT_EQ(SoundCallbackTableCallB(table_, args_, handle), 6u);
  // Handler A receives the address of the handle word, handler B the value stored in it, 0x77.
  // That is why only the call to B depends on the word being non-zero.
  EXPECT_EQ(g_table_calls, (std::vector<uint32_t>{0xA, 0x1234, handle, 0xB, 0x1234, 0x77}));
  At<be<uint32_t>>(args_) = 9;
  EXPECT_EQ(SoundCallbackRegistryCall(table_, args_, handle), kSoundFail);
  EXPECT_EQ(SoundCallbackTableCallB(table_, args_, handle), kSoundFail);
}

TEST_F(SoundCallbackTableTest, ARegistrationWithoutRoomChangesNothingAndTheTableEmptiesItself) {
  ASSERT_EQ(Register(0x10, 0x20), 0u);
  // Leaves no memory for a new node. The failed attempt must not use up a key: the counter stays
  // at 1, and the retry after Release gets exactly that key.
  Exhaust();
  EXPECT_EQ(Register(0x11, 0x21), kSoundFail);
  Release();
  EXPECT_EQ(T().tree.count, 1u);
  EXPECT_EQ(T().next_id, 1);
  ASSERT_EQ(Register(0x11, 0x21), 0u);
  EXPECT_EQ(Key(), 1u);
  SoundCallbackRegistryDestroy(table_);  // not empty: reported, every node released
  EXPECT_EQ(T().tree.count, 0u);
  // In an empty tree leftmost points back into the table itself, at offset 4, and is not 0.
  EXPECT_EQ(T().tree.leftmost, table_ + 4);
}

TEST_F(SoundCallbackTableTest, AnItemSetHoldsPrivateCopiesOrNothing) {
  // An array of three guest addresses, each leading to an item of two words: 10 and 20, 11 and 21,
  // 12 and 22.
  const uint32_t items = Scratch(12);
  for (uint32_t i = 0; i < 3; ++i) {
    const uint32_t item = Scratch(8);
    At<be<uint32_t>>(item) = 10 + i;
    At<be<uint32_t>>(item + 4) = 20 + i;
    At<be<uint32_t>>(items + 4 * i) = item;
  }
  const uint32_t result = Word(0xEEEE);
  ASSERT_EQ(SoundItemSetCreate(table_, 0x103, items, result), 0u) << "the count is the low byte";
  const uint32_t set = At<be<uint32_t>>(result);
  ASSERT_NE(set, 0u);
  EXPECT_EQ(At<SoundItemSet2>(set).count, 3);
  // Follows the first address and turns the caller's 10 into 99. The loop must still find 10,
  // which it would not if the set had kept the caller's addresses.
  At<be<uint32_t>>(At<be<uint32_t>>(items)) = 99;  // the caller's item changes afterwards
  const uint32_t table = At<SoundItemSet2>(set).items;
  for (uint32_t i = 0; i < 3; ++i) {
    const uint32_t copy = At<be<uint32_t>>(table + 4 * i);
    EXPECT_EQ(At<be<uint32_t>>(copy), 10 + i);
    EXPECT_EQ(At<be<uint32_t>>(copy + 4), 20 + i);
    // The set comes as separate blocks that the caller has to free one by one. The copies go
    // before the table, because their addresses are read out of it.
    SoundHeapFree(copy);
  }
  SoundHeapFree(table);
  SoundHeapFree(set);
  // 0x100 is not 0, but its low byte is. The refusal also overwrites the earlier result with 0, so
  // no stale set address is left behind.
  EXPECT_EQ(SoundItemSetCreate(table_, 0x100, items, result), kSoundFail) << "a count byte of 0";
  EXPECT_EQ(At<be<uint32_t>>(result), 0u);
  EXPECT_EQ(SoundItemSetCreate(table_, 1, 0, result), kSoundFail);
  // Even with valid items the creation fails without memory, and the result word must not name a
  // half-built set.
  Exhaust();
  EXPECT_EQ(SoundItemSetCreate(table_, 3, items, result), kSoundFail);
  Release();
  EXPECT_EQ(At<be<uint32_t>>(result), 0u);
}

}  // namespace
}  // namespace tarn::sound
