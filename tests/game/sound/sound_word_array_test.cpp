// The path layer's growable word arrays and its list insertions.
#include "game/sound/ambient/sound_word_array.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "game/sound/ambient/sound_list_insert.h"
#include "game/sound/voices/sound_list_append.h"
#include "tests/game/sound/path_layer_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::sound {
namespace {

class SoundWordArrayTest : public test::PathLayerTest {
 protected:
  SoundWordArray& Array(uint32_t a) { return At<SoundWordArray>(a); }
  uint32_t At32(uint32_t a, uint32_t i) { return At<be<uint32_t>>(Array(a).data + 4 * i); }
  void Release(uint32_t a) {
    SoundHeapFree(Array(a).data);
    Array(a) = {0, 0, 0};
  }
};

TEST_F(SoundWordArrayTest, AppendsGrowByThirtyTwoWordsAndKeepTheirOrder) {
  const uint32_t a = Record(sizeof(SoundWordArray));
  EXPECT_EQ(SoundWordArrayPush(a, Word(100)), a);
  EXPECT_EQ(Array(a).count, 1u);
  EXPECT_EQ(Array(a).capacity, 32u);
  EXPECT_EQ(Bytes(), 128u);
  for (uint32_t i = 1; i < 33; ++i) SoundWordArrayPushB(a, Word(100 + i));
  EXPECT_EQ(Array(a).count, 33u);
  EXPECT_EQ(Array(a).capacity, 64u) << "the 33rd word grows the array by 32, not by doubling";
  EXPECT_EQ(Bytes(), 256u) << "the old block went back";
  for (uint32_t i = 0; i < 33; ++i) EXPECT_EQ(At32(a, i), 100 + i);
  Release(a);
}

TEST_F(SoundWordArrayTest, FrontInsertsMoveTheWordsUp) {
  const uint32_t a = Record(sizeof(SoundWordArray));
  SoundWordArrayInsertFront(a, Word(5));
  EXPECT_EQ(Array(a).capacity, 32u);
  EXPECT_EQ(Array(a).count, 1u);
  EXPECT_EQ(At32(a, 0), 5u);
  SoundWordArrayInsertFront(a, Word(7));
  EXPECT_EQ(At32(a, 0), 7u);
  EXPECT_EQ(At32(a, 1), 5u);
  for (uint32_t i = 2; i < 33; ++i) SoundWordArrayInsertFront(a, Word(i + 10));
  EXPECT_EQ(Array(a).capacity, 64u);
  EXPECT_EQ(At32(a, 0), 42u) << "the 33rd word at the front";
  for (uint32_t i = 1; i < 31; ++i) EXPECT_EQ(At32(a, i), 42u - i);
  EXPECT_EQ(At32(a, 31), 7u);
  EXPECT_EQ(At32(a, 32), 5u);
  Release(a);
}

// The block that an emptied array still holds is taken again, so appends after a reset leak
// nothing; a smaller or missing block still gets a fresh one.
TEST_F(SoundWordArrayTest, AnEmptiedArrayReusesItsBlock) {
  const uint32_t a = Record(sizeof(SoundWordArray));
  for (uint32_t i = 0; i < 40; ++i) SoundWordArrayPush(a, Word(i));
  const uint32_t block = Array(a).data;
  Array(a).count = 0;
  SoundWordArrayPush(a, Word(9));
  EXPECT_EQ(Array(a).count, 1u);
  EXPECT_EQ(Array(a).capacity, 32u);
  EXPECT_EQ(Array(a).data, block);
  EXPECT_EQ(At32(a, 0), 9u);
  EXPECT_EQ(Bytes(), 64u * 4) << "no second block";
  Release(a);

  // A reserve of 8 words is too small for a 32-word start: a fresh block replaces it.
  SoundWordArrayReserve(a, 8);
  EXPECT_EQ(Array(a).capacity, 8u);
  EXPECT_EQ(Array(a).count, 0u);
  EXPECT_EQ(Bytes(), 32u);
  SoundWordArrayPush(a, Word(1));
  EXPECT_EQ(Array(a).capacity, 32u);
  EXPECT_EQ(Bytes(), 128u) << "the reserved block went back";
  Release(a);
}

TEST_F(SoundWordArrayTest, WithoutStorageTheWordIsDroppedAndTheNextAppendTriesAgain) {
  const uint32_t a = Record(sizeof(SoundWordArray));
  orvix::test::LogCapture log;
  FailAllocations();
  EXPECT_EQ(SoundWordArrayPush(a, Word(1)), a);
  SoundWordArrayInsertFront(a, Word(1));
  EXPECT_EQ(Array(a).count, 0u);
  EXPECT_EQ(Array(a).data, 0u);
  EXPECT_EQ(Bytes(), 0u);
  EXPECT_FALSE(log.lines().empty());
  SoundHeapSetFailureFilter({});
  SoundWordArrayPush(a, Word(3));
  EXPECT_EQ(Array(a).count, 1u) << "a data word of 0 gets a fresh block";
  for (uint32_t i = 1; i < 32; ++i) SoundWordArrayPush(a, Word(i));

  // A failed growth: the capacity is already raised, the data gone, the count kept.
  FailAllocations();
  SoundWordArrayPush(a, Word(99));
  EXPECT_EQ(Array(a).count, 32u);
  EXPECT_EQ(Array(a).capacity, 64u);
  EXPECT_EQ(Array(a).data, 0u);
  EXPECT_EQ(Bytes(), 0u) << "the old block went back with the failed reallocation";
  SoundHeapSetFailureFilter({});
  SoundWordArrayPush(a, Word(99));
  EXPECT_EQ(Array(a).count, 32u) << "data 0 with a count: every later append is dropped";
  EXPECT_EQ(Bytes(), 0u);
}

TEST_F(SoundWordArrayTest, ACountThatWouldWrapIsRefused) {
  const uint32_t a = Record(sizeof(SoundWordArray));
  Array(a) = {0xFFFFFFF0u, 0xFFFFFFF0u, 0x1000};
  orvix::test::LogCapture log;
  EXPECT_FALSE(SoundWordArrayMakeRoom(a, 0x20));
  EXPECT_FALSE(SoundWordArrayMakeRoom(a, 1)) << "past the words whose bytes fit 32 bits";
  EXPECT_EQ(Array(a).data, 0x1000u) << "nothing changed";
  EXPECT_EQ(Array(a).capacity, 0xFFFFFFF0u);
  // A capacity word above the count is no room either: the push is refused as the room is.
  Array(a) = {0xFFFFFFF0u, 0xFFFFFFF8u, 0x1000};
  EXPECT_EQ(SoundWordArrayPushValue(a, 7), a);
  EXPECT_EQ(Array(a).count, 0xFFFFFFF0u);
  Array(a) = {0, 0, 0};
  EXPECT_FALSE(SoundWordArrayMakeRoom(a, 0xFFFFFFFFu));
  EXPECT_EQ(log.lines().size(), 4u);
}

TEST_F(SoundWordArrayTest, ReserveAndAssignCopyTheWords) {
  const uint32_t a = Record(sizeof(SoundWordArray));
  const uint32_t b = Record(sizeof(SoundWordArray));
  for (uint32_t i = 0; i < 3; ++i) SoundWordArrayPush(a, Word(i + 1));
  SoundWordArrayReserve(a, 100);
  EXPECT_EQ(Array(a).capacity, 100u);
  EXPECT_EQ(Array(a).count, 3u);
  EXPECT_EQ(At32(a, 2), 3u);
  SoundWordArrayReserve(a, 50);
  EXPECT_EQ(Array(a).capacity, 100u) << "never shrinks";

  SoundWordArrayAssign(b, a);
  EXPECT_EQ(Array(b).capacity, 100u);
  EXPECT_EQ(Array(b).count, 3u);
  EXPECT_NE(Array(b).data, Array(a).data);
  EXPECT_EQ(At32(b, 0), 1u);
  EXPECT_EQ(At32(b, 2), 3u);

  // A failed replacement leaves an empty destination, not a count without data.
  Release(b);
  SoundWordArrayPush(b, Word(1));
  for (uint32_t i = 0; i < 40; ++i) SoundWordArrayPush(a, Word(i));
  FailAllocations();
  SoundWordArrayAssign(b, a);
  EXPECT_EQ(Array(b).count, 0u);
  EXPECT_EQ(Array(b).capacity, 0u);
  EXPECT_EQ(Array(b).data, 0u);
  SoundHeapSetFailureFilter({});
  Release(a);
  EXPECT_EQ(Bytes(), 0u);
}

class SoundListTest : public test::PathLayerTest {
 protected:
  SoundList& List(uint32_t l) { return At<SoundList>(l); }
  SoundListNode& Node(uint32_t n) { return At<SoundListNode>(n); }
  // The payloads from head to tail, with every link checked against its neighbour.
  std::vector<uint32_t> Walk(uint32_t l) {
    std::vector<uint32_t> out;
    uint32_t prev = 0;
    for (uint32_t n = List(l).head; n != 0; n = Node(n).next) {
      EXPECT_EQ(Node(n).prev, prev);
      out.push_back(Node(n).payload);
      prev = n;
    }
    EXPECT_EQ(List(l).tail, prev);
    EXPECT_EQ(List(l).count, out.size());
    return out;
  }
};

TEST_F(SoundListTest, PrependAppendAndInsertKeepBothLinks) {
  const uint32_t l = Record(sizeof(SoundList));
  SoundListPrepend(l, 1);
  const uint32_t a = List(l).head;
  EXPECT_EQ(List(l).tail, a);
  EXPECT_EQ(Node(a).next, 0u);
  EXPECT_EQ(Node(a).prev, 0u);
  SoundListPrepend(l, 2);
  EXPECT_EQ(Node(a).prev, List(l).head);
  EXPECT_EQ(Node(List(l).head).next, a);
  EXPECT_EQ(List(l).tail, a);
  EXPECT_EQ(Walk(l), (std::vector<uint32_t>{2, 1}));

  SoundListAppendB(l, 3);
  SoundListInsertBefore(l, a, 4);     // in the middle
  SoundListInsertBefore(l, List(l).head, 5);  // in front of the head
  SoundListInsertBefore(l, 0, 6);     // node 0 prepends
  EXPECT_EQ(Walk(l), (std::vector<uint32_t>{6, 5, 2, 4, 1, 3}));

  SoundListUnlink(l, List(l).head);
  SoundListUnlink(l, List(l).tail);
  SoundListUnlink(l, a);
  EXPECT_EQ(Walk(l), (std::vector<uint32_t>{5, 2, 4}));
  SoundListFreeAll(l);
  EXPECT_EQ(Walk(l), (std::vector<uint32_t>{}));
  EXPECT_EQ(Bytes(), 0u);
  SoundListAppendB(l, 7);
  EXPECT_EQ(Walk(l), (std::vector<uint32_t>{7}));
  SoundListFreeAll(l);
}

TEST_F(SoundListTest, InsertionsReturnTheirNodeAndUnlinksKeepTheEnds) {
  const uint32_t l = Record(sizeof(SoundList));
  const uint32_t object = Record(16);
  At<be<uint32_t>>(object) = 0xABCD;
  const uint32_t a = SoundListAppend(l, Word(object));
  ASSERT_NE(a, 0u);
  EXPECT_EQ(Node(a).payload, object) << "the word read through the pointer";
  EXPECT_EQ(List(l).head, a);
  EXPECT_EQ(List(l).tail, a);
  SoundListUnlink(l, a);
  EXPECT_EQ(List(l).head, 0u) << "the only node: the list is empty";
  EXPECT_EQ(List(l).tail, 0u);
  EXPECT_EQ(List(l).count, 0u);

  const uint32_t n1 = SoundListAppendB(l, 1);
  const uint32_t n2 = SoundListAppendB(l, 2);
  const uint32_t n3 = SoundListAppendB(l, 3);
  EXPECT_EQ(SoundListInsertBefore(l, n1, 0), List(l).head);
  SoundListUnlink(l, List(l).head);
  EXPECT_EQ(List(l).head, n1);
  EXPECT_EQ(Node(n1).prev, 0u);
  SoundListUnlink(l, n3);
  EXPECT_EQ(List(l).tail, n2);
  EXPECT_EQ(Node(n2).next, 0u);
  EXPECT_EQ(SoundListPrepend(l, object), List(l).head);
  SoundListFreeAll(l);
  EXPECT_EQ(At<be<uint32_t>>(object), 0xABCDu) << "payloads outlive their nodes";
  EXPECT_EQ(Bytes(), 0u);
  FailAllocations();
  EXPECT_EQ(SoundListAppendB(l, 1), 0u);
  EXPECT_EQ(SoundListAppend(l, Word(1)), 0u);
  EXPECT_EQ(SoundListInsertBefore(l, 0, 1), 0u);
  EXPECT_EQ(List(l).count, 0u);
}

// A node that cannot be had leaves no dangling or partial node: every insertion keeps the list.
TEST_F(SoundListTest, AFailedNodeLeavesTheListAsItWas) {
  const uint32_t l = Record(sizeof(SoundList));
  SoundListAppendB(l, 1);
  SoundListAppendB(l, 2);
  const SoundList before = List(l);
  const uint32_t bytes = Bytes();
  orvix::test::LogCapture log;
  FailAllocations();
  SoundListPrepend(l, 9);
  SoundListAppendB(l, 9);
  SoundListInsertBefore(l, List(l).tail, 9);
  SoundListInsertBefore(l, 0, 9);
  SoundHeapSetFailureFilter({});
  const std::vector<std::string> lines = log.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.find("no node") != std::string::npos; }),
            4);
  EXPECT_EQ(List(l).head, before.head);
  EXPECT_EQ(List(l).tail, before.tail);
  EXPECT_EQ(Bytes(), bytes);
  EXPECT_EQ(Walk(l), (std::vector<uint32_t>{1, 2}));
  SoundListFreeAll(l);
}

}  // namespace
}  // namespace tarn::sound
