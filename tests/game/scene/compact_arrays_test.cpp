// The compact arrays' growth: ShortArrays double from their first element and saturate at 0xFFFF,
// the record vectors double and their reserves may shrink; a push past the limit or a size past 32
// bits changes nothing.
#include <gtest/gtest.h>

#include <cstring>

#include "game/core/heap.h"
#include "game/core/short_array.h"
#include "game/scene/record_vector.h"
#include "game/scene/short_array_ensure.h"
#include "tests/support/heap_fixture.h"

namespace tarn::scene {
namespace {

// The tests keep the address of an array's header and read its fields anew through A and V after
// each call, since growth may move the storage but not the header.
class CompactArraysTest : public test::GameHeapTest {
 protected:
  uint32_t Zeroed(uint32_t size) {
    const uint32_t block = core::NewLocked(size);
    EXPECT_NE(block, 0u);
    // A header of zero bytes is an empty array: no data, capacity 0 and count 0.
    std::memset(&At<uint8_t>(block), 0, size);
    return block;
  }
  core::ShortArray& A(uint32_t a) { return At<core::ShortArray>(a); }
  RecordVector& V(uint32_t v) { return At<RecordVector>(v); }
};

TEST_F(CompactArraysTest, ShortArrayPushesDoubleFromOne) {
  const uint32_t a = Zeroed(sizeof(core::ShortArray));
  const uint32_t first = ShortArrayPush64(a);
  EXPECT_EQ(first, uint32_t(A(a).data));
  EXPECT_EQ(A(a).capacity, 1);
  EXPECT_EQ(A(a).count, 1);
  ShortArrayPush64(a);
  EXPECT_EQ(A(a).capacity, 2);
  const uint32_t third = ShortArrayPush64(a);
  EXPECT_EQ(A(a).capacity, 4);
  // The elements are 8 bytes, so the third starts 16 bytes into the storage. The data address is
  // read after the push, because growing from 2 to 4 may have moved it.
  EXPECT_EQ(third, A(a).data + 2 * 8);
}

TEST_F(CompactArraysTest, EnsureGrowsToTheNeedOrByDoubling) {
  struct Case {
    uint16_t capacity, n, expected;
  };
  // Doubling goes on until the need is met, so 3 becomes 6, 12 and then 24 for a need of 13. From
  // 0 it would never get anywhere, so the need itself is taken. Twice 0x8000 does not fit 16 bits
  // and becomes 0xFFFF.
  for (const Case& c : {Case{0, 5, 5}, Case{4, 5, 8}, Case{4, 4, 4}, Case{4, 3, 4}, Case{0x8000, 0x8001, 0xFFFF},
                        Case{3, 13, 24}}) {
    SCOPED_TRACE(c.n);
    const uint32_t a = Zeroed(sizeof(core::ShortArray));
    if (c.capacity != 0) A(a) = {Zeroed(4u * c.capacity), c.capacity, 1};
    EXPECT_TRUE(ShortArrayEnsure32(a, c.n));
    EXPECT_EQ(A(a).capacity, c.expected);
    EXPECT_EQ(A(a).count, c.capacity != 0 ? 1 : 0) << "the count is not raised";
  }
}

TEST_F(CompactArraysTest, AFullShortArrayRefusesThePush) {
  const uint32_t a = Zeroed(sizeof(core::ShortArray));
  // The array is at the 16-bit limit, where one more push would wrap the count to 0. The refusal
  // must come before the storage is replaced, so the data address has to stay as set here.
  A(a) = {0x40000000, 0xFFFF, 0xFFFF};
  EXPECT_EQ(ShortArrayPush64(a), 0u);
  EXPECT_EQ(A(a).count, 0xFFFF);
  EXPECT_EQ(A(a).data, 0x40000000u);
}

TEST_F(CompactArraysTest, RecordVectorsDoubleAndTheirReservesMayShrink) {
  struct Sized {
    uint32_t (*push)(uint32_t);
    bool (*reserve)(uint32_t, uint32_t);
    uint32_t size;
  };
  for (const Sized& s : {Sized{RecordVectorPush36, RecordVectorReserve36, kShapeNodeSize},
                         Sized{RecordVectorPush60, RecordVectorReserve60, kDrawEntrySize},
                         Sized{RecordVectorPush140, RecordVectorReserve140, kShapeBlockSize}}) {
    SCOPED_TRACE(s.size);
    const uint32_t v = Zeroed(sizeof(RecordVector));
    const uint32_t first = s.push(v);
    EXPECT_EQ(first, uint32_t(V(v).data));
    EXPECT_EQ(V(v).capacity, 1u);
    s.push(v);
    const uint32_t third = s.push(v);
    EXPECT_EQ(V(v).capacity, 4u);
    EXPECT_EQ(third, V(v).data + 2 * s.size);
    // Unlike a push, a reserve sets the capacity exactly. Going from 4 to 2 with three records
    // held drops the third.
    EXPECT_TRUE(s.reserve(v, 2));
    EXPECT_EQ(V(v).capacity, 2u);
    EXPECT_EQ(V(v).count, 2u) << "a capacity below the count cuts it";
    // This is the smallest count whose byte size does not fit 32 bits. With 36-byte records it is
    // 119304648, whose size would wrap to 32 bytes, so it has to be refused before anything is
    // allocated.
    EXPECT_FALSE(s.reserve(v, 0xFFFFFFFFu / s.size + 1)) << "a size past 32 bits";
    EXPECT_EQ(V(v).capacity, 2u);
    EXPECT_EQ(V(v).count, 2u);
  }
}

}  // namespace
}  // namespace tarn::scene
