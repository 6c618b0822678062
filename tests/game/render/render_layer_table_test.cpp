// ByteArray growth: exactly n from empty, doubling modulo 256 otherwise, 255 once a doubling wraps.
#include "game/render/render_layer_table.h"

#include <gtest/gtest.h>

#include "game/core/byte_array.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "tests/support/heap_fixture.h"

namespace tarn::render {
namespace {

class ByteArrayEnsureTest : public test::GameHeapTest {};

TEST_F(ByteArrayEnsureTest, GrowsByTheDoublingRule) {
  struct Case {
    const char* name;
    uint8_t capacity;
    uint8_t n;
    uint8_t expected;
  } cases[] = {
      {"an empty array grows to exactly n", 0, 5, 5},
      {"doubles until it holds n", 4, 9, 16},
      {"a doubling that fits stays below 255", 100, 150, 200},
      {"a doubling that reaches 256 gives 255", 128, 129, 255},
      {"a doubling that wraps keeps doubling from its low byte", 200, 250, 255},
      {"from 1 to the most it can hold", 1, 255, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ByteArrayGrownCapacity(c.capacity, c.n), c.expected);
  }
}

TEST_F(ByteArrayEnsureTest, KeepsTheElementsAndTheCount) {
  const uint32_t array = core::NewLocked(sizeof(core::ByteArray));
  core::ByteArray& a = At<core::ByteArray>(array);
  a = {};
  ASSERT_TRUE(ByteArrayEnsure(array, 3));
  EXPECT_EQ(a.capacity, 3);
  for (uint32_t i = 0; i < 3; ++i) At<orvix::be<uint32_t>>(a.data + 4 * i) = 0xA0 + i;
  a.count = 3;
  const uint32_t before = a.data;
  ASSERT_TRUE(ByteArrayEnsure(array, 2));
  EXPECT_EQ(a.data, before) << "room enough: nothing moves";
  ASSERT_TRUE(ByteArrayEnsure(array, 4));
  EXPECT_EQ(a.capacity, 6);
  EXPECT_EQ(a.count, 3);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(At<orvix::be<uint32_t>>(a.data + 4 * i), 0xA0 + i);
  EXPECT_TRUE(test::CheckHeapInvariants());
}

}  // namespace
}  // namespace tarn::render
