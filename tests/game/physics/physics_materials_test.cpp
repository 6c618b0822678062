// Physics material entries and lists loaded through the registry from archives: each kind's
// stored fields, the refused kinds and short entries, a list's empty places, the kit material
// index of an id with its cache, the list's release and the fuzz seeds.
#include "game/physics/physics_materials.h"

#include <gtest/gtest.h>

#include <vector>

#include "bridge/guest_function.h"
#include "game/app/world_controller.h"
#include "game/core/heap.h"
#include "game/core/resource_registry.h"
#include "game/core/short_array.h"
#include "game/physics/physics_material_entry.h"
#include "tests/game/physics/fuzz/material_loaders_input.h"
#include "tests/support/data_archive_fixture.h"
#include "tests/support/fuzz_seeds.h"
#include "tests/support/log_capture.h"
#include "tools/physics_meshes/material_entry_writer.h"

namespace tarn::physics {
namespace {

using tools::StoredBytes;
using tools::WriteMaterialEntry;

// Writes small archives with two record types of its own, loads them through the resource
// registry, and checks the guest objects, the heap use and the registry directory that result.
// OpenArchive binds the types to the two loaders under test, so it comes after the last record is
// added and before the first Acquire. Acquire then hands back the loaded object's guest address,
// or 0. The world controller and the material index cache are shared by the whole process, so the
// fixture sets them up afresh for each test.
constexpr uint16_t kEntryType = 0x7A01;
constexpr uint16_t kListType = 0x7A02;

class PhysicsMaterialsTest : public test::DataArchiveTest {
 protected:
  void SetUp() override {
    DataArchiveTest::SetUp();
    summary_ = NewSlot();
    // The controller starts zeroed, so its physics_record is 0, the empty place that the first
    // loaded list takes.
    controller_ = core::NewLockedZeroed(sizeof(app::WorldController));
    *app::kWorldController = controller_;
    // The cache outlives a fixture: without this an id looked up by one test could answer in the
    // next.
    PhysicsMaterialIndexCacheClear();
  }
  // The global pointer is dropped before the base fixture is torn down, so it names no controller
  // of a finished test.
  void TearDown() override {
    *app::kWorldController = 0;
    DataArchiveTest::TearDown();
  }
  // A failed ASSERT_TRUE returns from this helper only; the failure is recorded and the calling
  // test goes on.
  void OpenArchive(tools::DataArchiveWriter& w) {
    ASSERT_TRUE(Open(w));
    // Guest address of the registry's table of load handlers. The handlers are registered in it by
    // guest address, per record type.
    const uint32_t loads = registry() + uint32_t(offsetof(core::ResourceRegistry, load_handlers));
    ASSERT_TRUE(core::ResourceHandlerRegister(loads, kEntryType, TARN_GUEST_ADDRESS(MaterialEntryLoad)));
    ASSERT_TRUE(core::ResourceHandlerRegister(loads, kListType, TARN_GUEST_ADDRESS(MaterialListLoad)));
  }
  uint32_t Acquire(uint32_t id) { return Acquire(id, NewSlot()); }
  // Taking the slot from the caller lets a test create it before reading the heap's use. A result
  // of 0 means either that the registry refused the id or that the load left the slot empty.
  uint32_t Acquire(uint32_t id, uint32_t slot) {
    if (core::RegistryAcquireById(registry(), id, 0, 0, slot) != 1) return 0;
    // The slot is read only after the pending work has run, since acquiring alone need not have
    // finished the load.
    core::RegistryRunPending(registry());
    return Slot(slot);
  }
  // A physical material's payload with friction f (the rest zero).
  static std::vector<uint8_t> Physical(float f) {
    StoredBytes p;
    p.F32(f);
    // Pads the four friction bytes with zeros up to the full stored size of kind 0, so the entry
    // is not refused as short.
    p.bytes.resize(tools::kStoredMaterialPayload[0], 0);
    return p.bytes;
  }
  // The kind indexes the table of payload sizes, so it must be one the table has. Tests of refused
  // kinds borrow the payload of kind 0.
  static std::vector<uint8_t> Zeros(uint8_t kind) {
    return std::vector<uint8_t>(tools::kStoredMaterialPayload[kind], 0);
  }
  // The summary record is allocated once in SetUp, so taking a reading allocates nothing here.
  uint32_t UsedBytes() {
    core::HeapSummary(summary_);
    return At<core::HeapSummaryRecord>(summary_).used_bytes;
  }
  core::ShortArray& List(uint32_t list) { return At<core::ShortArray>(list); }
  // Elements are four-byte guest addresses in a row, so element 2 is 8 bytes past data. The index
  // is not checked against the count; callers do that first.
  uint32_t Element(uint32_t list, uint32_t i) { return At<be<uint32_t>>(List(list).data + 4 * i); }

