// The compact array initialisers, the vector rotation by a matrix's 3x3 block and the reference
// slot's key index: the routines that other areas call directly.
#include "game/natives/compact_array.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "game/core/byte_array.h"
#include "game/core/heap_block.h"
#include "game/math/matrix_identity.h"
#include "game/objects/object_components.h"
#include "tests/support/heap_walker.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using Bits = objects::ObjectTypeBits;

class CompactArrayTest : public test::NativeTest {
 protected:
  core::ByteArray& A(uint32_t a) { return At<core::ByteArray>(a); }
  // A byte array holding garbage, as callers hand over arrays whose storage they released.
  uint32_t Stale() {
    const uint32_t a = NewZeroed(sizeof(core::ByteArray));
    // All three fields start non-zero, so an initialiser that forgets to write one of them leaves
    // a value the checks can see.
    A(a).data = 0x1234;
    A(a).capacity = 9;
    A(a).count = 7;
    return a;
  }
};

TEST_F(CompactArrayTest, InitialisersTakeTheLowByteAndLeaveTheArrayEmpty) {
  // Capacities are kept as 32-bit numbers so that a row can exceed a byte. The cast in the loop
  // narrows them: 256 and 512 become 0, 0x1FF becomes 255.
  struct Case {
    const char* name;
    void (*init)(uint32_t, uint8_t);
    uint32_t capacity;
    uint32_t element;
  } cases[] = {
      {"4-byte, 0", core::ByteArrayInit, 0, 4},       {"4-byte, 256 is 0", core::ByteArrayInit, 256, 4},
      {"4-byte, 255", core::ByteArrayInit, 255, 4},   {"4-byte, 0x1FF", core::ByteArrayInit, 0x1FF, 4},
      {"16-byte, 255", CompactArrayInit16, 255, 16},  {"16-byte, 1", CompactArrayInit16, 1, 16},
      {"16-byte, 512 is 0", CompactArrayInit16, 512, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t a = Stale();
    const uint8_t n = uint8_t(c.capacity);
    c.init(a, n);
    EXPECT_EQ(A(a).count, 0);
    EXPECT_EQ(A(a).capacity, n);
    if (n == 0) {
      // A capacity of 0 must also replace the stale pointer with null, and there is then no block
      // to fill or free.
      EXPECT_EQ(A(a).data, 0u);
      continue;
    }
    ASSERT_NE(A(a).data, 0u);
    // The heap may round a block up, so this is a lower bound: 255 elements need 1020 bytes at 4
    // bytes each and 4080 at 16.
    EXPECT_GE(core::HeapPayloadBytes(A(a).data), n * c.element);
    // Every byte asked for is written before the heap is walked, so a block that came out too
    // short would have damaged what follows it.
    for (uint32_t i = 0; i < n * c.element; ++i) At<uint8_t>(A(a).data + i) = 0xA5;
    EXPECT_TRUE(test::CheckHeapInvariants());
    // The array record has no destructor to release its storage, so the test frees each block
    // itself.
    core::HeapFreeLocked(A(a).data);
  }
}

TEST_F(CompactArrayTest, AFailedAllocationLeavesNoCapacity) {
  // Both arrays exist before the heap is exhausted, so the two initialisers are all that runs
  // without room.
  const uint32_t a = Stale(), b = Stale();
  ExhaustHeap();
  core::ByteArrayInit(a, 255);
  CompactArrayInit16(b, 255);
  ReleaseHeap();
  for (uint32_t x : {a, b}) {
    EXPECT_EQ(A(x).data, 0u);
    // The capacity must be 0 and not the 255 asked for, or a later append would trust room that a
    // null pointer does not have.
    EXPECT_EQ(A(x).capacity, 0);
    EXPECT_EQ(A(x).count, 0);
  }
}

TEST_F(CompactArrayTest, AVectorTurnsByTheMatrixBlockAndIgnoresItsTranslation) {
  const auto rotate = [&](math::Vec3f v, const float (&m)[4][4]) {
    math::Matrix44 matrix;
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) matrix.m[r][c] = m[r][c];
    math::Vec3 out;
    math::Store(out, v);
    // The same vector is input and output, so all three components must be read before one is
    // written. With the moved matrix and (1, 2, 3), storing x = -2 first would turn y from 1 into
    // -2.
    math::Vec3RotateByMatrix(&out, &matrix);
    return math::Load(out);
  };
  const float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  // Vectors are rows, so x takes column 0: 1·0 + 2·(-1) + 3·0 = -2, and y takes column 1: 1·1 +
  // 2·0 + 3·0 = 1. The 7s and the 100, 200, 300 would show up in the result if they were used.
  const float moved[4][4] = {{0, 1, 0, 7}, {-1, 0, 0, 7}, {0, 0, 1, 7}, {100, 200, 300, 1}};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(rotate({1.5f, -2, 3}, identity), (math::Vec3f{1.5f, -2, 3}));
  EXPECT_EQ(rotate({1, 2, 3}, moved), (math::Vec3f{-2, 1, 3})) << "row 3 and column 3 are not read";
  const math::Vec3f denormal{std::numeric_limits<float>::denorm_min(), 0, 0};
  // The smallest denormal must come back whole, which fails if the arithmetic flushes denormals to
  // zero.
  EXPECT_EQ(rotate(denormal, identity).x, denormal.x);
  // y does not depend on x in an identity matrix, but NaN times 0 is NaN, so a shortcut that skips
  // zero elements would be seen here.
  EXPECT_TRUE(std::isnan(rotate({nan, 0, 0}, identity).y)) << "NaN spreads through the products";
  // The inner product is rounded, then two fused steps: y·m10 first, z·m20, then x·m00.
  const float x = 1.0f + 0x1p-12f, y = 1.0f - 0x1p-12f, z = 0x1p-30f;
  // x·x is 1 + 2^-11 + 2^-24, and rounding to float drops the last term. y·y fits exactly as 1 -
  // 2^-11 + 2^-24, and z is too small to change it. The fused last step therefore gives 2^-10,
  // while separate rounding gives 2^-10 - 2^-24.
  const float m[4][4] = {{x, 0, 0, 0}, {-y, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}};
  const float expected = std::fma(x, x, std::fma(z, 1.0f, y * -y));
  EXPECT_EQ(std::bit_cast<uint32_t>(rotate({x, y, z}, m).x), std::bit_cast<uint32_t>(expected));
  EXPECT_NE(expected, x * x + (-y * y + z)) << "the fixture shows the fusing";
}

