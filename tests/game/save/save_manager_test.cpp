// The save manager's list and word operations, its class table and its collector hook.
#include <gtest/gtest.h>

#include "bridge/guest_function.h"
#include "game/core/heap_block.h"
#include "game/core/heap_collector.h"
#include "game/save/save_manager.h"
#include "orvix/console/memory_routines.h"
#include "tests/game/save/save_fixture.h"
#include "tests/support/heap_fixture.h"
#include "tests/support/heap_walker.h"

namespace tarn::save::test {
namespace {

using SaveManagerTest = SaveTest;

// A new manager owns no list entries and no word storage. The class table is checked by address
// and then used for calls, so both its contents and the dispatch through it are covered.
TEST_F(SaveManagerTest, CreationLeavesAnEmptyIdleManagerBehindItsClassTable) {
  SaveManager& m = M();
  EXPECT_EQ(uint32_t(m.class_table), g_save_class_table.address());
  EXPECT_STREQ(m.root_name, "save");
  EXPECT_EQ(uint32_t(m.state), 0u);
  EXPECT_EQ(uint32_t(m.list.count), 0u);
  EXPECT_EQ(uint32_t(m.words.data), 0u);
  EXPECT_EQ(m.cancel, 0);
  // The positions the save code itself calls.
  struct Slot {
    SaveClassSlot slot;
    uint32_t address;
  };
  // Each slot is compared with the guest address of the routine expected there, so two routines
  // swapped in the table would be caught even if both could be called.
  for (const Slot s : {Slot{kSlotListRefresh, TARN_GUEST_ADDRESS(SaveListRefresh)},
                       Slot{kSlotListRefreshStep, TARN_GUEST_ADDRESS(SaveListRefreshStep)},
                       Slot{kSlotListClear, TARN_GUEST_ADDRESS(SaveListClear)},
                       Slot{kSlotListFind, TARN_GUEST_ADDRESS(SaveListFind)}, Slot{kSlotLoad, TARN_GUEST_ADDRESS(SaveLoad)},
                       Slot{kSlotLoadStep, TARN_GUEST_ADDRESS(SaveLoadStep)},
                       Slot{kSlotWorkerStart, TARN_GUEST_ADDRESS(StorageWorkerStart)},
                       Slot{kSlotDeleteStep, TARN_GUEST_ADDRESS(SaveDeleteStep)}}) {
    EXPECT_EQ(uint32_t(g_save_class_table->slots[s.slot]), s.address) << s.slot;
  }
  EXPECT_EQ(SaveClassCall<uint32_t>(manager_, kSlotFixedValueA), 50000u);
  EXPECT_EQ(SaveClassCall<uint32_t>(manager_, kSlotFixedValueB), 4096u);
  EXPECT_EQ(SaveClassCall<int32_t>(manager_, kSlotListCount), 0);
}

TEST_F(SaveManagerTest, WordSetGrowsZeroFillsAndRefusesIndexesPastTheCount) {
  // On an empty array, index 5 makes room for six words. The five before it read as zero, and the
  // value lies at byte 5 * 4 = 20.
  SaveWordSet(manager_, 5, 0xAB);
  EXPECT_EQ(uint32_t(M().words.capacity), 6u);
  EXPECT_EQ(uint32_t(M().words.count), 6u);
  for (uint32_t j = 0; j < 5; ++j) EXPECT_EQ(uint32_t(At<be<uint32_t>>(M().words.data + j * 4)), 0u) << j;
  EXPECT_EQ(uint32_t(At<be<uint32_t>>(M().words.data + 20)), 0xABu);

  SaveWordSet(manager_, 2, 7);
  EXPECT_EQ(uint32_t(M().words.count), 6u) << "an index below the count keeps it";
  EXPECT_EQ(uint32_t(At<be<uint32_t>>(M().words.data + 8)), 7u);

  // Negative indexes and those the 16-bit count cannot reach change nothing.
  const uint32_t data = M().words.data;
  // Index 0xFFFF would need a count of 0x10000, which wraps to 0 in 16 bits. The unchanged data
  // address also shows that a refused index does not reallocate.
  for (const int32_t i : {-1, int32_t(0x80000000), 0xFFFF, 0x10000, 0x7FFFFFFF}) {
    SaveClassCall<void>(manager_, kSlotWordSet, i, uint32_t(1));
    EXPECT_EQ(uint32_t(M().words.count), 6u) << i;
    EXPECT_EQ(uint32_t(M().words.capacity), 6u) << i;
    EXPECT_EQ(uint32_t(M().words.data), data) << i;
  }
  // This index needs a count of exactly 0xFFFF, the largest that fits, and its word starts at byte
  // 0x3FFF8.
  SaveWordSet(manager_, 0xFFFE, 9);
  EXPECT_EQ(uint32_t(M().words.count), 0xFFFFu) << "the last index the count holds";
  EXPECT_EQ(uint32_t(At<be<uint32_t>>(M().words.data + 0xFFFE * 4)), 9u);
  EXPECT_TRUE(tarn::test::CheckHeapInvariants());
}

TEST_F(SaveManagerTest, ListQueriesAnswerTheirDefaultsOutOfRange) {
  EXPECT_EQ(SaveListFind(manager_, Name(u"a")), -1);
  EXPECT_EQ(SaveListEntryInvalid(manager_, 0), 1u);
  ASSERT_NE(SaveListAddEntry(manager_, Name(u"first"), kDevice), 0u);
  ASSERT_NE(SaveListAddEntry(manager_, Name(u"second"), kDevice), 0u);
  // Only entry 0 gets words, three of them, so its last valid word index is 2, at byte 8. Entry 1
  // keeps none.
  ASSERT_TRUE(WordArrayResize(M().list.data + uint32_t(offsetof(SaveListEntry, words)), 3));
  At<be<uint32_t>>(Entry(0).words.data + 8) = 0x1234;

  EXPECT_EQ(SaveListCount(manager_), 2);
  EXPECT_EQ(SaveListFind(manager_, Name(u"second")), 1);
  // A mere prefix of a listed name does not match.
  EXPECT_EQ(SaveListContains(manager_, Name(u"secon")), 0);
  EXPECT_EQ(SaveListContains(manager_, Name(u"first")), 1);
  // The address returned is the list's own block, so the caller must not free it, unlike the date
  // and time texts below.
  EXPECT_EQ(SaveListEntryName(manager_, 1), uint32_t(Entry(1).name)) << "the entry's own name";
  struct Case {
    int32_t i, j;
    uint32_t word, invalid;
  };
  // In order: the last word, one past it, a negative word index, an entry past the end, a negative
  // entry, and an entry without words. Entries 0 and 1 exist but still count as invalid, having
  // been added by name only.
  for (const Case c : {Case{0, 2, 0x1234, 1}, Case{0, 3, 0, 1}, Case{0, -1, 0, 1}, Case{2, 0, 0, 1},
                       Case{-1, 0, 0, 1}, Case{1, 0, 0, 1}}) {
    EXPECT_EQ(SaveClassCall<uint32_t>(manager_, kSlotListEntryWord, c.i, c.j), c.word) << c.i << "," << c.j;
    EXPECT_EQ(SaveListEntryInvalid(manager_, c.i), c.invalid) << c.i;
  }
  EXPECT_EQ(SaveListEntryName(manager_, 2), 0u);
  EXPECT_EQ(SaveListEntryName(manager_, -1), 0u);
  EXPECT_EQ(SaveListEntryDateText(manager_, 2), 0u);

  // The date and time texts are new blocks the caller owns.
  Entry(0).write_time = orvix::console::GuestFileTime{uint32_t(133000000000000000ull >> 32), uint32_t(133000000000000000ull)};
  const uint32_t date = SaveListEntryDateText(manager_, 0);
  const uint32_t time = SaveListEntryTimeText(manager_, 0);
  const uint32_t clock = SaveClockDateText(manager_);
  ASSERT_NE(date, 0u);
  ASSERT_NE(time, 0u);
  ASSERT_NE(clock, 0u);
  EXPECT_NE(uint32_t(At<be<uint16_t>>(date)), 0u);
  for (uint32_t block : {date, time, clock}) core::HeapFreeLocked(block);

  // Clearing resets the entries but keeps their storage for reuse. The count is then 0, so the
  // loop reaches the two old entries through the saved storage address.
  const uint16_t capacity = M().list.capacity;
  const uint32_t storage = M().list.data;
  SaveClassCall<void>(manager_, kSlotListClear);
  EXPECT_EQ(uint32_t(M().list.count), 0u);
  EXPECT_EQ(uint32_t(M().list.capacity), capacity);
  EXPECT_EQ(uint32_t(M().list.data), storage);
  for (uint32_t i = 0; i < 2; ++i) {
    const SaveListEntry& e = At<SaveListEntry>(storage + i * kSaveListEntryBytes);
    EXPECT_EQ(uint32_t(e.device_id), 0u);
    // The cleared state of this field is 1, not 0.
    EXPECT_EQ(e.not_loaded, 1);
    EXPECT_EQ(uint32_t(e.name), 0u);
    EXPECT_EQ(uint32_t(e.words.data), 0u);
  }
  EXPECT_TRUE(tarn::test::CheckHeapInvariants());
}

// The count is 16 bits wide, so one more entry would wrap it from 0xFFFF to 0. The add has to
// return 0 and leave both count and capacity alone.
TEST_F(SaveManagerTest, AFullListTakesNoMoreEntries) {
  const uint32_t list = manager_ + uint32_t(offsetof(SaveManager, list));
  ASSERT_TRUE(core::ShortArrayResize(list, 0xFFFF, kSaveListEntryBytes));
  // The full list is made by resizing, not by 65535 adds. Zeroing gives each entry null name and
  // word pointers, so the clear below finds no stray addresses to free.
  orvix::console::GuestMemset(M().list.data, 0, 0xFFFF * kSaveListEntryBytes);
  M().list.count = 0xFFFF;
  const uint32_t name = Name(u"one more");
  EXPECT_EQ(SaveListAddEntry(manager_, name, kDevice), 0u);
  EXPECT_EQ(uint32_t(M().list.count), 0xFFFFu);
  EXPECT_EQ(uint32_t(M().list.capacity), 0xFFFFu);
  SaveListClear(manager_);
  EXPECT_EQ(SaveListCount(manager_), 0);
  EXPECT_TRUE(tarn::test::CheckHeapInvariants());
}

TEST_F(SaveManagerTest, DeletingFreesEverythingAndLeavesTheBaseClass) {
  ASSERT_NE(SaveListAddEntry(manager_, Name(u"first"), kDevice), 0u);
  SaveWordSet(manager_, 3, 1);
  // With flags 0 the delete tears down the contents but keeps the object's block, which is why the
  // manager's fields can still be read in the lines that follow.
  EXPECT_EQ(SaveClassCall<uint32_t>(manager_, kSlotDelete, uint32_t(0)), manager_);
  // The object now has the base class table, so the remaining step is the base delete, called with
  // 1 to free the block as well.
  EXPECT_EQ(uint32_t(M().class_table), g_save_base_class_table.address());
  EXPECT_EQ(uint32_t(M().list.data), 0u);
  EXPECT_EQ(uint32_t(M().words.data), 0u);
  tarn::test::HeapWalk walk;
  ASSERT_TRUE(tarn::test::CheckHeapInvariants(&walk));
  const tarn::test::WalkedBlock* kept = walk.Find(core::BlockOfPayload(manager_));
  ASSERT_NE(kept, nullptr);
  EXPECT_TRUE(kept->in_use) << "flags 0 keeps the object";
  SaveManagerBaseDelete(manager_, 1);
  tarn::test::HeapWalk after;
  ASSERT_TRUE(tarn::test::CheckHeapInvariants(&after));
  const tarn::test::WalkedBlock* freed = after.Find(core::BlockOfPayload(manager_));
  // A freed block may have been merged with a neighbour, so the walk either no longer finds it or
  // finds it unused.
  EXPECT_TRUE(freed == nullptr || !freed->in_use);
  *g_save_manager = 0;
}

// The collector hook, through the application's root walk: list, names and words move.
class SaveCollectorTest : public tarn::test::CollectorTest {};

TEST_F(SaveCollectorTest, TheRootWalkRelocatesTheListItsNamesAndTheWords) {
  // Allocated before the manager and freed just before the collection, leaving a hole below the
  // manager's blocks for them to move into.
  const uint32_t gap = NewObject(1, 4096);
  SaveManagerCreate();
  const uint32_t manager = *g_save_manager;
  ASSERT_NE(manager, 0u);
  // A one-character name: the character and its terminator, four bytes in a block of its own.
  auto wide = [&](char16_t c) {
    const uint32_t at = core::NewLocked(4);
    At<be<uint16_t>>(at) = c;
    At<be<uint16_t>>(at + 2) = 0;
    return at;
  };
  ASSERT_NE(SaveListAddEntry(manager, wide(u'a'), kDevice), 0u);
  ASSERT_NE(SaveListAddEntry(manager, wide(u'b'), kDevice), 0u);
  SaveWordSet(manager, 1, 0x5151);
  // Gives the second entry two words. Its array is found one entry size into the list, so the test
  // also shows that the walk goes past the first entry.
  ASSERT_TRUE(WordArrayResize(
      Manager(manager).list.data + kSaveListEntryBytes + uint32_t(offsetof(SaveListEntry, words)), 2));
  At<be<uint32_t>>(ListEntry(manager, 1).words.data + 4) = 0x6262;
  {
    // The heap lock covers only the free and is released before the collection starts.
    core::HeapLockScope lock;
    core::HeapFree(gap);
  }
  // These are the addresses before the move. Inside the root walk they are translated to the new
  // ones, which are compared with the manager's own fields afterwards.
  const uint32_t list = Manager(manager).list.data;
  const uint32_t name1 = ListEntry(manager, 1).name;
  const uint32_t words = Manager(manager).words.data;
  const uint32_t entry_words = ListEntry(manager, 1).words.data;
  struct Moved {
    uint32_t manager, list, name1, words, entry_words;
  } moved{};
  SetRoots([&] {
    moved = {core::GcRelocatePointer(manager, 0), core::GcRelocatePointer(list, 0), core::GcRelocatePointer(name1, 0),
             core::GcRelocatePointer(words, 0), core::GcRelocatePointer(entry_words, 0)};
    // Values below the limit are plain numbers, not pointers, and are not relocated. Otherwise the
    // global itself is updated, and its new value is what gets marked.
    if (*g_save_manager >= core::kGcPlainNumberLimit) SaveManagerGcMark(core::GcRelocateField(*g_save_manager));
    // A second visit of a marked manager changes nothing.
    SaveManagerGcMark(*g_save_manager);
  });
  core::GcCollect();
  ASSERT_NE(moved.manager, 0u);
  // Had the manager stayed in place, the check of the global against its new address would pass
  // without any relocation.
  ASSERT_NE(moved.manager, manager) << "the gap let the manager move";
  const uint32_t m = *g_save_manager;
  EXPECT_EQ(m, moved.manager);
  EXPECT_EQ(uint32_t(Manager(m).list.data), moved.list);
  EXPECT_EQ(uint32_t(ListEntry(m, 1).name), moved.name1);
  // The contents are read through the new pointers too, which shows that the data moved along with
  // the addresses.
  EXPECT_EQ(uint32_t(At<be<uint16_t>>(ListEntry(m, 1).name)), uint32_t(u'b'));
  EXPECT_EQ(uint32_t(Manager(m).words.data), moved.words);
  EXPECT_EQ(uint32_t(At<be<uint32_t>>(Manager(m).words.data + 4)), 0x5151u);
  EXPECT_EQ(uint32_t(ListEntry(m, 1).words.data), moved.entry_words);
  EXPECT_EQ(uint32_t(At<be<uint32_t>>(ListEntry(m, 1).words.data + 4)), 0x6262u);
  EXPECT_TRUE(tarn::test::CheckHeapInvariants());
}

}  // namespace
}  // namespace tarn::save::test
