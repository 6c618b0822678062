// Emptying a pointer array of spline paths: one reference back per occupied slot, the last frees.
#include "game/math/ptr_array.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/math/curves/spline_path.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/heap_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::math {
namespace {

class PtrArrayTest : public test::GameHeapTest {
 protected:
  // A path without storage, so that its release frees only its record.
  uint32_t NewPath(uint16_t references) {
    const uint32_t path = core::NewLocked(sizeof(SplinePath));
    orvix::console::GuestMemset(path, 0, sizeof(SplinePath));
    At<SplinePath>(path).reference_count = references;
    return path;
  }
  uint32_t NewArray(uint16_t count, std::initializer_list<uint32_t> slots) {
    const uint32_t array = core::NewLocked(uint32_t(sizeof(PtrArray16) + kPtrArraySlotBytes * slots.size()));
    At<PtrArray16>(array).count = count;
    uint32_t i = 0;
    for (uint32_t slot : slots) Slot(array, i++) = slot;
    return array;
  }
  orvix::be<uint32_t>& Slot(uint32_t array, uint32_t i) {
    return At<orvix::be<uint32_t>>(PtrArraySlotAddress(array, i));
  }
  // A freed record is the next one of its size that the heap hands out.
  bool WasFreed(uint32_t path) { return core::NewLocked(sizeof(SplinePath)) == path; }
};

TEST_F(PtrArrayTest, ReleasesEachOccupiedSlotAndStopsAtTheLast) {
  const uint32_t a = NewPath(1);
  const uint32_t b = NewPath(3);
  constexpr uint32_t kUnread = 0xDEAD0000;  // not a path: reading it as one would fault
  const uint32_t array = NewArray(2, {a, 0, b, kUnread});
  PtrArrayReleaseAll(array);
  EXPECT_EQ(At<PtrArray16>(array).count, 0);
  EXPECT_EQ(Slot(array, 0), 0u);
  EXPECT_EQ(Slot(array, 2), 0u);
  EXPECT_EQ(Slot(array, 3), kUnread);
  EXPECT_EQ(At<SplinePath>(b).reference_count, 2);
  EXPECT_TRUE(WasFreed(a));
}

TEST_F(PtrArrayTest, AnEmptyArrayReadsNoSlot) {
  const uint32_t array = NewArray(0, {0xDEAD0000});
  PtrArrayReleaseAll(array);
  EXPECT_EQ(Slot(array, 0), 0xDEAD0000u);
}

TEST_F(PtrArrayTest, APathInTwoSlotsLosesTwoReferences) {
  const uint32_t a = NewPath(5);
  const uint32_t array = NewArray(2, {a, a});
  PtrArrayReleaseAll(array);
  EXPECT_EQ(At<SplinePath>(a).reference_count, 3);
  EXPECT_EQ(At<PtrArray16>(array).count, 0);
}

TEST_F(PtrArrayTest, ACountPastTheOccupiedSlotsEndsAtTheEndOfTheBlock) {
  const uint32_t a = NewPath(2);
  const uint32_t array = NewArray(7, {0, a});
  const uint32_t capacity = PtrArraySlotCapacity(array);
  ASSERT_GE(capacity, 2u);
  for (uint32_t i = 2; i < capacity; ++i) Slot(array, i) = 0;
  orvix::test::LogCapture log;
  PtrArrayReleaseAll(array);
  EXPECT_EQ(At<PtrArray16>(array).count, 0);
  EXPECT_EQ(At<SplinePath>(a).reference_count, 1);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find("count 6"), std::string::npos) << log.lines()[0];
  EXPECT_TRUE(test::CheckHeapInvariants());
}

}  // namespace
}  // namespace tarn::math
