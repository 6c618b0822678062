/*
 * Checks the pool of 32-byte cells that holds script strings, where a string takes a run of
 * neighbouring cells and belongs either to a variable or, with owner 0, to nobody, as a temporary.
 * Claims search from a cursor that claims and frees move along. A variable owns a run only when
 * its own value and the pool's owner entry agree, so the tests watch both sides through claim,
 * resize, release, clear and a heap collection.
 */
#include "game/script/string_cell_pool.h"

#include <gtest/gtest.h>

#include "game/core/heap_collector.h"
#include "tests/support/script_tables_fixture.h"

namespace tarn::script {
namespace {

class StringCellPoolTest : public test::ScriptTablesTest {
 protected:
  int32_t Cursor() { return Pool().runs.cursor; }
  bool Deferred(int32_t cell) { return BitTest(Pool().deferred_bits, cell); }
};

// Sizes round up to whole cells: 33 bytes give 2 cells and 65 give 3. The upper limit is the whole
// pool, 512 * 32 = 16384 bytes; zero, negative and larger sizes return -1 and take nothing.
TEST_F(StringCellPoolTest, RequestsTakeWholeCells) {
  struct Case {
    int32_t bytes;
    int32_t cells;  // 0: the claim fails
  } cases[] = {{1, 1}, {32, 1}, {33, 2}, {64, 2}, {65, 3}, {0, 0}, {-7, 0}, {16384, 512}, {16385, 0}};
  for (const Case& c : cases) {
    const int32_t first = StringCellsClaim(pool(), 0, c.bytes, 0);
    if (c.cells == 0) {
      EXPECT_EQ(first, -1) << c.bytes << " bytes";
      EXPECT_EQ(CellsInUse(), 0);
      continue;
    }
    ASSERT_EQ(first, 0) << c.bytes << " bytes";
    EXPECT_EQ(RunLength(first), c.cells) << c.bytes << " bytes";
    EXPECT_EQ(CellsInUse(), c.cells);
    EXPECT_TRUE(PoolConsistent());
    // Empties the pool again, so that the next case finds its run at cell 0.
    StringRunFree(pool(), first);
    EXPECT_EQ(CellsInUse(), 0);
  }
}

TEST_F(StringCellPoolTest, TheCursorFollowsClaimsAndFrees) {
  // 96 bytes take cells 0 to 2 and 40 bytes take cells 3 and 4, which leaves the cursor on 5.
  // Freeing the first run pulls it back to 0; the next claim reuses cells 0 and 1 and leaves it on
  // 2, the next free one.
  const int32_t first = StringCellsClaim(pool(), 0, 96, 0);
  ASSERT_EQ(first, 0);
  EXPECT_EQ(Cursor(), 3);
  EXPECT_EQ(StringCellsClaim(pool(), 0, 40, 0), 3);
  EXPECT_EQ(Cursor(), 5);
  StringRunFree(pool(), first);
  EXPECT_EQ(Cursor(), 0);
  EXPECT_EQ(StringCellsClaim(pool(), 0, 64, 0), 0) << "first fit from the cursor";
  EXPECT_EQ(Cursor(), 2);
}

// The search covers the cursor to the end and then the start to the cursor. A run can't cross the
// border between these two ranges, even where the cells on both sides are free.
TEST_F(StringCellPoolTest, ARunLiesWithinOneScanRange) {
  // Leaves the four cells 298 to 301 free; the second bound is not part of the gap.
  FillPoolExcept(298, 302);
  Pool().runs.cursor = 300;
  EXPECT_EQ(StringCellsClaim(pool(), 0, 4 * 32, 0), -1) << "298..301 straddle the cursor";
  EXPECT_EQ(CellsInUse(), kStringCellCount - 4);
  EXPECT_EQ(StringCellsClaim(pool(), 0, 2 * 32, 0), 300);
  EXPECT_EQ(Cursor(), 298) << "the lowest free cell below, none being above";
  EXPECT_EQ(StringCellsClaim(pool(), 0, 2 * 32, 0), 298) << "the wrapped scan";
  EXPECT_EQ(Cursor(), 298) << "a full pool leaves the cursor";
  EXPECT_EQ(StringCellsClaim(pool(), 0, 1, 0), -1);
}

TEST_F(StringCellPoolTest, AClaimForAVariableRecordsItsOwner) {
  const uint32_t variable = Variable(0x1234);
  // 70 bytes take three cells, and the last argument of 1 marks each of them as deferred, not just
  // the first.
  const int32_t run = StringCellsClaim(pool(), variable, 70, 1);
  ASSERT_EQ(run, 0);
  EXPECT_EQ(Value(variable), Cell(run));
  EXPECT_EQ(Owner(run), variable);
  EXPECT_EQ(StringRunIndex(pool(), variable), run);
  for (int32_t cell : {0, 1, 2}) EXPECT_TRUE(Deferred(cell)) << cell;
  EXPECT_FALSE(Deferred(3));
  EXPECT_EQ(Pool().deferred_pending, 1);
  EXPECT_TRUE(PoolConsistent());

  // Freeing clears the bits of the cells but leaves deferred_pending set, so the flag can be 1
  // with no deferred cell left.
  StringRunFree(pool(), run);
  for (int32_t cell : {0, 1, 2}) EXPECT_FALSE(Deferred(cell)) << cell;
  EXPECT_EQ(Owner(run), 0u);
  EXPECT_EQ(Pool().deferred_pending, 1) << "only the sweep clears the pending flag";

  // An empty gap fills the whole pool.
  FillPoolExcept(0, 0);
  const uint32_t untouched = Variable(0x5678);
  EXPECT_EQ(StringCellsClaim(pool(), untouched, 1, 0), -1);
  EXPECT_EQ(Value(untouched), 0x5678u) << "a failed claim does not write the variable";
}

TEST_F(StringCellPoolTest, OwnershipIsByVariableAddress) {
  const uint32_t a = Variable(), b = Variable();
  const int32_t run = StringCellsClaim(pool(), a, 10, 0);
  // Writes the address of a's run into b without telling the pool, so the owner entry still names
  // a.
  At<orvix::be<uint32_t>>(b) = Cell(run);
  EXPECT_EQ(StringRunIndex(pool(), a), run);
  EXPECT_EQ(StringRunIndex(pool(), b), -1) << "b holds a's run but does not own it";

  const int32_t long_run = StringCellsClaim(pool(), 0, 90, 0);
  // Turns a temporary into b's string. The call writes both the owner entry and b itself, which
  // keeps the two in agreement.
  StringRunSetOwner(pool(), b, long_run, 0);
  EXPECT_EQ(StringRunIndex(pool(), b), long_run);
  EXPECT_EQ(Value(b), Cell(long_run));
  EXPECT_TRUE(PoolConsistent());
}

TEST_F(StringCellPoolTest, TemporaryReleaseFreesOnlyATemporarysFirstCell) {
  const uint32_t owned_by = Variable();
  const int32_t owned = StringCellsClaim(pool(), owned_by, 10, 0);
  // 40 characters and the terminator make 41 bytes, hence two cells. With the owned one, three
  // cells stay in use throughout the loop.
  const uint32_t temp = StringTempAlloc(40);  // two cells
  ASSERT_NE(temp, 0u);
  const uint32_t literal = Literal("literal");
  struct Case {
    const char* name;
    uint32_t address;
  } ignored[] = {
      {"an owned run", Cell(owned)},
      {"4 bytes into a temporary", temp + 4},
      {"a temporary's second cell", temp + kStringCellSize},
      {"a string outside the pool", literal},
      {"0", 0},
      {"a free cell", Cell(10)},
  };
  // Each address fails on one condition: to be released it must lie in the pool, be the start of a
  // cell, and name the first cell of a claimed run that has no owner.
  for (const Case& c : ignored) {
    StringTempRelease(c.address);
    EXPECT_EQ(CellsInUse(), 3) << c.name;
  }
  StringTempRelease(temp);
  EXPECT_EQ(CellsInUse(), 1);
  EXPECT_EQ(StringRunIndex(pool(), owned_by), owned);
}

TEST_F(StringCellPoolTest, ResizeShrinksInPlaceAndGrowsByClaimingAgain) {
  const uint32_t variable = Variable();
  const int32_t run = StringCellsClaim(pool(), variable, 90, 0);
  ASSERT_EQ(RunLength(run), 3);
  // 90 bytes held three cells and 20 need one, so the run keeps its first cell and gives back
  // cells 1 and 2.
  EXPECT_EQ(StringRunResize(pool(), variable, run, 20, 0), run);
  EXPECT_EQ(RunLength(run), 1);
  EXPECT_FALSE(InUse(1));
  EXPECT_FALSE(InUse(2));
  EXPECT_EQ(StringRunResize(pool(), variable, run, 32, 0), run) << "the same size";

  // Two cells are needed now. The old run is freed first, which puts the cursor on 0, so the
  // search finds the same place; with other cells free, a growth can return a different index.
  EXPECT_EQ(StringRunResize(pool(), variable, run, 40, 1), run) << "freed, then found first from the cursor";
  EXPECT_EQ(RunLength(run), 2);
  EXPECT_EQ(Owner(run), variable);
  EXPECT_TRUE(Deferred(1));

  // Spares just the run's own two cells, so the four cells for 100 bytes can't be found even after
  // these are freed. The caller has lost the old run by then and must not go on using its index.
  FillPoolExcept(0, 2);
  EXPECT_EQ(StringRunResize(pool(), variable, run, 100, 0), -1);
  EXPECT_FALSE(InUse(run)) << "a failed growth has given the old run back";
  EXPECT_TRUE(PoolConsistent());
}

TEST_F(StringCellPoolTest, TheLongestStringsFillAnEmptyPool) {
  struct Case {
    const char* name;
    uint32_t (*alloc)(int32_t);
    int32_t longest;
  } cases[] = {{"narrow", StringTempAlloc, 16383}, {"wide", StringTempAllocWide, 8191}};
  // Both lengths leave room for a terminator: 16383 + 1 bytes, or (8191 + 1) * 2 bytes, make
  // 16384. INT32_MAX has to be refused although its size in bytes doesn't fit in an int32_t.
  for (const Case& c : cases) {
    EXPECT_EQ(c.alloc(c.longest + 1), 0u) << c.name;
    EXPECT_EQ(c.alloc(-1), 0u) << c.name << ": a negative length asks for no bytes";
    EXPECT_EQ(c.alloc(INT32_MAX), 0u) << c.name;
    const uint32_t s = c.alloc(c.longest);
    ASSERT_EQ(s, Cell(0)) << c.name;
    EXPECT_EQ(CellsInUse(), kStringCellCount);
    // Even an empty string needs a cell for its terminator.
    EXPECT_EQ(c.alloc(0), 0u) << c.name << ": the pool is exhausted";
    StringTempRelease(s);
    EXPECT_EQ(CellsInUse(), 0);
  }
}

TEST_F(StringCellPoolTest, ClearEmptiesThePoolAsAtCreation) {
  // Leaves a deferred run of four cells and a temporary of one. Clearing resets deferred_pending
  // too, which StringRunFree doesn't do.
  StringCellsClaim(pool(), Variable(), 100, 1);
  StringTempAlloc(3);
  StringCellPoolClear(pool());
  EXPECT_EQ(CellsInUse(), 0);
  EXPECT_EQ(Cursor(), 0);
  EXPECT_EQ(Pool().deferred_pending, 0);
  for (int32_t i = 0; i < kStringCellCount; ++i) {
    ASSERT_EQ(Owner(i), 0u);
    ASSERT_FALSE(Deferred(i));
    ASSERT_FALSE(BitTest(Pool().runs.cont_bits, i));
  }
}

TEST_F(StringCellPoolTest, TheCollectorRelocatesOwnersAndTheTablePointer) {
  const uint32_t gap = core::NewLocked(20000);  // in front of a second pool
  const uint32_t moving_pool = StringCellPoolCreate();
  uint32_t variables = core::NewLocked(64);  // owners inside a block that moves too
  *g_string_cell_pool = moving_pool;
  // The owner lies 8 bytes into its block, so the collector has to relocate an address that is not
  // the start of an object.
  const int32_t run = StringCellsClaim(pool(), variables + 8, 10, 0);
  // Cells 5 and 6 are free, and their owners are written directly. The two values sit on either
  // side of the limit under which an owner counts as a number.
  Pool().owner[5] = 8191;  // a number, never relocated
  Pool().owner[6] = 8192;  // offered for relocation, but in no moved block
  core::HeapFreeLocked(gap);

  // The lambda holds variables by reference, so the checks after the collection use the block's
  // new address.
  SetRoots([&] {
    core::GcRelocateField(*g_string_cell_pool);
    StringCellPoolMark(pool());
    variables = core::GcRelocatePointer(variables, 0);
    core::GcRelocateField(At<orvix::be<uint32_t>>(variables + 8), /*interior=*/1);  // the variable's own root
  });
  core::GcCollect();
  ASSERT_NE(pool(), moving_pool);
  ASSERT_NE(variables, 0u);
  EXPECT_EQ(Owner(run), variables + 8);
  // Both sides had to be updated: the owner entry to the variable's new address, and the
  // variable's value to its cell in the moved pool.
  EXPECT_EQ(StringRunIndex(pool(), variables + 8), run) << "the moved variable still owns its run";
  EXPECT_EQ(Owner(5), 8191u);
  EXPECT_EQ(Owner(6), 8192u);
  EXPECT_TRUE(test::CheckHeapInvariants());
}

}  // namespace
}  // namespace tarn::script