TEST_F(CompactArrayTest, TheKeyIndexIsWhereTheListHoldsTheSlotsKey) {
  const uint32_t object = NewObject(Bits::kPlaced);
  const uint32_t slot = NewZeroed(sizeof(objects::RefSlot));
  const uint32_t list = NewZeroed(sizeof(objects::OwnerElementList));
  const uint32_t keys = NewZeroed(6 * 4);
  // 42 stands at index 2 and again at 5, so the answer tells a search from the front from one from
  // the back.
  const uint32_t values[6] = {10, 11, 42, 13, 14, 42};
  for (uint32_t i = 0; i < 6; ++i) At<orvix::be<uint32_t>>(keys + 4 * i) = values[i];
  At<objects::OwnerElementList>(list).elements = keys;
  Object(object).owner = slot;
  objects::RefSlot& s = At<objects::RefSlot>(slot);
  s.selected = 42;
  // Two answers mean that there is no index: 0 when the slot or its list is missing, -1 when a
  // list exists but lacks the key. A caller cannot tell the first from a key found at index 0.
  EXPECT_EQ(objects::RefSlotSelectedIndex(object), 0u) << "no referenced record";
  s.held = list;
  EXPECT_EQ(int32_t(objects::RefSlotSelectedIndex(object)), -1) << "a list of length 0";
  // The keys were in place while the length was still 0, so the -1 above came from the count and
  // not from missing data.
  At<objects::OwnerElementList>(list).count = 6;
  EXPECT_EQ(objects::RefSlotSelectedIndex(object), 2u) << "the first of two";
  s.selected = 99;
  EXPECT_EQ(int32_t(objects::RefSlotSelectedIndex(object)), -1);
  Object(object).owner = 0;
  EXPECT_EQ(objects::RefSlotSelectedIndex(object), 0u) << "no slot";
}

}  // namespace
}  // namespace tarn::natives
