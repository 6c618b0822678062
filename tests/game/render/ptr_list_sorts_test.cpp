// The pointer-list radix sorts (stable, in place, the scratch grown on demand) and the front drop
// of a pair of word arrays.
#include "game/render/ptr_list_sorts.h"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "game/core/heap.h"
#include "game/render/renderer.h"
#include "orvix/console/virtual_memory.h"
#include "tests/support/heap_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::render {
namespace {

// Lists are built in guest memory, and the elements' addresses are kept in input order. A sort is
// then judged by comparing the list's addresses with the ones expected, which also shows whether
// equal keys kept their order.
class PtrListSortsTest : public test::GameHeapTest {
 protected:
  static constexpr uint32_t kElementSize = 64;
  // Takes the heap lock for just this allocation. It gives 0 when the heap has no room, which the
  // out-of-memory test relies on to stop.
  uint32_t New(uint32_t size) {
    core::HeapLockScope lock;
    return core::NewLockedZeroed(size);
  }
  // A list of one element per key word (the word at +56).
  uint32_t List(const std::vector<uint32_t>& keys, std::vector<uint32_t>* elements) {
    const uint32_t list = New(sizeof(core::ShortArray));
    core::ShortArray& l = At<core::ShortArray>(list);
    // An empty list gets a data address of 0 instead of an empty block, so the sorts must cope
    // with having no array.
    l.data = keys.empty() ? 0u : New(uint32_t(keys.size()) * 4);
    l.capacity = uint16_t(keys.size());
    l.count = uint16_t(keys.size());
    for (uint32_t i = 0; i < keys.size(); ++i) {
      const uint32_t e = New(kElementSize);
      At<orvix::be<uint32_t>>(e + 56) = keys[i];
      At<orvix::be<uint32_t>>(l.data + 4 * i) = e;
      elements->push_back(e);
    }
    return list;
  }
  std::vector<uint32_t> Order(uint32_t list) {
    const core::ShortArray& l = At<core::ShortArray>(list);
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < l.count; ++i) out.push_back(At<orvix::be<uint32_t>>(l.data + 4 * i));
    return out;
  }
};

// The reciprocal sort reads its key as a float from the same word at +56, so float keys are stored
// by their bit pattern.
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

