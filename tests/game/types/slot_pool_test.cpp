// Pools of 128-byte slots: the power-of-two capacities, the header and the free bytes, and a
// heap that cannot give the block.
#include "game/types/slot_pool.h"

#include "game/core/heap.h"
#include "game/core/heap_block.h"
#include "game/types/image_data.h"
#include "tests/support/definition_fixture.h"

namespace tarn::test {
namespace {

using namespace types;

class SlotPoolTest : public DefinitionTest {};

TEST_F(SlotPoolTest, CapacitiesArePowersOfTwoWithinSixteenBits) {
  // Requests round up to a power of two, 5 to 8 for example. 32768 is the largest that fits 16
  // bits, so 32769 gives 0, as does a request of 0.
  const struct {
    uint16_t request, capacity;
  } cases[] = {{1, 1}, {2, 2}, {3, 4}, {5, 8}, {100, 128}, {32767, 32768}, {32768, 32768}, {0, 0}, {32769, 0}, {0xFFFF, 0}};
  for (const auto& c : cases) EXPECT_EQ(SlotPoolCapacity(c.request), c.capacity) << c.request;
}

TEST_F(SlotPoolTest, APoolHasItsHeaderAndEverySlotFree) {
  // A request of 0 gives a pool that is a header alone; 300 gives 512 slots.
  for (uint16_t request : {uint16_t(0), uint16_t(5), uint16_t(300)}) {
    const uint32_t pool = SlotPoolCreate128(request);
    ASSERT_NE(pool, 0u);
    const uint16_t capacity = SlotPoolCapacity(request);
    const SlotPool128& p = At<SlotPool128>(pool);
    EXPECT_EQ(p.capacity, capacity);
    for (const auto& counter : p.counters) EXPECT_EQ(counter, 0u);
    EXPECT_EQ(float(p.high), kHighConst);
    EXPECT_EQ(float(p.low), kLowConst);
    // The block's size includes the heap's own bytes before the payload, so these come off first.
    // The heap may round a block up, hence at least.
    EXPECT_GE(core::Block(core::BlockOfPayload(pool)).size() - core::kHeapPayloadOffset,
              kSlotPoolHeader + kSlotPoolSlotBytes * capacity);
    for (uint32_t i = 0; i < capacity; ++i) {
      ASSERT_EQ(At<uint8_t>(pool + kSlotPoolHeader + kSlotPoolSlotBytes * i + kSlotPoolFreeByte), 0u) << i;
    }
    Free(pool);
  }
}

TEST_F(SlotPoolTest, APoolTheHeapCannotGiveIsNull) {
  ExhaustHeap();
  // The failure is reported as address 0, which callers must check before touching the header.
  EXPECT_EQ(SlotPoolCreate128(8), 0u);
  ReleaseHeap();
}

}  // namespace
}  // namespace tarn::test
