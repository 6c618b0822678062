// The compact word array's push: its first block, its doubling, the saturation at 0xFFFF elements,
// and a push it refuses.
#include "game/core/short_array.h"

#include <gtest/gtest.h>

#include "game/core/heap.h"
#include "tests/support/heap_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::core {
namespace {

class ShortArrayTest : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    // The 4 extra bytes behind the array record hold the word to push, because ShortArrayPush
    // takes the address of a value and not the value itself.
    array_ = NewLocked(sizeof(ShortArray) + 4);
    ASSERT_NE(array_, 0u);
    A() = ShortArray{};
    value_ = array_ + uint32_t(sizeof(ShortArray));
  }
  ShortArray& A() { return At<ShortArray>(array_); }
  // An array of count elements in a block of capacity.
  void Fill(uint16_t capacity, uint16_t count) {
    A().data = HeapReallocLocked(0, uint32_t(capacity) * 4);
    ASSERT_NE(A().data, 0u);
    A().capacity = capacity;
    A().count = count;
  }
  bool Push(uint32_t word) {
    At<orvix::be<uint32_t>>(value_) = word;
    return ShortArrayPush(array_, value_);
  }
  uint32_t Element(uint32_t i) { return At<orvix::be<uint32_t>>(A().data + 4 * i); }

  uint32_t array_ = 0, value_ = 0;
};

TEST_F(ShortArrayTest, AFirstPushAllocatesOneElement) {
  ASSERT_TRUE(Push(0xA1B2C3D4));
  EXPECT_NE(A().data, 0u);
  EXPECT_EQ(A().capacity, 1);
  EXPECT_EQ(A().count, 1);
  EXPECT_EQ(Element(0), 0xA1B2C3D4u) << "the word read from the address";
}

TEST_F(ShortArrayTest, GrowthOfFullArrays) {
  // A full array doubles, so 4 becomes 8. Doubling 0x8000 would give 0x10000, which does not fit
  // the 16-bit capacity, so it stops at 0xFFFF. With capacity 0 and a count of 3, the new capacity
  // must still hold the fourth element.
  struct Case {
    const char* name;
    uint16_t capacity, count, grown;
  };
  const Case cases[] = {
      {"the fifth push onto 4", 4, 4, 8},
      {"room left", 8, 5, 8},
      {"0x8000 full", 0x8000, 0x8000, 0xFFFF},
      {"0xC000 full", 0xC000, 0xC000, 0xFFFF},
      {"capacity 0 but a count of 3", 0, 3, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.capacity != 0) {
      Fill(c.capacity, c.count);
    } else {
      A() = ShortArray{};
      A().count = c.count;
    }
    ASSERT_TRUE(Push(77));
    EXPECT_EQ(A().capacity, c.grown);
    EXPECT_EQ(A().count, c.count + 1);
    EXPECT_EQ(Element(c.count), 77u);
    // The next case installs a block of its own, so this one is freed here.
    HeapFreeLocked(A().data);
  }
}

TEST_F(ShortArrayTest, APushOntoAFullArrayIsRefused) {
  Fill(0xFFFF, 0xFFFF);
  // A copy of the record, so the checks can show that the refused push left the data address as it
  // was.
  const ShortArray before = A();
  orvix::test::LogCapture log;
  EXPECT_FALSE(Push(5));
  EXPECT_EQ(log.Count("already holds 65535"), 1u);
  EXPECT_EQ(A().data, before.data);
  EXPECT_EQ(A().capacity, 0xFFFF);
  EXPECT_EQ(A().count, 0xFFFF);
  EXPECT_EQ(ShortArrayAppend(array_, 20), 0u);
}

TEST_F(ShortArrayTest, AppendGivesElementsOfItsSize) {
  const uint32_t first = ShortArrayAppend(array_, 20), second = ShortArrayAppend(array_, 20);
  ASSERT_NE(first, 0u);
  // The second append grows the capacity from 1 to 2. The addresses are 20 bytes apart only if the
  // block also stayed in place when it grew.
  EXPECT_EQ(second, first + 20);
  EXPECT_EQ(A().capacity, 2);
}

}  // namespace
}  // namespace tarn::core
