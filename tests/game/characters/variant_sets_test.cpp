// Variant sets written by the tool and loaded through the kind that engine start-up registers:
// their slots acquired by id, the row lookup's clamps, the releases at two references and at the
// last, and the collector's walk that finds records at their new places.
#include "game/characters/variant_records.h"

#include <gtest/gtest.h>

#include <vector>

#include "bridge/guest_function.h"
#include "game/characters/engine_setup.h"
#include "game/characters/entry_block.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/load_stream.h"
#include "game/core/object_directory.h"
#include "tests/game/characters/loaded_records_fixture.h"

namespace tarn::characters {

// A record of the test kind: a reset variant record whose map and rows come from the stream (u8
// entries, u8 rows, a u16 row per entry, eight u16 values per row), compacted as the creation
// entries leave it; one id more links its physics record.
uint32_t TestVariantRecordLoad(uint32_t element, uint32_t) {
  // Without a block for the element there is nothing to read: the load returns 0 before it has
  // allocated anything.
  if (!EntryBlockFetch(element, "TestVariantRecordLoad")) return 0;
  const uint32_t record = core::NewLockedZeroed(sizeof(VariantRecord));
  // Must run before the row table is used below: the record starts zeroed, and Reset is what gives
  // it a table.
  VariantRecordReset(record);
  core::LoadStream s = core::LoadStream::Open();
  const uint32_t entries = s.U8(), rows = s.U8();
  VariantRecord& v = core::GuestRef<VariantRecord>(record);
  v.entry_count = uint16_t(entries);
  // Eight bytes per entry while loading, plus eight more, so a record with no entries still gets a
  // map block.
  v.index_map = core::NewLockedZeroed(8 * entries + 8);
  v.block_a = core::NewLocked(16);
  v.block_b = core::NewLocked(16);
  for (uint32_t i = 0; i < entries; ++i) core::GuestRef<VariantMapEntry>(v.index_map + 8 * i).row = s.U16();
  // Read only after Reset has filled in row_table; on a zeroed record this reference would point
  // at guest address 0.
  VariantRowTable& t = core::GuestRef<VariantRowTable>(v.row_table);
  t.row_count = uint16_t(rows);
  t.rows = rows == 0 ? 0 : core::NewLocked(16 * rows);
  // A row is eight halves, 16 bytes: row 2 column 2 is half 18, at byte 36.
  for (uint32_t i = 0; i < 8 * rows; ++i) core::GuestRef<be<uint16_t>>(t.rows + 2 * i) = s.U16();
  s.Commit();
  VariantRecordCompact(record);
  return record;
}
TARN_GUEST_FUNCTION(TestVariantRecordLoad);

namespace {

constexpr uint16_t kTestRecordKind = 0x7A01;
constexpr uint32_t kMissingId = 0x999;

// The map holds one row number per entry and is not checked against the row count, so a test can
// name a row that isn't there.
struct RecordDesc {
  std::vector<uint16_t> map;
  uint8_t rows;
};

// Writes in the order TestVariantRecordLoad reads: both counts, the map, then the rows. Each value
// is 100 * row + column, so 104 can only have come from row 1, column 4.
tools::MaterialStream RecordStream(const RecordDesc& d) {
  tools::MaterialStream s;
  s.U8(uint8_t(d.map.size())).U8(d.rows);
  for (const uint16_t m : d.map) s.U16(m);
  for (uint16_t r = 0; r < d.rows; ++r) {
    for (uint16_t c = 0; c < 8; ++c) s.U16(uint16_t(100 * r + c));
  }
  return s;
}

class VariantSetsTest : public test::LoadedRecordsTest {
 protected:
  // Records 0x200 (rows 0 to 2; map {1, 7, 0}), 0x201 (no rows; map {0}); the sets by their ids.
  void OpenSets(const std::vector<std::pair<uint32_t, tools::VariantSetDesc>>& sets) {
    tools::DataArchiveWriter w;
    Add(w, 0x200, kTestRecordKind, RecordStream({{1, 7, 0}, 3}));
    Add(w, 0x201, kTestRecordKind, RecordStream({{0}, 0}));
    for (const auto& [id, d] : sets) Add(w, id, tools::kVariantSetTypeCode, tools::WriteVariantSet(d));
    OpenWith(w);
    // Both registrations come before the first Load, because loading a set also loads the records
    // its ids name.
    TripleListStartup();
    RegisterLoader(kTestRecordKind, TARN_GUEST_ADDRESS(TestVariantRecordLoad));
  }
  VariantSet& S(uint32_t set) { return At<VariantSet>(set); }
  // No bounds check: i must be below element_count, and a set without elements has no slot to
  // read.
  uint32_t Element(uint32_t set, uint32_t i) { return At<be<uint32_t>>(S(set).elements + 4 * i); }
  // The reference count is the first half of the record.
  uint16_t Count(uint32_t record) { return At<be<uint16_t>>(record); }
};

TEST_F(VariantSetsTest, ASetAcquiresItsRecordsByIdAndTheRowLookupClamps) {
  OpenSets({{0x100, {{0x200, kMissingId, 0x201}}}});
  ASSERT_NE(core::ResourceLoadHandlerFind(registry(), kVariantSetKind), 0u);
  const uint32_t set = Load(0x100);
  ASSERT_NE(set, 0u);
  EXPECT_EQ(S(set).reference_count, 1u);
  EXPECT_EQ(S(set).reserved, 0u);
  ASSERT_EQ(S(set).element_count, 3u);
  // Slots keep the position of their id: the missing one in the middle does not move 0x201 down
  // from slot 2.
  const uint32_t rows = Element(set, 0), empty = Element(set, 2);
  ASSERT_NE(rows, 0u);
  ASSERT_NE(empty, 0u);
  EXPECT_EQ(Element(set, 1), 0u) << "an id the archive lacks leaves its slot empty";
  EXPECT_EQ(Count(rows), 1u);
  EXPECT_EQ(At<VariantRecord>(rows).block_a, 0u) << "compacted";

  struct Case {
    const char* name;
    uint32_t record;
    uint16_t index;
    uint32_t column;
    uint16_t want;
  };
  // With the map {1, 7, 0} and three rows, index 1 asks for row 7 and gets row 2, so column 2
  // gives 202. Rows and columns clamp, but an index at or past the entry count does not. In the
  // last case entry 0 exists, yet there is no last row to fall back on.
  const Case cases[] = {
      {"row 1, column 4", rows, 0, 4, 104},
      {"column 9 reads column 7", rows, 0, 9, 107},
      {"a map entry past the rows reads the last row", rows, 1, 2, 202},
      {"row 0", rows, 2, 0, 0},
      {"an index past the map", rows, 3, 0, kVariantNoValue},
      {"a table without rows", empty, 0, 0, kVariantNoValue},
  };
  for (const Case& c : cases) EXPECT_EQ(GetVariantRecordHalf(c.record, c.index, c.column), c.want) << c.name;
}

TEST_F(VariantSetsTest, ReleasesDropOneReferenceAndTheLastGivesEverythingBack) {
  OpenSets({{0x100, {{0x200, 0x201}}}, {0x101, {{0x200}}}});
  // Taken once the archive is open and the loaders are registered, so the final comparison covers
  // just the sets and their records.
  const uint32_t before = UsedBytes();
  const uint32_t shared_set = Load(0x101);
  const uint32_t set = Load(0x100);
  ASSERT_NE(set, 0u);
  const uint32_t shared = Element(set, 0), own = Element(set, 1);
  ASSERT_EQ(shared, Element(shared_set, 0));
  EXPECT_EQ(Count(shared), 2u);
  // The load left one reference; this second one makes the first release below a plain decrement.
  core::RefCounted16Add(set);

  RefCounted16ReleaseI(set);
  EXPECT_EQ(S(set).reference_count, 1u) << "two references: only the count drops";
  EXPECT_EQ(Count(shared), 2u);
  EXPECT_NE(S(set).elements, 0u);

  // The last reference goes: the set releases each record once, taking the shared one from 2 to 1
  // and its own from 1 to 0.
  RefCounted16ReleaseI(set);
  EXPECT_EQ(Count(shared), 1u) << "the record the other set holds stays";
  // From here the set's address serves only as a lookup key, with a negative result meaning
  // absent; its memory is no longer read.
  EXPECT_LT(core::DirectoryFindObject(dir(), set), 0) << "the set left the registry";
  EXPECT_LT(core::DirectoryFindObject(dir(), own), 0) << "its own record left the registry";
  EXPECT_GE(core::DirectoryFindObject(dir(), shared), 0);

  // This drops the last reference to the shared record too, so both go back together.
  RefCounted16ReleaseI(shared_set);
  EXPECT_EQ(UsedBytes(), before) << "every block of the sets and records went back";
}

TEST_F(VariantSetsTest, EmptyAndShortSets) {
  tools::VariantSetDesc short_list{{0x201}};
  short_list.count = 3;  // two ids fewer than the count
  OpenSets({{0x100, {}}, {0x101, short_list}});
  const uint32_t before = UsedBytes();
  const uint32_t empty = Load(0x100);
  ASSERT_NE(empty, 0u);
  EXPECT_EQ(S(empty).element_count, 0u);
  EXPECT_EQ(S(empty).elements, 0u);
  // Releasing a set whose elements address is 0 has to work as well; the byte count at the end
  // covers it.
  RefCounted16ReleaseI(empty);

  const uint32_t set = Load(0x101);
  // The count stays as written, not cut to the one id found, so slots 1 and 2 exist and the
  // release must pass over their zeros.
  ASSERT_EQ(S(set).element_count, 3u);
  EXPECT_NE(Element(set, 0), 0u);
  EXPECT_EQ(Element(set, 1), 0u) << "no id was there to read";
  EXPECT_EQ(Element(set, 2), 0u);
  RefCounted16ReleaseI(set);
  EXPECT_EQ(UsedBytes(), before);
}

TEST_F(VariantSetsTest, ResetAndALinkWithoutItsRecord) {
  OpenSets({});
  const uint32_t record = core::NewLocked(sizeof(VariantRecord));
  // A non-zero fill makes each zero checked below proof that Reset wrote it.
  for (uint32_t i = 0; i < sizeof(VariantRecord); ++i) At<uint8_t>(record + i) = 0x5A;
  // Cleared after the fill, so the table found below can only be one that Reset made.
  At<VariantRecord>(record).row_table = 0;
  VariantRecordReset(record);
  const VariantRecord& v = At<VariantRecord>(record);
  EXPECT_EQ(v.flag_a, 0u);
  EXPECT_EQ(v.flag_b, 0xFFu);
  EXPECT_EQ(v.entry_count, 0u);
  EXPECT_EQ(v.index_map, 0u);
  EXPECT_EQ(v.physics_record, 0u);
  EXPECT_EQ(v.words4_5[1], 0u);
  EXPECT_EQ(v.words6_7[0], -1);
  EXPECT_EQ(v.words6_7[1], -1);
  ASSERT_NE(v.row_table, 0u);
  EXPECT_EQ(At<VariantRowTable>(v.row_table).row_count, 0u);
  EXPECT_EQ(GetVariantRecordHalf(record, 0, 0), kVariantNoValue) << "no map, no rows";

  // No block is open with an id to read: the link fails and leaves no physics record.
  At<VariantRecord>(record).physics_record = 0;
  EXPECT_EQ(VariantRecordLinkLoad(record), 0u);
  EXPECT_EQ(v.physics_record, 0u);
  // Destroy gives back what the record holds but not the record itself, so v can still be read
  // until the block is freed.
  VariantRecordDestroy(record);
  EXPECT_EQ(v.row_table, 0u);
  core::HeapFreeLocked(record);
}

}  // namespace
}  // namespace tarn::characters
