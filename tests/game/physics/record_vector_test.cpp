// The physics record vectors: growth, copies and a growth the heap cannot supply.
#include "game/physics/record_vector.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/game_object_fixture.h"

namespace tarn::physics {
namespace {

using orvix::be;

class RecordVectorTest : public test::GameObjectTest {
 protected:
  RecordVector& Vector(uint32_t v) { return At<RecordVector>(v); }
  // A record of words first, first + 1, ...
  uint32_t Record(uint32_t bytes, uint32_t first) {
    const uint32_t r = NewZeroed(bytes);
    for (uint32_t i = 0; i < bytes / 4; ++i) At<be<uint32_t>>(r + 4 * i) = first + i;
    return r;
  }
  // Goes through the vector's data field on each call, since a push or a reserve may have moved
  // the storage.
  std::vector<uint32_t> Words(uint32_t v, uint32_t bytes, int32_t index) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < bytes / 4; ++i) out.push_back(At<be<uint32_t>>(Vector(v).data + bytes * uint32_t(index) + 4 * i));
    return out;
  }
  // The words Record writes for the same arguments, as host values to compare with.
  static std::vector<uint32_t> Counting(uint32_t bytes, uint32_t first) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < bytes / 4; ++i) out.push_back(first + i);
    return out;
  }
};

// One row per element size, so each test runs the same steps on both pairs of routines.
struct Size {
  const char* name;
  uint32_t bytes;
  bool (*push)(uint32_t, uint32_t);
  void (*reserve)(uint32_t, uint32_t);
};
const Size kSizes[] = {
    {"12-byte records", kRecord12Bytes, &RecordVectorPush12, &core::Vector12Reserve},
    {"68-byte records", kRecord68Bytes, &RecordVectorPush68, &core::Vector68Reserve},
};

TEST_F(RecordVectorTest, PushesDoubleTheCapacityFromOneAndCopyEveryWord) {
  for (const Size& size : kSizes) {
    SCOPED_TRACE(size.name);
    const uint32_t v = NewZeroed(sizeof(RecordVector));
    // Capacity after each push. It changes only when the vector is full: push 3 takes 2 to 4, push
    // 5 takes 4 to 8 and push 9 takes 8 to 16.
    const std::vector<int32_t> capacities = {1, 2, 4, 4, 8, 8, 8, 8, 16};
    for (uint32_t i = 0; i < capacities.size(); ++i) {
      // Steps of 100 keep the records apart: the larger one has 17 words, so no value occurs in
      // two records.
      EXPECT_TRUE(size.push(v, Record(size.bytes, 100 * i)));
      EXPECT_EQ(Vector(v).capacity, capacities[i]) << "push " << i;
      EXPECT_EQ(Vector(v).count, int32_t(i + 1));
    }
    // Checked after the last push, so the early records have been through every growth.
    for (uint32_t i = 0; i < capacities.size(); ++i) EXPECT_EQ(Words(v, size.bytes, int32_t(i)), Counting(size.bytes, 100 * i));
  }
}

TEST_F(RecordVectorTest, ARecordInsideTheVectorIsCopiedBeforeTheStorageMoves) {
  for (const Size& size : kSizes) {
    SCOPED_TRACE(size.name);
    const uint32_t v = NewZeroed(sizeof(RecordVector));
    size.push(v, Record(size.bytes, 7));
    ASSERT_EQ(Vector(v).capacity, Vector(v).count) << "full: the next push grows";
    // The source is element 0 of the vector itself. The push has to grow, so reading the record
    // only after the old storage was given up would copy from a dead block.
    EXPECT_TRUE(size.push(v, Vector(v).data));
    EXPECT_EQ(Words(v, size.bytes, 1), Counting(size.bytes, 7));
  }
}

TEST_F(RecordVectorTest, ReservingBelowTheCountLowersItAndKeepsTheElementsThatFit) {
  for (const Size& size : kSizes) {
    SCOPED_TRACE(size.name);
    const uint32_t v = NewZeroed(sizeof(RecordVector));
    for (uint32_t i = 0; i < 5; ++i) size.push(v, Record(size.bytes, 10 * i));
    // Five pushes left capacity 8 and count 5; the reserve cuts both to 3 and drops elements 3 and
    // 4.
    size.reserve(v, 3);
    EXPECT_EQ(Vector(v).capacity, 3);
    EXPECT_EQ(Vector(v).count, 3);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(Words(v, size.bytes, int32_t(i)), Counting(size.bytes, 10 * i));
    // Growing again raises the capacity alone; the dropped elements do not come back.
    size.reserve(v, 40);
    EXPECT_EQ(Vector(v).capacity, 40);
    EXPECT_EQ(Vector(v).count, 3);
    EXPECT_EQ(Words(v, size.bytes, 2), Counting(size.bytes, 20));
  }
}

TEST_F(RecordVectorTest, AGrowthTheHeapCannotSupplyKeepsTheOldStorage) {
  // Full at 0x40000000 elements: the doubling saturates at 0x7FFFFFFF, far beyond guest memory.
  for (const Size& size : kSizes) {
    SCOPED_TRACE(size.name);
    const uint32_t v = NewZeroed(sizeof(RecordVector));
    Vector(v).data = 0x10000;  // never read or written: the growth fails before any copy
    // Doubling would give 0x80000000, one more than a signed 32-bit capacity can hold. A count
    // equal to the capacity makes the next push grow.
    Vector(v).capacity = 0x40000000;
    Vector(v).count = 0x40000000;
    EXPECT_FALSE(size.push(v, Record(size.bytes, 1)));
    EXPECT_EQ(Vector(v).data, 0x10000u);
    EXPECT_EQ(Vector(v).capacity, 0x40000000);
    EXPECT_EQ(Vector(v).count, 0x40000000);
  }
}

}  // namespace
}  // namespace tarn::physics
