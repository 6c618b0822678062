// The compact arrays' pushes and insert: the 16-bit growth rule from the first item to the limit,
// full arrays refused with a log line, inserts before and past the count, and the keyed-value
// table's set, update, no-op and swap-with-last removal.
#include "game/objects/compact_vectors.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "game/physics/entry_handle_table.h"
#include "game/physics/ref_lists.h"
#include "game/core/byte_array.h"
#include "game/core/short_array.h"
#include "tests/support/heap_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::objects {
namespace {

// Each test builds array headers in guest memory, runs pushes, inserts or keyed sets on them, and
// reads capacity, count and the big-endian items back. Every array case starts from its own
// header, while the keyed-value table is reached through one global, so the steps of that test
// build on each other and their order matters. The refusal cases also check that the count stays
// as it was.
class CompactVectorsTest : public test::GameHeapTest {
 protected:
  uint32_t Zeroed(uint32_t size) {
    const uint32_t block = core::NewLockedZeroed(size);
    EXPECT_NE(block, 0u);
    return block;
  }
  // Returns exactly count items in stored order and ignores spare capacity, so a misplaced item
  // fails the comparison.
  std::vector<uint32_t> Values(uint32_t array) {
    const core::ByteArray& a = At<core::ByteArray>(array);
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < a.count; ++i) out.push_back(At<be<uint32_t>>(a.data + 4 * i));
    return out;
  }
  std::vector<std::pair<uint16_t, uint32_t>> Keyed() {
    std::vector<std::pair<uint16_t, uint32_t>> out;
    const core::PairVector16& t = *g_keyed_value_table;
    for (uint32_t i = 0; i < t.count; ++i) {
      // Items lie 8 bytes apart and keep their table order here; that order is what shows the move
      // made by a removal.
      const KeyedValueItem& item = At<KeyedValueItem>(t.data + 8 * i);
      out.push_back({item.key, item.value});
    }
    return out;
  }
};

TEST_F(CompactVectorsTest, U16PushesGrowByTheRuleAndAFullArrayTakesNoMore) {
  struct Case {
    // Growth happens only when count equals capacity: 5 of 5 doubles to 10, while 3 of 5 stays at
    // 5. Doubling 0x8000 would give 0x10000, which 16 bits cannot hold, so the capacity stops at
    // 0xFFFF.
    uint16_t capacity, count, grown;
  } cases[] = {{0, 0, 1}, {1, 1, 2}, {5, 5, 10}, {5, 3, 5}, {0x8000, 0x8000, 0xFFFF}, {0x9000, 0x9000, 0xFFFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    const uint32_t array = Zeroed(sizeof(core::ShortArray));
    core::ShortArray& a = At<core::ShortArray>(array);
    // With capacity 0 the data address stays null, so the push has to make the first block itself.
    if (c.capacity != 0) a.data = core::NewLocked(2u * c.capacity);
    a.capacity = c.capacity;
    a.count = c.count;
    ASSERT_TRUE(U16ArrayPush(array, 0xBEEF));
    EXPECT_EQ(a.capacity, c.grown);
    EXPECT_EQ(a.count, c.count + 1);
    EXPECT_EQ(At<be<uint16_t>>(a.data + 2u * c.count), 0xBEEF);
  }
  const uint32_t full = Zeroed(sizeof(core::ShortArray));
  At<core::ShortArray>(full) = {core::NewLocked(2 * 0xFFFF), 0xFFFF, 0xFFFF};
  orvix::test::LogCapture log;
  EXPECT_FALSE(U16ArrayPush(full, 1));
  EXPECT_EQ(At<core::ShortArray>(full).count, 0xFFFF);
  EXPECT_EQ(log.Count("already holds 65535"), 1u);
}

TEST_F(CompactVectorsTest, InsertsMoveLaterValuesUpAndAnIndexPastTheCountAppends) {
  const uint32_t array = Zeroed(sizeof(core::ByteArray));
  ByteArrayInsert(array, 5, 10);  // empty: appended
  ByteArrayInsert(array, 1, 20);  // at the count: appended
  ByteArrayInsert(array, 0, 30);
  ByteArrayInsert(array, 1, 40);
  ByteArrayInsert(array, 200, 50);
  EXPECT_EQ(Values(array), (std::vector<uint32_t>{30, 40, 10, 20, 50}));

  core::ByteArray& a = At<core::ByteArray>(array);
  // Starts at count 5 and puts each i in front, so the last one inserted, 254, ends at index 0.
  for (uint32_t i = a.count; i < core::kByteArrayCapacityLimit; ++i) ByteArrayInsert(array, 0, i);
  ASSERT_EQ(a.count, 255);
  orvix::test::LogCapture log;
  ByteArrayInsert(array, 0, 7);
  EXPECT_EQ(a.count, 255);
  EXPECT_EQ(At<be<uint32_t>>(a.data), 254u) << "nothing moved";
  EXPECT_EQ(log.Count("already holds 255"), 1u);

  const uint32_t pushed = Zeroed(sizeof(core::ByteArray));
  // The 255th push is the last one accepted; the next must fail.
  for (uint32_t i = 0; i < 255; ++i) ASSERT_TRUE(physics::SmallVectorPush8(pushed, i));
  EXPECT_EQ(At<core::ByteArray>(pushed).capacity, 255);
  EXPECT_FALSE(physics::SmallVectorPush8(pushed, 255));
}

TEST_F(CompactVectorsTest, TheKeyedValueTableSetsUpdatesAndRemovesByKey) {
  KeyedValueSet(0, 1, 100);
  KeyedValueSet(0, 2, 200);
  KeyedValueSet(0, 3, 300);
  KeyedValueSet(0, 4, 0);  // a missing key set to 0: nothing
  EXPECT_EQ(Keyed(), (std::vector<std::pair<uint16_t, uint32_t>>{{1, 100}, {2, 200}, {3, 300}}));
  // Kept to show that the update, the repeated value and the removal all work inside the same
  // block.
  const uint32_t data = g_keyed_value_table->data;
  KeyedValueSet(0, 2, 200);
  KeyedValueSet(0, 3, 333);
  EXPECT_EQ(Keyed(), (std::vector<std::pair<uint16_t, uint32_t>>{{1, 100}, {2, 200}, {3, 333}}));
  KeyedValueSet(0, 1, 0);  // the last item takes the removed one's place
  EXPECT_EQ(Keyed(), (std::vector<std::pair<uint16_t, uint32_t>>{{3, 333}, {2, 200}}));
  EXPECT_EQ(g_keyed_value_table->data, data);
}

}  // namespace
}  // namespace tarn::objects
