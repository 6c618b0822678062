// The work-item array: its fields at creation, and a failed allocation that leaves nothing behind.
#include "game/app/work_item_array.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/core/heap.h"
#include "orvix/console/errors.h"
#include "orvix/console/virtual_memory.h"
#include "tests/support/heap_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::app {
namespace {

using WorkItemArrayTest = test::GameHeapTest;

uint32_t UsedBytes() {
  const uint32_t record = core::NewLocked(sizeof(core::HeapSummaryRecord));
  core::HeapSummary(record);
  const uint32_t used = core::GuestRef<core::HeapSummaryRecord>(record).used_bytes;
  core::HeapFreeLocked(record);
  return used;
}

TEST_F(WorkItemArrayTest, TheArrayHoldsItsCapacityOfFiveWordItems) {
  const uint32_t array = WorkItemArrayCreate(512);
  ASSERT_NE(array, 0u);
  const WorkItemArray& a = At<WorkItemArray>(array);
  EXPECT_EQ(a.capacity, 512u);
  EXPECT_EQ(a.counters[0], 0u);
  EXPECT_EQ(a.counters[1], 0u);
  ASSERT_NE(a.items, 0u);
  const uint32_t items = a.items;
  for (uint32_t i = 0; i < 512 * sizeof(WorkItem); i += 4) At<uint32_t>(items + i) = 0xA5A5A5A5;  // all writable
  EXPECT_GE(core::Block(core::BlockOfPayload(items)).size(), 512 * sizeof(WorkItem));
}

// With the heap unable to grow and one small hole left, the array itself fits and its items do
// not: the array is freed again and the call answers 0.
TEST_F(WorkItemArrayTest, AFailedAllocationLeavesNothingHalfBuilt) {
  orvix::console::GuestErrno();
  std::vector<uint32_t> filler;
  filler.push_back(core::NewLocked(0x10000));
  ReserveFreeSpace(orvix::console::kUserRangeStart, orvix::console::kUserRangeEnd);
  for (uint32_t block; (block = core::NewLocked(0x10000)) != 0;) filler.push_back(block);
  core::HeapFreeLocked(filler.back());
  filler.pop_back();
  const uint32_t before = UsedBytes();
  orvix::test::LogCapture log;
  EXPECT_EQ(WorkItemArrayCreate(0xFFFF), 0u);
  EXPECT_EQ(UsedBytes(), before);
  EXPECT_EQ(log.Count("WorkItemArrayCreate"), 1u);

  for (uint32_t block; (block = core::NewLocked(64)) != 0;) filler.push_back(block);
  EXPECT_EQ(WorkItemArrayCreate(1), 0u) << "no room for the array itself";
  UnblockFreeSpace();
}

}  // namespace
}  // namespace tarn::app
