// The front end's byte list push: a never-used list grows 1, 2, 4 ... 128, then 255, keeps every
// byte in order, and a full list of 255 refuses the next byte without changing.
#include "game/sound/ptr_vector.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/core/byte_array.h"
#include "game/core/heap.h"
#include "tests/support/heap_fixture.h"

namespace tarn::sound {
namespace {

class SoundCompactArraysTest : public test::GameHeapTest {};

TEST_F(SoundCompactArraysTest, PushesGrowByDoublingToTheByteLimitAndAFullListRefuses) {
  const uint32_t list = core::NewLockedZeroed(sizeof(core::ByteArray));
  const uint32_t byte = core::NewLockedZeroed(4);
  ASSERT_NE(list, 0u);
  ASSERT_NE(byte, 0u);
  std::vector<uint32_t> capacities;
  for (uint32_t i = 0; i < 255; ++i) {
    At<uint8_t>(byte) = uint8_t(0xFF - i);
    ASSERT_TRUE(PtrVectorPush(list, byte)) << i;
    const core::ByteArray& a = At<core::ByteArray>(list);
    ASSERT_EQ(a.count, i + 1);
    if (capacities.empty() || capacities.back() != a.capacity) capacities.push_back(a.capacity);
  }
  EXPECT_EQ(capacities, (std::vector<uint32_t>{1, 2, 4, 8, 16, 32, 64, 128, 255}));
  const core::ByteArray full = At<core::ByteArray>(list);
  for (uint32_t i = 0; i < 255; ++i) ASSERT_EQ(At<uint8_t>(full.data + i), uint8_t(0xFF - i)) << i;
  At<uint8_t>(byte) = 0x42;
  EXPECT_FALSE(PtrVectorPush(list, byte));
  const core::ByteArray& after = At<core::ByteArray>(list);
  EXPECT_EQ(uint32_t(after.data), uint32_t(full.data));
  EXPECT_EQ(after.capacity, 255);
  EXPECT_EQ(after.count, 255);
}

}  // namespace
}  // namespace tarn::sound
