/*
 * Checks how the index table behind script arrays issues, resolves, recycles and relocates
 * handles. The tests create and release arrays, then read count and free_head to see which way a
 * release went: the top entry lowers count, a lower one goes onto the free list. Creation takes
 * from that list first and raises count once it is empty. The last two tests run the collector
 * with the table among its roots.
 */
#include "game/script/handle_index_table.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/script/script_array.h"
#include "tests/support/script_tables_fixture.h"

namespace tarn::script {
namespace {

class HandleIndexTableTest : public test::ScriptTablesTest {
 protected:
  // Issues n handles of word arrays.
  std::vector<uint32_t> Create(int n) {
    // On a fresh table the n creations get indices 0 to n - 1, so a test may name the entry of
    // h[2] as ScriptHandle::Encode(2) too.
    std::vector<uint32_t> handles;
    for (int i = 0; i < n; ++i) handles.push_back(ScriptArrayCreate(4, 1, 0, 0));
    return handles;
  }
  // A high-water mark, not the number of live arrays: entries on the free list below it are still
  // counted.
  int32_t Count() { return Table().count; }
};

TEST_F(HandleIndexTableTest, HandlesResolveOnlyWhileTheirEntryIsInUse) {
  const std::vector<uint32_t> h = Create(4);
  const uint32_t record2 = HandleToEntry(h[2]);
  ASSERT_NE(record2, 0u);
  ASSERT_EQ(ScriptArrayDestroy(table(), h[1]), 1u);  // onto the free list
  ASSERT_EQ(ScriptArrayDestroy(table(), h[3]), 1u);  // the top: count drops to 3
  ASSERT_EQ(Count(), 3);

  // Both XORs change the upper half of a handle and leave the index in the lower half as it was,
  // so a lookup that read the lower half alone would still find entry 2.
  struct Case {
    const char* name;
    uint32_t handle;
    uint32_t expected;
  } cases[] = {
      {"an entry in use", h[2], record2},
      {"halves that differ", h[2] ^ 0x00010000, 0},
      {"the low half alone", ScriptHandle::Encode(2) ^ 0x00020000, 0},
      {"an index at count", ScriptHandle::Encode(3), 0},
      {"an index never issued", ScriptHandle::Encode(3999), 0},
      {"an entry on the free list", h[1], 0},
      {"the released top entry", h[3], 0},
      {"the failure handle", kScriptHandleNone, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HandleToEntry(c.handle), c.expected) << c.name;
    if (c.expected == 0) {
      EXPECT_EQ(ScriptArrayDestroy(table(), c.handle), 0u) << c.name;
    }
  }
  EXPECT_EQ(Count(), 3) << "failed releases change nothing";
}

TEST_F(HandleIndexTableTest, TheFreeListIsLastInFirstOut) {
  Create(10);
  for (int32_t index : {5, 7}) ASSERT_EQ(ScriptArrayDestroy(table(), ScriptHandle::Encode(uint16_t(index))), 1u);
  EXPECT_EQ(ScriptHandle::Decode(ScriptArrayCreate(4, 1, 0, 0)), 7);
  EXPECT_EQ(ScriptHandle::Decode(ScriptArrayCreate(4, 1, 0, 0)), 5);
  EXPECT_EQ(ScriptHandle::Decode(ScriptArrayCreate(4, 1, 0, 0)), 10) << "then the high-water mark";
  EXPECT_EQ(Table().free_head, kHandleListEnd);
}

TEST_F(HandleIndexTableTest, ReleasingTheTopBesideAFreeEntryLowersCountByOne) {
  const std::vector<uint32_t> h = Create(6);
  ASSERT_EQ(ScriptArrayDestroy(table(), h[4]), 1u);
  ASSERT_EQ(ScriptArrayDestroy(table(), h[5]), 1u);
  // Count stops at 5 although entry 4 is free as well. That entry is still linked from free_head,
  // and lowering count past it would let index 4 be issued twice, once from the list and once from
  // count.
  EXPECT_EQ(Count(), 5);
  EXPECT_EQ(Table().free_head, 4) << "entry 4 stays on the free list below count";
  EXPECT_EQ(ScriptHandle::Decode(ScriptArrayCreate(4, 1, 0, 0)), 4);
}

TEST_F(HandleIndexTableTest, AFullTableIssuesNothingAndAllocatesNothing) {
  for (int32_t i = 0; i < kHandleIndexTableSize; ++i) ASSERT_EQ(HandleIndexClaim(table()), i);
  test::HeapWalk before;
  ASSERT_TRUE(test::CheckHeapInvariants(&before));

  EXPECT_EQ(HandleIndexClaim(table()), -1);
  EXPECT_EQ(ScriptArrayCreate(4, 16, 0, 0), kScriptHandleNone);
  EXPECT_EQ(Count(), kHandleIndexTableSize);
  test::HeapWalk after;
  ASSERT_TRUE(test::CheckHeapInvariants(&after));
  EXPECT_EQ(after.blocks.size(), before.blocks.size());
}

TEST_F(HandleIndexTableTest, ResetsReleaseArraysByKeepLevel) {
  // In these rows an array survives when its keep level plus the reset level is at least 4: a
  // reset at level 3 releases keep 0 and leaves keep 1 and up.
  struct Case {
    uint8_t level;
    std::vector<bool> kept;  // arrays of keep levels 0 to 5
  } cases[] = {
      {0, {false, false, false, false, true, true}},
      {3, {false, true, true, true, true, true}},
      {4, {true, true, true, true, true, true}},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> handles = Create(6);
    for (uint8_t keep = 0; keep < 6; ++keep) ArrayRecord(HandleToEntry(handles[keep])).keep_level = keep;
    ScriptArraysReset(table(), c.level);
    for (uint8_t keep = 0; keep < 6; ++keep) {
      EXPECT_EQ(HandleToEntry(handles[keep]) != 0, c.kept[keep]) << "level " << int(c.level) << ", keep " << int(keep);
    }
    for (uint32_t h : handles) ScriptArrayDestroy(table(), h);
  }
  EXPECT_TRUE(test::CheckHeapInvariants());
}

TEST_F(HandleIndexTableTest, AResetWalksDownSoThatEachReleaseIsTheTop) {
  Create(5);
  // Going from entry 4 down to 0, the releases lower count and leave the free list empty. Going up
  // would put entries 0 to 3 on the list and leave count at 4.
  ScriptArraysReset(table(), 0);
  EXPECT_EQ(Count(), 0);
  EXPECT_EQ(Table().free_head, kHandleListEnd);
}

TEST_F(HandleIndexTableTest, TheCollectorRelocatesEntriesInUseOnly) {
  // Allocated ahead of the arrays, so that freeing it later opens a hole below their records.
  const uint32_t gap = core::NewLocked(512);
  const std::vector<uint32_t> h = Create(3);
  ASSERT_EQ(ScriptArrayDestroy(table(), h[0]), 1u);
  const uint32_t free_word = Table().entries[0].get().word;
  const uint32_t before = HandleToEntry(h[2]);
  core::HeapFreeLocked(gap);

  SetRoots([&] {
    core::GcRelocateField(*g_handle_index_table);
    GcMarkHandleIndexTable(table());
  });
  core::GcCollect();
  EXPECT_NE(HandleToEntry(h[2]), before) << "the record moved down into the gap";
  EXPECT_NE(ArrayRecord(HandleToEntry(h[2])).data, 0u);
  EXPECT_EQ(Table().entries[0].get().word, free_word) << "a free entry is no pointer";
  EXPECT_TRUE(test::CheckHeapInvariants());
}

TEST_F(HandleIndexTableTest, AMarkedTableIsNotVisitedAgain) {
  const uint32_t gap = core::NewLocked(512);
  const uint32_t handle = ScriptArrayCreate(4, 1, 0, 0);
  const int32_t index = ScriptHandle::Decode(handle);
  const uint32_t before = HandleToEntry(handle);
  core::HeapFreeLocked(gap);

  bool untouched = false;
  SetRoots([&] {
    core::GcRelocateField(*g_handle_index_table);
    ASSERT_TRUE(core::GcVisitObject(table()));  // as if another root had reached it first
    GcMarkHandleIndexTable(table());
    untouched = Table().entries[index].get().record() == before;
    // The mark call above must leave the entries of a visited table alone, so the test relocates
    // this one itself; otherwise the handle would keep the record's old address.
    Table().entries[index] = HandleEntry::Record(GcMarkScriptArray(before));
  });
  core::GcCollect();
  EXPECT_TRUE(untouched);
  EXPECT_NE(HandleToEntry(handle), before);
  EXPECT_TRUE(test::CheckHeapInvariants());
}

}  // namespace
}  // namespace tarn::script
