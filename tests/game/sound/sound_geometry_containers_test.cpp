// The geometry layer's containers: unique words, float arrays, list copies, command queues, pair
// tables and work records.
#include "game/sound/ambient/sound_containers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <vector>

#include "game/sound/ambient/sound_list_insert.h"
#include "tests/game/sound/path_layer_fixture.h"

namespace tarn::sound {
namespace {

// Tests the containers on records from the fixture, passed by address as the engine passes them.
// The helpers build an array or list through the real calls and read it back into a vector for
// comparison. Records do not count in Bytes(), but array storage, list nodes and queued commands
// do, so a test gives these back and can then expect 0.
class SoundGeometryContainersTest : public test::PathLayerTest {
 protected:
  SoundWordArray& Array(uint32_t a) { return At<SoundWordArray>(a); }
  // A push takes the address of a word, not its value, so each value is first placed in memory by
  // Word. The caller ends with Free.
  uint32_t ArrayOf(const std::vector<uint32_t>& words) {
    const uint32_t a = Record(sizeof(SoundWordArray));
    for (const uint32_t w : words) SoundWordArrayPush(a, Word(w));
    return a;
  }
  std::vector<uint32_t> Words(uint32_t a) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < Array(a).count; ++i) out.push_back(At<be<uint32_t>>(Array(a).data + 4 * i));
    return out;
  }
  // Zeroing the record along with its storage leaves a valid empty array and no stale address.
  void Free(uint32_t a) {
    SoundHeapFree(Array(a).data);
    Array(a) = {0, 0, 0};
  }
  // Follows the links from the head and ignores the stored count, so tests check the count
  // separately.
  std::vector<uint32_t> Payloads(uint32_t list) {
    std::vector<uint32_t> out;
    for (uint32_t n = At<SoundList>(list).head; n != 0; n = At<SoundListNode>(n).next) {
      out.push_back(At<SoundListNode>(n).payload);
    }
    return out;
  }
};

