// How polygon ids name the polygons of an area record: every id of a record with link tables and
// change entries round-trips through its index, ids that name nothing give polygon 0, the geometry
// comes from the outline source one level deep, and the segment tests' list is the record's own
// change entries once one of them is leaving. Also the 24-byte vectors' capacity.
#include "game/areas/table_record_links.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/areas/area_vectors.h"
#include "game/areas/table_record.h"
#include "game/core/vectors.h"
#include "tests/game/areas/area_test_support.h"

namespace tarn::areas {
namespace {

// The record numbers its polygons in one sequence: the three link tables take indices 0 to 2, and
// the three change entries follow at 3 to 5. An id is the index itself for the first group and the
// entry's object for the second.
class TableRecordLinksTest : public test::AreaTest {
 protected:
  void SetUp() override {
    AreaTest::SetUp();
    record_ = NewRecord({{{0, 0}, {4, 0}, {4, 4}}, {{1, 1}, {2, 1}, {2, 2}}});
    Record(record_).link_tables = At<AreaVector>(NewWords({0x100, 0x200, 0x300}));
    // The object 0x5000 appears twice on purpose, at indices 3 and 5, so that the lookup by id has
    // a duplicate to decide on.
    for (const AreaChangeEntry& e : std::vector<AreaChangeEntry>{{1, 0x5000}, {0, 0x6000}, {0, 0x5000}}) {
      const uint32_t slot = AreaVectorEmplace(Entries(), sizeof(AreaChangeEntry));
      ASSERT_NE(slot, 0u);
      At<AreaChangeEntry>(slot) = e;
    }
    // Exactly as much room as they hold: the reads past the counts below must stop here.
    Record(record_).link_tables.capacity = 3;
    Record(record_).change_entries.capacity = 3;
  }
  uint32_t Entries() { return record_ + uint32_t(offsetof(TableRecord, change_entries)); }
  AreaChangeEntry& Entry(uint32_t k) {
    return At<AreaChangeEntry>(Record(record_).change_entries.data + k * uint32_t(sizeof(AreaChangeEntry)));
  }