  uint32_t summary_ = 0;
  uint32_t controller_ = 0;
};

TEST_F(PhysicsMaterialsTest, EachKindLoadsItsStoredLittleEndianFields) {
  tools::DataArchiveWriter w;
  StoredBytes physical;
  for (float f : {0.75f, 0.5f}) physical.F32(f);
  // 0x3800 has exponent bits 14 and no fraction, so it is 2^(14 - 15) = 0.5. The loaded field
  // keeps the half's bits unconverted.
  physical.U16(0x3800);  // restitution 0.5 as a half float
  physical.U16(0x1111);
  for (float f : {12.0f, 3.0f}) physical.F32(f);
  physical.U16(0x2222);
  physical.U16(0x3333);
  physical.U32(0x44444444);
  // The second value, 0.2, is expected in static_friction_v, and the last three form the
  // anisotropy vector (0, 1, 0).
  for (float f : {0.1f, 0.2f, 0.0f, 1.0f, 0.0f}) physical.F32(f);
  physical.U32(2);  // multiply
  physical.F32(0.25f);
  // 0x10 is the archive's element id, which Acquire takes; 0x1234 is the material's own id inside
  // the entry, followed by its kind.
  w.Add(0x10, kEntryType, {}, WriteMaterialEntry(0x1234, 0, physical.bytes));
  StoredBytes filter;
  // All four halves differ, so a swap shows: 0xA, the high half of the first value, is expected in
  // words[0] and the low half 0xB in words[1].
  filter.U64(0x0000000A0000000Bull);
  filter.U64(0x0000000C0000000Dull);
  w.Add(0x11, kEntryType, {}, WriteMaterialEntry(5, 3, filter.bytes));
  w.Add(0x12, kEntryType, {}, WriteMaterialEntry(6, 1, {0x9C}));
  w.Add(0x13, kEntryType, {}, WriteMaterialEntry(7, 2, {1, 2, 3, 4, 5}));
  StoredBytes block;
  // Counting values make each position recognizable: second[3] must be the eighth word, 0x107, so
  // the second group starts at the fifth.
  for (uint32_t i = 0; i < 8; ++i) block.U32(0x100 + i);
  for (uint32_t i = 0; i < 4; ++i) block.U16(0x200 + i);
  for (uint32_t i = 0; i < 4; ++i) block.U8(0x30 + i);
  block.U32(0xCAFEF00D);
  w.Add(0x14, kEntryType, {}, WriteMaterialEntry(8, 6, block.bytes));
  OpenArchive(w);

  const uint32_t p = Acquire(0x10);
  ASSERT_NE(p, 0u);
  const PhysicalMaterialEntry& e = At<PhysicalMaterialEntry>(p);
  EXPECT_EQ(e.head.id, 0x1234) << "stored bytes 0x34, 0x12";
  EXPECT_EQ(e.head.kind, 0);
  EXPECT_EQ(e.dynamic_friction, 0.75f);
  EXPECT_EQ(e.static_friction, 0.5f);
  EXPECT_EQ(e.restitution, 0x3800);
  EXPECT_EQ(e.spring, 12.0f);
  EXPECT_EQ(e.damper, 3.0f);
  EXPECT_EQ(e.word28, 0x44444444u);
  EXPECT_EQ(e.static_friction_v, 0.2f);
  EXPECT_EQ(e.anisotropy.y, 1.0f);
  EXPECT_EQ(e.friction_combine_mode, 2u);
  EXPECT_EQ(e.spring_target, 0.25f);

  const uint32_t f = Acquire(0x11);
  ASSERT_NE(f, 0u);
  const FilterMaterialEntry& fe = At<FilterMaterialEntry>(f);
  // Words 3, 2 are the high and low halves of the first value, words 1, 0 of the second.
  EXPECT_EQ(fe.words[0], 0xAu);
  EXPECT_EQ(fe.words[1], 0xBu);
  EXPECT_EQ(fe.words[2], 0xCu);
  EXPECT_EQ(fe.words[3], 0xDu);
  EXPECT_EQ(At<ByteMaterialEntry>(Acquire(0x12)).value, 0x9C);
  const uint32_t five = Acquire(0x13);
  ASSERT_NE(five, 0u);
  EXPECT_EQ(At<FiveByteMaterialEntry>(five).values[4], 5);
  const uint32_t b = Acquire(0x14);
  ASSERT_NE(b, 0u);
  const BlockMaterialEntry& be6 = At<BlockMaterialEntry>(b);
  EXPECT_EQ(be6.head.kind, 6);
  EXPECT_EQ(be6.second[3], 0x107u);
  EXPECT_EQ(be6.halves[2], 0x202);
  EXPECT_EQ(be6.bytes[1], 0x31);
  EXPECT_EQ(be6.last, 0xCAFEF00Du);
}

// These entries are created directly, without an archive, so the values checked are the creator's
// own and not loaded ones.
TEST_F(PhysicsMaterialsTest, NewEntriesStartWithTheirKindsValues) {
  const uint32_t filter = MaterialEntryCreate(PhysicsMaterialKind::kFilter);
  ASSERT_NE(filter, 0u);
  const FilterMaterialEntry& f = At<FilterMaterialEntry>(filter);
  EXPECT_EQ(f.head.id, kUnsetMaterialId);
  EXPECT_EQ(f.words[0], 0u);
  EXPECT_EQ(f.words[1], 0u);
  EXPECT_EQ(f.words[2], 0xFFFFFFFFu);
  EXPECT_EQ(f.words[3], 0xFFFFFFFFu);
  const uint32_t physical = MaterialEntryCreate(PhysicsMaterialKind::kPhysical);
  ASSERT_NE(physical, 0u);
  EXPECT_EQ(At<PhysicalMaterialEntry>(physical).word28, 1u) << "the word after the half floats";
  // An unknown kind gives 0, not an entry of some default kind.
  EXPECT_EQ(MaterialEntryCreate(8), 0u);
}

TEST_F(PhysicsMaterialsTest, DamagedEntriesMakeNoEntry) {
  tools::DataArchiveWriter w;
  // The payload is a full one of kind 0, so its length is not what gets this entry refused.
  w.Add(0x20, kEntryType, {}, WriteMaterialEntry(1, 8, Zeros(0)));
  w.Add(0x21, kEntryType, {}, WriteMaterialEntry(1, 0xFF, Zeros(0)));
  std::vector<uint8_t> short_physical = Zeros(0);
  // A single missing byte at the end is enough for a refusal.
  short_physical.pop_back();
  w.Add(0x22, kEntryType, {}, WriteMaterialEntry(1, 0, short_physical));
  w.Add(0x23, kEntryType, {}, std::vector<uint8_t>{1, 0});  // not even a head
  OpenArchive(w);
  // The slot is made before the heap is read, so it cannot account for a difference at the end.
  const uint32_t slot = NewSlot();
  const uint32_t used = UsedBytes();
  for (uint32_t id : {0x20u, 0x21u, 0x22u, 0x23u}) EXPECT_EQ(Acquire(id, slot), 0u) << std::hex << id;
  EXPECT_EQ(UsedBytes(), used) << "nothing is left behind";
}

TEST_F(PhysicsMaterialsTest, AStoredListDropsItsEmptyPlacesAndFillsTheRest) {
  tools::DataArchiveWriter w;
  w.Add(0x30, kEntryType, {}, WriteMaterialEntry(9, 0, Physical(0.1f)));
  w.Add(0x31, kEntryType, {}, WriteMaterialEntry(12, 0, Physical(0.2f)));
  // A list record has no payload: its elements are the record's references. Dropping the empty
  // middle place leaves count and capacity at 2, with ids 9 and 12 in their stored order.
  w.Add(0x40, kListType, {0x30, kEmptyListPlace, 0x31}, std::vector<uint8_t>{});
  // With only empty places the list itself still exists, but it has no element storage.
  w.Add(0x41, kListType, {kEmptyListPlace, kEmptyListPlace}, std::vector<uint8_t>{});
  OpenArchive(w);
  const uint32_t list = Acquire(0x40);
  ASSERT_NE(list, 0u);
  EXPECT_EQ(List(list).count, 2);
  EXPECT_EQ(List(list).capacity, 2);
  ASSERT_NE(Element(list, 0), 0u);
  ASSERT_NE(Element(list, 1), 0u);
  EXPECT_EQ(At<PhysicsMaterialEntry>(Element(list, 0)).id, 9);
  EXPECT_EQ(At<PhysicsMaterialEntry>(Element(list, 1)).id, 12);
  const uint32_t empty = Acquire(0x41);
  ASSERT_NE(empty, 0u);
  EXPECT_EQ(List(empty).count, 0);
  EXPECT_EQ(List(empty).data, 0u);
}

TEST_F(PhysicsMaterialsTest, ListDestroyFreesTheEntriesTheStorageAndTheList) {
  tools::DataArchiveWriter w;
  w.Add(0x30, kEntryType, {}, WriteMaterialEntry(9, 0, Physical(0.1f)));
  w.Add(0x31, kEntryType, {}, WriteMaterialEntry(4, 3, Zeros(3)));
  w.Add(0x40, kListType, {0x30, 0x31}, std::vector<uint8_t>{});
  OpenArchive(w);
  const uint32_t slot = NewSlot();
  // Read before the load, so the equality at the end covers the list, its storage and both
  // entries.
  const uint32_t used = UsedBytes();
  const uint32_t list = Acquire(0x40, slot);
  ASSERT_NE(list, 0u);
  const uint32_t first = Element(list, 0);
  // The entry must be found now, or the -1 after the destroy would prove nothing.
  ASSERT_NE(core::DirectoryFindObject(dir(), first), -1);
  MaterialListDestroy(list);
  // The freed addresses serve only as lookup keys from here on; nothing is read through them.
  EXPECT_EQ(core::DirectoryFindObject(dir(), first), -1) << "the entry left the registry";
  EXPECT_EQ(core::DirectoryFindObject(dir(), list), -1);
  EXPECT_EQ(UsedBytes(), used);
}

// The shapes' filters read the controller's list: the first list loaded takes the empty place, a
// later one leaves it, and a freed list is no longer named there.
TEST_F(PhysicsMaterialsTest, TheFirstListLoadedBecomesTheControllersUntilItIsFreed) {
  tools::DataArchiveWriter w;
  w.Add(0x30, kEntryType, {}, WriteMaterialEntry(1, 3, Zeros(3)));
  w.Add(0x40, kListType, {0x30}, std::vector<uint8_t>{});
  w.Add(0x41, kListType, {}, std::vector<uint8_t>{});
  OpenArchive(w);
  // A reference into guest memory, so each check below sees the controller's current value.
  auto& held = At<app::WorldController>(controller_).physics_record;
  const uint32_t first = Acquire(0x40);
  ASSERT_NE(first, 0u);
  EXPECT_EQ(uint32_t(held), first);
  // The capture starts after the first load, so the one message counted belongs to the second
  // list.
  orvix::test::LogCapture log;
  const uint32_t second = Acquire(0x41);
  ASSERT_NE(second, 0u);
  EXPECT_EQ(uint32_t(held), first) << "the controller keeps its list";
  EXPECT_EQ(log.Count("keeps its list"), 1u);
  // The second list goes first, to show that a destroy clears the controller's place only when it
  // names that very list.
  MaterialListDestroy(second);
  EXPECT_EQ(uint32_t(held), first) << "freeing another list leaves the controller's";
  MaterialListDestroy(first);
  EXPECT_EQ(held, 0u) << "the controller names no freed list";
}

// The list frees its elements as entries: a place naming the list itself, another list or a record
// of another kind stays empty, where the list had freed itself in its own destroy.
TEST_F(PhysicsMaterialsTest, AListTakesOnlyMaterialEntries) {
  // OpenArchive registers no load handler for this type.
  constexpr uint16_t kOtherType = 0x7A03;
  tools::DataArchiveWriter w;
  w.Add(0x30, kEntryType, {}, WriteMaterialEntry(9, 0, Physical(0.1f)));
  w.Add(0x40, kListType, {0x40, 0x41, 0x30, 0x50}, std::vector<uint8_t>{});
  w.Add(0x41, kListType, {0x30}, std::vector<uint8_t>{});
  w.Add(0x50, kOtherType, {}, std::vector<uint8_t>(16, 0));
  OpenArchive(w);
  const uint32_t slot = NewSlot();
  const uint32_t used = UsedBytes();
  orvix::test::LogCapture log;
  const uint32_t list = Acquire(0x40, slot);
  ASSERT_NE(list, 0u);
  // Refused places stay in the count as 0, unlike the stored empty places, which are dropped.
  ASSERT_EQ(List(list).count, 4);
  EXPECT_EQ(Element(list, 0), 0u) << "itself";
  EXPECT_EQ(Element(list, 1), 0u) << "another list";
  ASSERT_NE(Element(list, 2), 0u);
  EXPECT_EQ(At<PhysicsMaterialEntry>(Element(list, 2)).id, 9);
  EXPECT_EQ(Element(list, 3), 0u) << "a record of another kind";
  EXPECT_EQ(log.Count("not acquired"), 3u);
  MaterialListDestroy(list);
  // The reading also shows that trying the three refused places left nothing allocated.
  EXPECT_EQ(UsedBytes(), used);
}

TEST_F(PhysicsMaterialsTest, AnIdsIndexCountsThePhysicalMaterialsOfTheListFromOne) {
  tools::DataArchiveWriter w;
  const struct {
    uint32_t element_id;
    uint16_t id;
    // Only kind 0 is counted, so ids 9 and 12, second and fourth in the list, get indices 1 and 2.
    uint8_t kind;
  } entries[] = {{0x50, 5, 3}, {0x51, 9, 0}, {0x52, 7, 1}, {0x53, 12, 0}};
  for (const auto& e : entries) {
    const std::vector<uint8_t> stored = WriteMaterialEntry(e.id, e.kind, Zeros(e.kind));
    w.Add(e.element_id, kEntryType, {}, stored);
  }
  w.Add(0x60, kListType, {0x50, 0x51, 0x52, 0x53}, std::vector<uint8_t>{});
  OpenArchive(w);
  const uint32_t list = Acquire(0x60);
  ASSERT_NE(list, 0u);
  // Set by hand, so the lookups below do not rest on the load having put the list there.
  At<app::WorldController>(controller_).physics_record = list;
  // Ids 5 and 7 belong to other kinds and 600 is in no entry. All three get 3, one past the two
  // physical materials.
  const struct { uint16_t id, index; } cases[] = {{9, 1}, {12, 2}, {5, 3}, {7, 3}, {600, 3}};
  for (const auto& c : cases) EXPECT_EQ(PhysicsMaterialIndexForId(c.id), c.index) << c.id;
  // Without the list only what was cached still answers: found ids below 512.
  At<app::WorldController>(controller_).physics_record = 0;
  // These answers rely on the loop above having looked the ids up while the list was present.
  EXPECT_EQ(PhysicsMaterialIndexForId(9), 1);
  EXPECT_EQ(PhysicsMaterialIndexForId(12), 2);
  EXPECT_EQ(PhysicsMaterialIndexForId(5), 0) << "a filter material's answer is not cached";
  EXPECT_EQ(PhysicsMaterialIndexForId(600), 0) << "600 is never cached";
  PhysicsMaterialIndexCacheClear();
  // Id 9 answered 1 just before, so the 0 shows that answer came from the cache.
  EXPECT_EQ(PhysicsMaterialIndexForId(9), 0);
  *app::kWorldController = 0;
  EXPECT_EQ(PhysicsMaterialIndexForId(12), 0) << "no controller";
}

// A plain TEST: none of the fixture's setup applies, and the replayed function has to bring its
// own.
TEST(PhysicsMaterialLoadersFuzzTest, SeedsLoadAndTheirCutsAreRefusedOrRead) {
  EXPECT_GE(test::ReplaySeedsAndTheirCuts("material_loaders_fuzz", 64, 5, test::MaterialLoadersInputRun), 4u);
}

}  // namespace
}  // namespace tarn::physics