TEST_F(SoundGeometryContainersTest, UniqueKeepsOneOfEachWord) {
  struct Case {
    std::vector<uint32_t> in, out;
  } cases[] = {
      {{5, 7, 5, 5, 9}, {5, 7, 9}}, {{4}, {4}}, {{}, {}}, {{1, 1, 1, 1}, {1}}, {{3, 2, 1}, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    const uint32_t a = ArrayOf(c.in);
    SoundWordArrayUnique(a);
    std::vector<uint32_t> got = Words(a);
    // Sorted because the order left by the call is not part of what is tested: {3, 2, 1} has no
    // duplicates and is compared as {1, 2, 3}.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.out);
    Free(a);
  }
}

TEST_F(SoundGeometryContainersTest, FloatArraysGrowAndKeepTheirBitsAndAssignKeepsStorage) {
  const uint32_t f = Record(sizeof(SoundFloatArray));
  const uint32_t value = Record(4);
  // Negative zero equals zero as a float, so a lost sign would show only in the bits, 0x80000000.
  At<be<uint32_t>>(value) = std::bit_cast<uint32_t>(-0.0f);
  // The first push makes room for 32 words and the 33rd doubles it to 64.
  for (int i = 0; i < 33; ++i) SoundWordArrayPush(f, value);
  EXPECT_EQ(Array(f).capacity, 64u);
  EXPECT_EQ(At<be<uint32_t>>(Array(f).data + 4 * 32), 0x80000000u);
  SoundWordArrayReserve(f, 10);
  EXPECT_EQ(Array(f).capacity, 64u) << "a size not above the capacity changes nothing";
  // Emptied by hand with storage and capacity left in place. The next push sets the capacity back
  // to 32 but keeps the block.
  Array(f).count = 0;
  const uint32_t block = Array(f).data;
  SoundWordArrayPush(f, value);
  EXPECT_EQ(Array(f).data, block) << "an emptied array's storage is reused";
  EXPECT_EQ(Array(f).capacity, 32u) << "an append to an empty array starts at 32 words";

  // From an empty source into a destination with storage: count 0, the storage kept.
  const uint32_t empty = Record(sizeof(SoundWordArray));
  EXPECT_EQ(SoundWordArrayAssign(f, empty), f);
  EXPECT_EQ(Array(f).count, 0u);
  EXPECT_EQ(Array(f).data, block);
  EXPECT_EQ(Array(f).capacity, 32u);
  Free(f);
}

TEST_F(SoundGeometryContainersTest, ListCopiesGoInFrontInTheSourcesOrder) {
  const uint32_t src = Record(sizeof(SoundList));
  const uint32_t dst = Record(sizeof(SoundList));
  SoundListCopy(dst, src);
  EXPECT_EQ(At<SoundList>(dst).count, 0u) << "from an empty list nothing changes";
  SoundListAppendB(dst, 9);
  for (const uint32_t p : {1u, 2u, 3u}) SoundListAppendB(src, p);
  // The copies go before the 9 already there and keep their own order, so 1, 2, 3 do not come out
  // reversed.
  SoundListCopy(dst, src);
  EXPECT_EQ(Payloads(dst), (std::vector<uint32_t>{1, 2, 3, 9}));
  EXPECT_EQ(At<SoundList>(dst).count, 4u);
  EXPECT_EQ(Payloads(src), (std::vector<uint32_t>{1, 2, 3}));
  FailAllocations();
  SoundListCopy(dst, src);
  SoundHeapSetFailureFilter({});
  EXPECT_EQ(Payloads(dst), (std::vector<uint32_t>{1, 2, 3, 9})) << "no node, no change";
  SoundListFreeAll(dst);
  SoundListFreeAll(src);
}

TEST_F(SoundGeometryContainersTest, CommandQueuesAreFirstInFirstOut) {
  const uint32_t q = Record(sizeof(SoundCommandQueue));
  const uint32_t command = Record(sizeof(SoundCommand));
  for (uint32_t i = 0; i < 3; ++i) {
    // One record is refilled for each push, so the three commands can come out different only if a
    // push copies the words.
    for (uint32_t w = 0; w < kSoundCommandWords; ++w) At<SoundCommand>(command).words[w] = i * 100 + w;
    SoundCommandPush(q, command);
  }
  EXPECT_EQ(At<SoundCommandQueue>(q).count, 3u);
  EXPECT_EQ(Bytes(), 3u * 52);
  const uint32_t out = Record(sizeof(SoundCommand));
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(SoundCommandPop(out, q), out);
    EXPECT_EQ(At<SoundCommand>(out).words[0], i * 100);
    EXPECT_EQ(At<SoundCommand>(out).words[10], i * 100 + 10);
  }
  EXPECT_EQ(At<SoundCommandQueue>(q).head, 0u);
  // The tail must be cleared with the head, or the next push would link onto a node already given
  // back.
  EXPECT_EQ(At<SoundCommandQueue>(q).tail, 0u);
  EXPECT_EQ(At<SoundCommandQueue>(q).count, 0u);
  FailAllocations();
  SoundCommandPush(q, command);
  EXPECT_EQ(At<SoundCommandQueue>(q).count, 0u);
  EXPECT_EQ(At<SoundCommandQueue>(q).head, 0u);
}

TEST_F(SoundGeometryContainersTest, PairTablesHoldTheirTriangleAndKeepNoOrderWithoutStorage) {
  const uint32_t t = Record(sizeof(SoundPairTable));
  // Odd orders have n(n+1)/2 elements and even orders one more: order 3 gives 6, order 4 gives 11
  // where the formula gives 10. An element takes 12 bytes.
  const uint32_t elements[] = {1, 1, 4, 6, 11, 15};  // orders 0 to 5
  for (uint32_t n = 0; n < 6; ++n) {
    EXPECT_EQ(SoundPairTableElements(n), elements[n]) << n;
    ASSERT_EQ(SoundPairTableAlloc(t, n), 1u);
    EXPECT_EQ(At<SoundPairTable>(t).order, n);
    EXPECT_EQ(SoundPairTableCount(t), 12 * elements[n]);
    EXPECT_EQ(Bytes(), 12 * elements[n]) << "the old storage went back";
  }
  // A mark to show that neither a failed allocation, a new one nor a release touches the row.
  At<SoundPairTable>(t).row = 7;
  FailAllocations();
  EXPECT_EQ(SoundPairTableAlloc(t, 4), 0u);
  SoundHeapSetFailureFilter({});
  EXPECT_EQ(At<SoundPairTable>(t).storage, 0u);
  EXPECT_EQ(At<SoundPairTable>(t).order, 0u) << "no order without its storage";
  EXPECT_EQ(SoundPairTableCount(t), 0u);
  // Allocations work again, so the size itself is refused. Cut to 32 bits it would be under
  // 800,000 bytes and could be granted for a far larger table.
  EXPECT_EQ(SoundPairTableAlloc(t, 0x20000u), 0u) << "12·T(n) past 32 bits";
  EXPECT_EQ(Bytes(), 0u);
  ASSERT_EQ(SoundPairTableAlloc(t, 2), 1u);
  SoundPairTableRelease(t);
  EXPECT_EQ(At<SoundPairTable>(t).storage, 0u);
  EXPECT_EQ(At<SoundPairTable>(t).row, 7u) << "row and index stay";
  EXPECT_EQ(Bytes(), 0u);
}