// The order column lists input indices in sorted order: keys 7, 3, 7, 3, 7 give 1, 3, 0, 2, 4,
// both threes first and each group in input order. Sorting by reciprocal puts larger floats first,
// since 2.0, 0.5 and 1.0 become 0.5, 2 and 1. Zero, negative zero and negatives all count as last
// and keep their order.
TEST_F(PtrListSortsTest, WordAndReciprocalKeysSortStably) {
  using Sort = void (*)(uint32_t, uint32_t);
  struct Case {
    const char* name;
    Sort sort;
    std::vector<uint32_t> keys;
    std::vector<uint32_t> order;  // indices of the input elements
  } cases[] = {
      {"empty", PtrListSortByWordKey, {}, {}},
      {"one", PtrListSortByWordKey, {5}, {0}},
      {"every byte counts", PtrListSortByWordKey, {0x01000000, 0x00010000, 0x00000100, 0x00000001, 0}, {4, 3, 2, 1, 0}},
      {"unsigned", PtrListSortByWordKey, {0x80000000, 0x7FFFFFFF}, {1, 0}},
      {"equal keys keep their order", PtrListSortByWordKey, {7, 3, 7, 3, 7}, {1, 3, 0, 2, 4}},
      {"reciprocal: 2.0, 1.0, 0.5", PtrListSortByReciprocal, {Bits(2.0f), Bits(0.5f), Bits(1.0f)}, {0, 2, 1}},
      {"reciprocal: not positive goes last, stably", PtrListSortByReciprocal,
       {Bits(0.0f), Bits(4.0f), Bits(-1.0f), Bits(-0.0f)}, {1, 0, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> elements;
    const uint32_t list = List(c.keys, &elements);
    const uint32_t data = At<core::ShortArray>(list).data;
    c.sort(list, 0);
    std::vector<uint32_t> expected;
    for (uint32_t i : c.order) expected.push_back(elements[i]);
    EXPECT_EQ(Order(list), expected);
    EXPECT_EQ(uint32_t(At<core::ShortArray>(list).data), data) << "sorted in the list's own data";
    EXPECT_EQ(uint32_t(At<core::ShortArray>(list).count), c.keys.size());
    // The scratch is kept from one row to the next, so it may be larger than this row needs.
    EXPECT_GE(uint32_t(g_sort_scratch->capacity), c.keys.size());
  }
}

// The key is reached in two steps: the word at +4 of the element leads to a block whose byte at
// +24 says whether it has a key and whose word at +36 points to it. The last element holds 99 with
// the byte at 0, so it sorts as 0 and comes first.
TEST_F(PtrListSortsTest, LinkedKeysAndElementsWithoutOne) {
  std::vector<uint32_t> elements;
  const uint32_t list = List({0, 0, 0, 0}, &elements);
  const uint32_t keys[4] = {30, 10, 20, 99};
  const bool has_key[4] = {true, true, true, false};  // the last sorts as 0
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t linked = New(40), key = New(4);
    At<orvix::be<uint32_t>>(key) = keys[i];
    At<uint8_t>(linked + 24) = has_key[i] ? 1 : 0;
    At<orvix::be<uint32_t>>(linked + 36) = key;
    At<orvix::be<uint32_t>>(elements[i] + 4) = linked;
  }
  PtrListSortByLinkedKey(list, 0);
  EXPECT_EQ(Order(list), (std::vector<uint32_t>{elements[3], elements[1], elements[2], elements[0]}));
}

TEST_F(PtrListSortsTest, TheScratchGrowsAndIsKept) {
  std::vector<uint32_t> elements;
  std::vector<uint32_t> keys(300);
  // Gives 300 different keys below 1000, such as 0, 919 and 838, so more than the lowest byte has
  // to be sorted.
  for (uint32_t i = 0; i < keys.size(); ++i) keys[i] = (i * 7919u) % 1000u;
  const uint32_t list = List(keys, &elements);
  PtrListSortByWordKey(list, 0);
  const std::vector<uint32_t> order = Order(list);
  for (uint32_t i = 1; i < order.size(); ++i) {
    ASSERT_LE(uint32_t(At<orvix::be<uint32_t>>(order[i - 1] + 56)), uint32_t(At<orvix::be<uint32_t>>(order[i] + 56)));
  }
  const uint32_t scratch = g_sort_scratch->data;
  std::vector<uint32_t> few;
  PtrListSortByWordKey(List({2, 1}, &few), 0);
  EXPECT_EQ(uint32_t(g_sort_scratch->data), scratch) << "a smaller list reuses the scratch";
  // The capacity stays at the 300 elements of the larger list and does not shrink to 2.
  EXPECT_EQ(uint32_t(g_sort_scratch->capacity), 300u);
}

TEST_F(PtrListSortsTest, APassPastTheKeysBitsKeepsTheOrder) {
  std::vector<uint32_t> elements;
  const uint32_t list = List({3, 1, 2}, &elements);
  const uint32_t out = New(3 * 4);
  // A shift of 32 lies past the last key bit, so all keys must fall into one bucket. In plain C++
  // shifting a 32-bit value by 32 is undefined, so this case needs handling of its own.
  RadixPassByWordKey(At<core::ShortArray>(list).data, out, 3, 32, 0);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(uint32_t(At<orvix::be<uint32_t>>(out + 4 * i)), elements[i]) << i;
  // The pass writes to out and leaves the source alone, so a second pass can start from the same
  // data. By the lowest byte, key 1 at index 1 comes first.
  RadixPassByWordKey(At<core::ShortArray>(list).data, out, 3, 0, 0);
  EXPECT_EQ(uint32_t(At<orvix::be<uint32_t>>(out)), elements[1]);
}

TEST_F(PtrListSortsTest, WithoutRoomForTheScratchTheListIsLeftAsItWas) {
  std::vector<uint32_t> elements;
  const uint32_t list = List({3, 1, 2}, &elements);
  orvix::test::LogCapture log;
  ReserveFreeSpace(orvix::console::kUserRangeStart, orvix::console::kUserRangeEnd);
  // Take what the heap still holds, so that the scratch cannot be had.
  std::vector<uint32_t> taken;
  // Starts with 1 MB blocks and halves the size after each refusal, down to 4 bytes, so even small
  // gaps are used up. The list was built earlier because nothing can be allocated after this.
  for (uint32_t size = 0x100000; size >= 4;) {
    const uint32_t block = New(size);
    if (block != 0) {
      taken.push_back(block);
    } else {
      size /= 2;
    }
  }
  PtrListSortByWordKey(list, 0);
  UnblockFreeSpace();
  EXPECT_EQ(Order(list), elements);
  EXPECT_EQ(uint32_t(g_sort_scratch->capacity), 0u);
  EXPECT_EQ(log.Count("list left unsorted"), 1u);
}

// Both arrays drop the same number of words, and the second's new count is the first's new count
// capped by the second's capacity. With counts of 5, a capacity of 3 and one word dropped, that is
// 4 and min(4, 3) = 3. When nothing remains, no words are moved, so word 0 is still 100.
TEST_F(PtrListSortsTest, ParallelArraysDropFront) {
  struct Case {
    const char* name;
    uint16_t first_count, second_count, second_capacity;
    uint32_t n;
    uint16_t first_after, second_after;
    uint32_t first_word;  // word 0 afterwards (words are 100 + i and 200 + i)
  } cases[] = {
      {"nothing", 5, 5, 8, 0, 5, 5, 100},
      {"two", 5, 5, 8, 2, 3, 3, 102},
      {"all of the first count", 5, 5, 8, 5, 0, 0, 100},
      {"the second follows the first's count", 5, 2, 8, 1, 4, 4, 101},
      {"past the count empties both", 5, 5, 8, 9, 0, 0, 100},
      {"the second's count stays within its capacity", 5, 5, 3, 1, 4, 3, 101},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t pair = New(sizeof(ChannelLists));
    ChannelLists& p = At<ChannelLists>(pair);
    p.owners = {New(8 * 4), 8, c.first_count};
    p.queries = {New(c.second_capacity * 4u), c.second_capacity, c.second_count};
    // Both arrays are filled to their capacity and not just to their count, because the second's
    // count can grow, as from 2 to 4 in one row.
    for (uint32_t i = 0; i < 8; ++i) At<orvix::be<uint32_t>>(p.owners.data + 4 * i) = 100 + i;
    for (uint32_t i = 0; i < c.second_capacity; ++i) At<orvix::be<uint32_t>>(p.queries.data + 4 * i) = 200 + i;
    ParallelArraysDropFront(pair, c.n);
    EXPECT_EQ(uint16_t(p.owners.count), c.first_after);
    EXPECT_EQ(uint16_t(p.queries.count), c.second_after);
    EXPECT_EQ(uint32_t(At<orvix::be<uint32_t>>(p.owners.data)), c.first_word);
    EXPECT_EQ(uint32_t(At<orvix::be<uint32_t>>(p.queries.data)), c.first_word + 100);
  }
}

}  // namespace
}  // namespace tarn::render