  uint32_t record_ = 0;
};

TEST_F(TableRecordLinksTest, EveryIdRoundTripsThroughItsIndex) {
  const std::vector<uint32_t> ids = {0, 1, 2, 0x5000, 0x6000};
  for (uint32_t index = 0; index < ids.size(); ++index) {
    EXPECT_EQ(TableRecordIdOfIndex(record_, index), ids[index]) << index;
    EXPECT_EQ(TableRecordLocalIndex(record_, ids[index]), index) << std::hex << ids[index];
    EXPECT_EQ(TableRecordHasId(record_, ids[index]), 1u) << std::hex << ids[index];
  }
  EXPECT_EQ(TableRecordIdOfIndex(record_, 5), 0x5000u) << "a second entry of the same object";
  EXPECT_EQ(TableRecordLocalIndex(record_, 0x5000), 3u) << "the first entry names it";
  // Three tables and three entries make 6 the first index past the end; the largest value checks
  // that the index does not wrap round.
  for (uint32_t index : {6u, 0xFFFFu, 0xFFFFFFFFu}) EXPECT_EQ(TableRecordIdOfIndex(record_, index), 0u) << index;
  // The id 3 is the first one past the link tables. It is a valid index but not a valid id,
  // because polygon 3 goes by its object. Since index 0 is also the answer for polygon 0, only
  // TableRecordHasId tells an unknown id from a real one.
  for (uint32_t id : {3u, 4u, 0x7000u, 0xFFFFFFFFu}) {
    EXPECT_EQ(TableRecordLocalIndex(record_, id), 0u) << std::hex << id << ": names nothing, polygon 0";
    EXPECT_EQ(TableRecordHasId(record_, id), 0u) << std::hex << id;
  }
}

TEST_F(TableRecordLinksTest, CountsAreReadUpToTheArraysCapacities) {
  Record(record_).change_entries.count = 1000;
  Record(record_).link_tables.count = 0x7FFFFFFF;
  EXPECT_EQ(TableRecordIdOfIndex(record_, 6), 0u) << "the entries count up to their capacity";
  // Index 4 is three tables plus entry 1, so the table count must have been cut to its capacity of
  // 3 before the entries were numbered.
  EXPECT_EQ(TableRecordLocalIndex(record_, 0x6000), 4u);
  EXPECT_EQ(TableRecordHasId(record_, 3), 0u) << "the link tables count up to their capacity";
  // The count and capacity stay nonzero here, so only the null data can make the entries vanish.
  Record(record_).change_entries.data = 0;
  EXPECT_EQ(TableRecordHasId(record_, 0x5000), 0u) << "no storage: no entries";
  EXPECT_EQ(TableRecordIdOfIndex(record_, 3), 0u);
}

TEST_F(TableRecordLinksTest, TheGeometryComesFromTheSourceAndLeavingEntriesReplaceItsList) {
  // One contour of four vertices, unlike the two contours of three in record_, so the counts below
  // show whose outline was read.
  const uint32_t source = NewRecord({{{0, 0}, {9, 0}, {9, 9}, {0, 9}}});
  const uint32_t further = NewRecord({{{0, 0}, {1, 0}, {1, 1}}});
  Record(source).derived = further;
  Record(record_).derived = source;
  EXPECT_EQ(ForwardOrSelf(record_), source);
  EXPECT_EQ(ForwardOrSelf(source), further) << "one level only";
  Record(further).derived = 0;
  EXPECT_EQ(ForwardOrSelf(further), further);

  Outline(source).change_table = 0x4440;
  Outline(source).change_first = 7;
  math::OutlineInfo info{};
  TableRecordGetResolvedInfo(record_, &info, 0);
  EXPECT_EQ(uint32_t(info.contour_count), 1u);
  EXPECT_EQ(uint32_t(info.vertex_count), 4u);
  EXPECT_EQ(info.vertices.address(), uint32_t(Outline(source).vertices.data));
  EXPECT_EQ(info.status_table.address(), 0x4440u) << "no entry is leaving: the source's list";
  EXPECT_EQ(uint32_t(info.status_first), 7u);

  // State 2 is what marks an entry as leaving; the states 1 and 0 set up earlier did not switch
  // the list. One such entry is enough.
  Entry(2).state = 2;
  TableRecordGetResolvedInfo(record_, &info, 1);
  EXPECT_EQ(info.status_table.address(), 0x4440u) << "keep_pair keeps the source's list";
  EXPECT_EQ(uint32_t(info.status_first), 7u);
  TableRecordGetResolvedInfo(record_, &info, 0);
  EXPECT_EQ(info.status_table.address(), uint32_t(Record(record_).change_entries.data));
  // The 3 is the number of link tables, where the change entries begin in the index sequence; it
  // is not the record's two contours.
  EXPECT_EQ(uint32_t(info.status_first), 3u) << "from the record's own polygons on";
  EXPECT_EQ(uint32_t(info.contour_count), 1u) << "the geometry stays the source's";
}

TEST_F(TableRecordLinksTest, A24ByteVectorKeepsItsDataWhenTheHeapOrTheSizeRefuses) {
  const uint32_t vector = NewZeroed(sizeof(core::U32Vector));
  ASSERT_TRUE(core::Vector24SetCapacity(vector, 4));
  core::U32Vector& v = At<core::U32Vector>(vector);
  v.count = 4;
  // Marks the last of the four elements, 72 bytes in, so a refused resize that lost or moved the
  // contents would show.
  At<orvix::be<uint32_t>>(v.data + 24 * 3) = 0xABCD;
  const uint32_t data = v.data;
  // 24 * 0x0AAAAAAB is 2^32 + 8, which would shrink to a request for 8 bytes in 32 bits. The next
  // lower count, tried below, gives 0xFFFFFFF0, which still fits and so reaches the heap.
  for (uint32_t n : {0x0AAAAAABu, 0xFFFFFFFFu}) {
    EXPECT_FALSE(core::Vector24SetCapacity(vector, n)) << std::hex << n << ": 24 * n leaves 32 bits";
    EXPECT_EQ(uint32_t(v.data), data);
    EXPECT_EQ(int32_t(v.capacity), 4);
    EXPECT_EQ(int32_t(v.count), 4);
  }
  EXPECT_FALSE(core::Vector24SetCapacity(vector, 0x0AAAAAAA)) << "a size the heap cannot give";
  EXPECT_EQ(uint32_t(v.data), data);
  EXPECT_EQ(At<orvix::be<uint32_t>>(v.data + 24 * 3), 0xABCDu);
  ASSERT_TRUE(core::Vector24SetCapacity(vector, 2));
  EXPECT_EQ(int32_t(v.count), 2) << "the count cut to the capacity";
  EXPECT_EQ(int32_t(v.capacity), 2);
  ASSERT_TRUE(core::Vector24SetCapacity(vector, 0));
  EXPECT_EQ(int32_t(v.count), 0);
  EXPECT_EQ(int32_t(v.capacity), 0);
}

}  // namespace
}  // namespace tarn::areas