// A pair's element keeps one route word per direction: up (+0) from the lower key, down (+4) from
// the higher; a pair of one key writes both and reads up.
TEST_F(SoundGeometryContainersTest, PairRouteWordsAreKeptPerDirectionAndBothOnTheDiagonal) {
  const uint32_t t = Record(sizeof(SoundPairTable));
  ASSERT_EQ(SoundPairTableAlloc(t, 4), 1u);
  // Fills both directions of each pair with 0xAA, so that a later write to one direction shows
  // whether it disturbed the other.
  for (uint32_t i = 0; i < 4; ++i) {
    for (uint32_t j = 0; j < 4; ++j) SoundPairTableLookup(t, i, j, 0xAA);
  }
  SoundPairTableLookup(t, 3, 1, 7);
  const SoundPairElement& e13 = At<SoundPairElement>(SoundPairTableAt(t, 1, 3));
  // Rows run from the diagonal: with order 4, row 0 takes indices 0 to 3 and row 1 starts at 4
  // with {1, 1}, so {1, 3} is 6. The order of the two keys does not matter.
  EXPECT_EQ(SoundPairTableIndex(4, 3, 1), 6u) << "the pair {1, 3}";
  EXPECT_EQ(e13.route_down, 7u) << "from 3 toward 1: the down word";
  EXPECT_EQ(e13.route_up, 0xAAu);
  EXPECT_EQ(SoundPairTableNext(t, 3, 1), 7u);
  EXPECT_EQ(SoundPairTableNext(t, 1, 3), 0xAAu);
  SoundPairTableLookup(t, 2, 2, 9);
  const SoundPairElement& e22 = At<SoundPairElement>(SoundPairTableAt(t, 2, 2));
  EXPECT_EQ(e22.route_up, 9u);
  EXPECT_EQ(e22.route_down, 9u) << "the diagonal writes both";
  EXPECT_EQ(SoundPairTableNext(t, 2, 2), 9u);
  EXPECT_EQ(SoundPairTableNext(t, 4, 0), kSoundNoRoute) << "a key at the order";
  SoundPairTableRelease(t);
  EXPECT_EQ(Bytes(), 0u);
}

TEST_F(SoundGeometryContainersTest, AWorkRecordGivesBackItsArraysAndNodes) {
  const uint32_t r = Record(sizeof(SoundWorkRecord));
  At<SoundWorkRecord>(r).word0 = 0x11;
  At<SoundWorkRecord>(r).word68 = 0x22;
  for (uint32_t i = 0; i < kSoundWorkRecordArrays; ++i) {
    // The arrays lie 12 bytes apart in the record. Each gets a word, so one that is missed would
    // leave bytes in the heap count.
    SoundWordArrayPush(r + uint32_t(offsetof(SoundWorkRecord, arrays)) + 12 * i, Word(i));
  }
  SoundListAppendB(r + uint32_t(offsetof(SoundWorkRecord, list)), 5);
  SoundWorkRecordDestroy(r);
  EXPECT_EQ(Bytes(), 0u);
  EXPECT_EQ(At<SoundWorkRecord>(r).arrays[3].capacity, 0u);
  EXPECT_EQ(At<SoundWorkRecord>(r).list.head, 0u);
  // The plain words around the containers survive, so destroying a record empties it without
  // clearing it whole.
  EXPECT_EQ(At<SoundWorkRecord>(r).word0, 0x11u);
  EXPECT_EQ(At<SoundWorkRecord>(r).word68, 0x22u);
}

}  // namespace
}  // namespace tarn::sound
