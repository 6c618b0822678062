// The object services' records: start-up's table and empty records, the binding pass, shutdown's
// releases and the collector root after a forced compaction.
#include "game/characters/object_services.h"

#include <gtest/gtest.h>

#include <set>
#include <string_view>
#include <vector>

#include "bridge/guest_function.h"
#include "game/app/static_globals.h"
#include "game/core/resource_registry.h"
#include "game/core/short_array.h"
#include "game/core/step_order_log.h"
#include "game/objects/binding_lists.h"
#include "game/objects/creation/binding_groups.h"
#include "game/objects/param_def.h"
#include "game/objects/param_entry.h"
#include "game/physics/entry_handle_table.h"
#include "game/physics/lookup_lists.h"
#include "orvix/console/title_routines.h"
#include "tests/support/heap_fixture.h"

namespace tarn::characters {
namespace {

using core::StepOrderEntry;
using core::ShortArray;
using objects::BindingListRecord;
using physics::LookupListsRecord;

// Each test calls ObjectServicesStartup itself, so the three record globals can also be tested
// before start-up or after shutdown. The accessors below need those globals to hold real records.
class ObjectServicesTest : public test::CollectorTest {
 protected:
  void SetUp() override {
    CollectorTest::SetUp();
    app::StartupLocksStaticInit();
    objects::BindingEntryLockStaticInit();
    objects::ParamLocksStaticInit();
    // Must be in place before a test runs ObjectServicesStartup, since the parameter loader is
    // later looked up in this registry.
    registry_ = core::NewLockedZeroed(sizeof(core::ResourceRegistry));
    *core::g_resource_registry = registry_;
    core::StepOrderLogInstall(&calls_);
  }
  void TearDown() override {
    // Detached first because the log writes into calls_, a member that dies with the fixture.
    core::StepOrderLogInstall(nullptr);
    *core::g_resource_registry = 0;
    CollectorTest::TearDown();
  }

  // These accessors read the global again on every call, so they follow a record that a collection
  // has moved. A reference kept across GcCollect would still point at the old place.
  BindingListRecord& Binding() { return At<BindingListRecord>(*g_binding_list_record); }
  LookupListsRecord& Lookup() { return At<LookupListsRecord>(*g_lookup_lists); }
  ShortArray& Pending() { return At<ShortArray>(*g_pending_list); }
  // Binding lists in the lookup record's second list: definitions without ports.
  void BindingLists(uint16_t n) {
    ShortArray& lists = Lookup().binding_lists;
    // Four bytes for each list's address plus four to spare, so n = 3 asks for 16 bytes and n = 0
    // still asks for a nonzero size.
    lists.data = core::NewLockedZeroed(4u * n + 4);
    lists.capacity = n;
    lists.count = n;
    for (uint16_t i = 0; i < n; ++i) {
      At<orvix::be<uint32_t>>(lists.data + 4u * i) = core::NewLockedZeroed(sizeof(objects::ParamDef));
    }
  }

