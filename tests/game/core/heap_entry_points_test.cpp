/*
 * Exercises the heap's entry points one at a time on the fixture's guest heap: its lock, the lock
 * initialisers, allocation, reallocation, out-of-memory handling and the summary. Tests call
 * HeapNew, HeapFree and HeapSummary inside a HeapLockScope, while the Locked variants are mostly
 * called without one. The allocation tests end with a walk of the heap's invariants, so a call
 * that returns the right value but damages a block still fails.
 */
#include "game/core/heap.h"

#include <gtest/gtest.h>

#include "bridge/guest_function.h"
#include "game/core/core_log.h"
#include "game/core/heap_collector.h"
#include "game/core/heap_state.h"
#include "game/core/static_locks.h"
#include "orvix/console/xstart.h"
#include "orvix/runtime/function_table.h"
#include "tests/support/heap_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::core {
namespace {

using HeapEntryPointsTest = test::GameHeapTest;

TEST_F(HeapEntryPointsTest, HeapLockIsACriticalSectionOfItsOwn) {
  const auto& lock = *g_heap_lock;
  EXPECT_EQ(lock.lock_count, -1);
  {
    HeapLockScope scope;
    EXPECT_EQ(lock.owning_thread, kThreadId);
    // NewLocked enters the lock that scope already holds on this thread, so a lock that did not
    // nest would hang here.
    const uint32_t p = NewLocked(10);  // recursive for its owner
    EXPECT_NE(p, 0u);
    HeapFree(p);
  }
  EXPECT_EQ(lock.lock_count, -1);
  EXPECT_EQ(lock.owning_thread, 0u);
}

// A global, because the function table takes a plain function pointer that cannot carry a counter.
uint32_t g_lock_exit_calls = 0;
void CountLockExit(PPCContext&, uint8_t*) { ++g_lock_exit_calls; }

TEST_F(HeapEntryPointsTest, LockInitialisersRegisterTheirExitRoutine) {
  orvix::runtime::FunctionTable table;
  const PPCImageInfo image{orvix::ppc::kCodeBase, orvix::ppc::kCodeSize, orvix::ppc::kImageBase,
                           orvix::ppc::kImageSize, nullptr, 0, nullptr};
  ASSERT_TRUE(table.Initialize(memory(), image));
  table.RegisterFunction(TARN_GUEST_ADDRESS(LockExitRoutine), &CountLockExit);
  orvix::console::GuestRunExitRoutines();  // what earlier set-ups registered
  // Reset only after the run above, since that run may itself have called the counting routine for
  // earlier registrations.
  g_lock_exit_calls = 0;

  HeapLockStaticInit();
  GcWorkerLocksStaticInit();
  orvix::console::GuestRunExitRoutines();
  EXPECT_EQ(g_lock_exit_calls, 2u) << "one registration per initialiser";
}

TEST_F(HeapEntryPointsTest, NewLockedOfZeroIsASixteenByteBlock) {
  const uint32_t p = NewLocked(0);
  ASSERT_NE(p, 0u);
  EXPECT_EQ(Block(BlockOfPayload(p)).size(), 16u);
  HeapFreeLocked(p);
  EXPECT_TRUE(test::CheckHeapInvariants());
}

TEST_F(HeapEntryPointsTest, HeapNewGivesUpWithoutALargeFreeBlock) {
  HeapLockScope lock;
  const uint32_t small = HeapNew(0x8000);  // free blocks below 64 KiB do not help
  // Stays allocated behind the 32 KiB block, so that freeing that block leaves it a separate free
  // block and does not merge it into the top.
  ASSERT_NE(HeapNew(16), 0u);
  HeapFree(small);
  orvix::test::LogCapture log;
  EXPECT_EQ(HeapNew(0x40000000), 0u);
  EXPECT_EQ(*g_heap_out_of_memory, 1);
  EXPECT_EQ(g_heap_recovery_totals->regions_released, 0u);
  bool warned = false;
  // The message prints the size in decimal: 0x40000000 is 1073741824.
  for (const std::string& line : log.lines()) warned |= line.find("out of memory for 1073741824 bytes") != std::string::npos;
  EXPECT_TRUE(warned);
  EXPECT_TRUE(test::CheckHeapInvariants());
}

TEST_F(HeapEntryPointsTest, ReallocLockedAllocatesAndKeepsTheBlockOnFailure) {
  const uint32_t p = HeapReallocLocked(0, 100);
  ASSERT_NE(p, 0u);
  for (uint32_t i = 0; i < 100; ++i) At<uint8_t>(p + i) = uint8_t(i);
  EXPECT_EQ(HeapReallocLocked(p, 0x40000000), 0u);
  EXPECT_EQ(*g_heap_out_of_memory, 0) << "only HeapNew sets the flag";
  for (uint32_t i = 0; i < 100; ++i) ASSERT_EQ(At<uint8_t>(p + i), uint8_t(i));
  // The block may move, so p is not used after this; the 100 old bytes must be found at q.
  const uint32_t q = HeapReallocLocked(p, 5000);
  ASSERT_NE(q, 0u);
  for (uint32_t i = 0; i < 100; ++i) ASSERT_EQ(At<uint8_t>(q + i), uint8_t(i));
  HeapFreeLocked(q);
  EXPECT_TRUE(test::CheckHeapInvariants());
}

TEST_F(HeapEntryPointsTest, SummaryCountsTopFastListsAndBins) {
  HeapLockScope lock;
  // The expected sizes match adding 16 and rounding up to a multiple of 16: 40 gives 56, hence 64,
  // and 1000 gives 1016, hence 1024.
  const uint32_t a = HeapNew(40);    // 64-byte block: fast list
  const uint32_t b = HeapNew(100);   // guard
  const uint32_t c = HeapNew(1000);  // 1024-byte block: unsorted list
  const uint32_t d = HeapNew(100);   // guard
  HeapFree(a);
  HeapFree(c);
  const uint32_t record = orvix::console::GuestMalloc(sizeof(HeapSummaryRecord));
  HeapSummary(record);
  const HeapSummaryRecord& s = At<HeapSummaryRecord>(record);
  const HeapState& heap = Heap();
  const uint32_t top = Block(heap.top).size();
  EXPECT_EQ(s.system_bytes, heap.system_bytes);
  EXPECT_EQ(s.free_block_count, 2u) << "the unsorted block and the top";
  EXPECT_EQ(s.fast_block_count, 1u);
  EXPECT_EQ(s.fast_free_bytes, 64u);
  EXPECT_EQ(s.top_size, top);
  // Fast blocks are left out of free_block_count but their bytes do count here, so the sum has
  // three parts.
  EXPECT_EQ(s.free_bytes, top + 64 + 1024);
  EXPECT_EQ(s.used_bytes, heap.system_bytes - (top + 64 + 1024));
  EXPECT_EQ(s.mapped_block_count, 0u);

  orvix::test::LogCapture log;
  spdlog::logger* logger = orvix::GetLoggerRaw(HeapLog());
  ASSERT_NE(logger, nullptr);
  // The level is put back straight after the report, so that later logging is unaffected.
  const auto level = logger->level();
  logger->set_level(spdlog::level::debug);
  HeapStatsReport();
  logger->set_level(level);
  std::string report;
  for (const std::string& line : log.lines()) report += line + "\n";
  EXPECT_NE(report.find("heap: top"), std::string::npos) << report;
  EXPECT_NE(report.find("heap: list 1: 1 block"), std::string::npos) << report;
  EXPECT_NE(report.find("free in"), std::string::npos) << report;
  // The guards are freed last, because freeing them earlier could merge blocks and change the
  // counts.
  HeapFree(b);
  HeapFree(d);
}

}  // namespace
}  // namespace tarn::core