  uint32_t registry_ = 0;
  std::vector<core::StepOrderEntry> calls_;
};

TEST_F(ObjectServicesTest, StartUpLeavesThreeEmptyRecordsAndTheParameterLoader) {
  ObjectServicesStartup();
  ASSERT_NE(*g_binding_list_record, 0u);
  ASSERT_NE(*g_lookup_lists, 0u);
  ASSERT_NE(*g_pending_list, 0u);
  for (uint32_t i = 0; i < objects::kBindingEntryCount; ++i) {
    EXPECT_EQ(Binding().entry_pointers[i], 0u);
    EXPECT_EQ(Binding().entries[i].first, 0u);
    EXPECT_EQ(Binding().entries[i].count_b, 0);
  }
  EXPECT_EQ(Binding().list.data, 0u);
  EXPECT_EQ(Lookup().first.count, 0);
  EXPECT_EQ(Lookup().word, 0u);
  EXPECT_EQ(Lookup().binding_lists.data, 0u);
  EXPECT_EQ(Pending().data, 0u);
  // The loader is found by its type number in the registry that SetUp installed.
  EXPECT_EQ(core::ResourceLoadHandlerFind(registry_, 0x4CB1), TARN_GUEST_ADDRESS(ParamDefLoad));
  EXPECT_NE(*objects::g_param_slot_pool, 0u);
}

// The two tables' entries in the order of their records: the sizes, then the routine slots.
struct TableRecord {
  // The payload size and the state size, in that order.
  uint32_t first, second;
  std::vector<uint32_t> slots;
};
// Binding types come first with 11 slots each, then group types with 6. The test below relies on
// this order: records 0 to 4 are binding types and 5 to 7 are group types.
std::vector<TableRecord> TableRecords() {
  std::vector<TableRecord> out;
  for (const objects::BindingTypeEntry& e : objects::g_binding_type_table->types) {
    out.push_back({e.payload_size, e.state_size,
                   {e.enter, e.inside, e.leave, e.pass, e.words24_28[0], e.words24_28[1], e.init, e.release, e.apply,
                    e.mark, e.load}});
  }
  for (const objects::GroupTypeEntry& e : objects::g_group_type_table->types) {
    out.push_back({e.payload_size, e.state_size, {e.words8_12[0], e.words8_12[1], e.init, e.release, e.load, e.mark}});
  }
  return out;
}

// Each slot is the record's own routine, another slot's, or the empty routine.
TEST_F(ObjectServicesTest, TheRoutineTableSharesSlotsAsTheValueKindsDo) {
  ObjectServicesStartup();
  // One row per record and one letter per slot: E is the empty routine, = repeats the record's
  // slot 0, * repeats slot 4 of record 5 (the first group type's load), and o is a routine found
  // nowhere else in the table.
  constexpr std::string_view kSlots[8] = {
      "o=EoEEooooo", "ooooooooooo", "oEEEEooEEoo", "o=EEEEoEEEo", "oEEEEEoEEoo", "EEEEoE", "EEoE*E", "EEoooo"};
  const uint32_t heads[8][2] = {{12, 0}, {8, 4}, {16, 4}, {1, 0}, {24, 4}, {1, 0}, {1, 0}, {4, 0}};
  const std::vector<TableRecord> t = TableRecords();
  // Fatal on a mismatch, because t[r] and t[5] are indexed below without further checks.
  ASSERT_EQ(t.size(), 8u);
  const uint32_t empty = TARN_GUEST_ADDRESS(GuestEmptyFunction);
  std::set<uint32_t> own;
  for (uint32_t r = 0; r < 8; ++r) {
    SCOPED_TRACE(r);
    const std::vector<uint32_t>& slots = t[r].slots;
    EXPECT_EQ(t[r].first, heads[r][0]);
    EXPECT_EQ(t[r].second, heads[r][1]);
    const std::string_view row = kSlots[r];
    ASSERT_EQ(row.size(), slots.size());
    for (uint32_t s = 0; s < row.size(); ++s) {
      SCOPED_TRACE(s);
      const uint32_t slot = slots[s];
      switch (row[s]) {
        case 'E': EXPECT_EQ(slot, empty); break;
        case '=': EXPECT_EQ(slot, slots[0]); break;
        case '*': EXPECT_EQ(slot, t[5].slots[4]); break;
        default:
          EXPECT_NE(slot, empty);
          // The set spans all records, so insert fails if an earlier record or slot already used
          // the same routine.
          EXPECT_TRUE(own.insert(slot).second) << "a routine of its own";
      }
    }
  }
  // The number of o letters by row: 7 + 11 + 5 + 3 + 4 + 1 + 1 + 4 = 36.
  EXPECT_EQ(own.size(), 36u);
}

TEST_F(ObjectServicesTest, ThePassFlushesDispatchesEachListAndEmptiesThePendingList) {
  ObjectServicesStartup();
  // Zero lists has to come first, while the lookup record still has no list storage.
  for (const uint16_t lists : {uint16_t(0), uint16_t(3)}) {
    SCOPED_TRACE(lists);
    calls_.clear();
    if (lists != 0) BindingLists(lists);
    Pending().count = 5;
    Binding().list.count = 4;
    BindingListsPass();
    EXPECT_EQ(Pending().count, 0) << "also when nothing was dispatched";
    // Without lists the pass leaves the binding list's count at 4; with three lists it is reset to
    // 0. The pending count is reset either way.
    EXPECT_EQ(Binding().list.count, lists == 0 ? 4 : 0);
  }
}

TEST_F(ObjectServicesTest, APassNeverReadsPastTheListsStorage) {
  ObjectServicesStartup();
  BindingLists(2);
  // BindingLists(2) set capacity to 2, which still tells the real size once count no longer does.
  Lookup().binding_lists.count = 0xFFFF;  // damaged: two lists stored
  BindingListsPass();
  Lookup().binding_lists.data = 0;  // a count without storage
  Lookup().binding_lists.count = 2;
  BindingListsPass();
  EXPECT_EQ(Pending().count, 0);
}

TEST_F(ObjectServicesTest, ShutdownReleasesTheEntriesAndFreesEveryRecordOnce) {
  ObjectServicesStartup();
  BindingLists(1);
  // Gives two of the records storage of their own, so shutdown has nested blocks to deal with as
  // well as the records.
  Binding().list.data = core::NewLockedZeroed(64);
  Pending().data = core::NewLockedZeroed(64);
  calls_.clear();
  ObjectServicesShutdown();
  EXPECT_EQ(*g_binding_list_record, 0u);
  EXPECT_EQ(*g_lookup_lists, 0u);
  EXPECT_EQ(*g_pending_list, 0u);
  ObjectServicesShutdown();  // nothing left: nothing freed twice
  EXPECT_TRUE(test::CheckHeapInvariants());
}

TEST_F(ObjectServicesTest, AfterACompactionTheRootsAndTheirStorageAreAtTheirNewPlaces) {
  // Allocated before the records so that freeing it later opens a hole for them to slide into;
  // without it they might have no reason to move.
  const uint32_t gap = core::NewLockedZeroed(4096);
  ObjectServicesStartup();
  BindingLists(2);
  Binding().list.data = core::NewLockedZeroed(32);
  // Two fields now hold the same address. After the move both must have been updated to the same
  // new place.
  Binding().entry_pointers[3] = Binding().list.data;
  Pending().data = core::NewLockedZeroed(32);
  // Plain copies of the addresses, which the collector does not update, so they still show the old
  // places afterwards.
  const uint32_t old_binding = *g_binding_list_record, old_lookup = *g_lookup_lists, old_pending = *g_pending_list;
  const uint32_t old_lists = Lookup().binding_lists.data;
  const uint32_t old_table = *physics::g_entry_handle_table;
  const uint32_t old_first_list = At<orvix::be<uint32_t>>(old_lists);
  core::HeapFreeLocked(gap);
  SetRoots([] { ObjectServicesGcMark(); });
  core::GcCollect();
  EXPECT_TRUE(test::CheckHeapInvariants());
  EXPECT_LT(uint32_t(*g_binding_list_record), old_binding);
  EXPECT_LT(uint32_t(*g_lookup_lists), old_lookup);
  EXPECT_LT(uint32_t(*g_pending_list), old_pending);
  EXPECT_LT(uint32_t(*physics::g_entry_handle_table), old_table);
  EXPECT_LT(uint32_t(Lookup().binding_lists.data), old_lists);
  // Reads the first element through the moved array: the array and the definitions it points to
  // must both have been followed.
  EXPECT_LT(uint32_t(At<orvix::be<uint32_t>>(Lookup().binding_lists.data)), old_first_list);
  EXPECT_EQ(Binding().entry_pointers[3], Binding().list.data);
  EXPECT_NE(Pending().data, 0u);
}

// Start-up is not run here, so the globals hold only these values. Marking must neither follow
// them as records nor rewrite them.
TEST_F(ObjectServicesTest, RootsHoldingNumbersAreLeftAlone) {
  *g_binding_list_record = 0x1FFF;
  *g_lookup_lists = 0;
  *g_pending_list = 0x10;
  SetRoots([] { ObjectServicesGcMark(); });
  core::GcCollect();
  EXPECT_EQ(*g_binding_list_record, 0x1FFFu);
  EXPECT_EQ(*g_lookup_lists, 0u);
  EXPECT_EQ(*g_pending_list, 0x10u);
}

}  // namespace
}  // namespace tarn::characters
