// Small-record lists (kind 0x04B6) written by the level-record writer and built through the
// registry: the list's layout, what each kind reads, which fields are turned and which keep their
// stored order, and refusals (unknown kinds, counts past the block) that leave nothing behind.
#include <gtest/gtest.h>

#include <vector>

#include "bridge/guest_function.h"
#include "game/core/heap.h"
#include "game/objects/creation/small_record_list.h"
#include "tests/game/objects/registered_record_fixture.h"
#include "tools/level_records/param_record_writer.h"

namespace tarn::objects {

// Loads lists of small records through a wrapper that also measures how far the load moved the
// directory's block cursor. The fixture registers the wrapper as the loader for the record kind,
// so acquiring a list runs it and leaves the distance in this global. Each test opens a list,
// acquires it, and then compares both the guest object and the distance. The value belongs to the
// latest load only and must be read before another one.
uint32_t g_small_list_bytes_read = 0;
// Passes the call straight through and takes the measurement afterwards, as the cursor's distance
// from the start of the payload. It is written for refused loads too, which the refusal test
// depends on.
uint32_t SmallRecordListLoadMeasured(uint32_t element, uint32_t user) {
  const uint32_t list = SmallRecordListLoad(element, user);
  const core::IdRegistry& d = core::GuestRef<core::IdRegistry>(*core::g_object_directory);
  g_small_list_bytes_read = d.block_cursor - d.payload_start;
  return list;
}
TARN_GUEST_FUNCTION(SmallRecordListLoadMeasured);

namespace {

class SmallRecordListTest : public test::RegisteredRecordTest {
 protected:
  bool OpenList(const tools::SmallRecordListDesc& d, uint32_t pad = 0) {
    return OpenWith(kSmallRecordKind, TARN_GUEST_ADDRESS(SmallRecordListLoadMeasured), tools::WriteSmallRecordList(d), pad);
  }
  // The list header is followed by a table of guest addresses, one per record, since the two kinds
  // differ in size. This reads entry i of that table.
  uint32_t Record(uint32_t list, uint32_t i) { return At<be<uint32_t>>(list + kSmallRecordListHeader + 4 * i); }
};

// Fourteen words fill offsets 12 to 67 of a long record. The first has four different bytes, so
// its byte order in memory can be checked.
const std::array<uint32_t, 14> kWords = {0x01020304, 0x3F800000, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0xA1B2C3D4};

TEST_F(SmallRecordListTest, RecordsOfBothKindsAreCopiedAndTurned) {
  tools::SmallRecordListDesc d;
  d.skipped = 0x77;
  d.records.push_back(tools::LongSmallRecord(0x5A, {0x1234, 0x5678, 0x9ABC}, {1, 2, 3, 4}, kWords, {5, 6, 7, 8}));
  d.records.push_back(tools::ShortSmallRecord(0x6B, {0x0102, 0x0304, 0x0506}, 0xCAFEF00D));
  // Three bytes of padding follow the list, so reading too far would show in the measured distance
  // instead of running into the end of the block.
  ASSERT_TRUE(OpenList(d, 3));
  const uint32_t list = Acquire();
  ASSERT_NE(list, 0u);
  // The leading 2 bytes are the skipped byte and the count, making 86 in all. A long record is 8
  // bytes of head, 4 bytes, 56 of words and 4 bytes; a short one is the same head and one word.
  EXPECT_EQ(g_small_list_bytes_read, 2u + 72 + 12) << "a kind-1 record takes 72 bytes, a kind-2 one 12";
  const SmallRecordList& l = At<SmallRecordList>(list);
  EXPECT_EQ(l.reference_count, 1) << "the test's acquisition";
  ASSERT_EQ(l.count, 2);

  const SmallRecordLong& a = At<SmallRecordLong>(Record(list, 0));
  EXPECT_EQ(a.kind, SmallRecordKind::kLong);
  EXPECT_EQ(a.byte1, 0x5A);
  EXPECT_EQ(a.values[0], 0x1234);
  EXPECT_EQ(a.values[2], 0x9ABC);
  EXPECT_EQ(a.words[0], 0x01020304u);
  EXPECT_EQ(a.words[1], 0x3F800000u);
  EXPECT_EQ(a.words[13], 0xA1B2C3D4u);
  const uint8_t bytes8[] = {1, 2, 3, 4};
  const uint8_t bytes68[] = {5, 6, 7, 8};
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(a.bytes8[i], bytes8[i]) << "stored order kept at +8";
    EXPECT_EQ(a.bytes68[i], bytes68[i]) << "stored order kept at +68";
  }
  EXPECT_EQ(At<uint8_t>(Record(list, 0) + 12), 0x01) << "big-endian in guest memory";

  const SmallRecordShort& b = At<SmallRecordShort>(Record(list, 1));
  EXPECT_EQ(b.kind, SmallRecordKind::kShort);
  EXPECT_EQ(b.byte1, 0x6B);
  EXPECT_EQ(b.values[1], 0x0304);
  EXPECT_EQ(b.word, 0xCAFEF00Du);
}

TEST_F(SmallRecordListTest, AnEmptyListReadsTwoBytes) {
  ASSERT_TRUE(OpenList({}, 4));
  const uint32_t list = Acquire();
  ASSERT_NE(list, 0u);
  EXPECT_EQ(g_small_list_bytes_read, 2u);
  EXPECT_EQ(At<SmallRecordList>(list).count, 0);
}

// Each case is refused at a different depth. Where a good record comes before the bad one, parts
// of the list may already exist and have to be given back.
TEST_F(SmallRecordListTest, UnknownKindsAndShortBlocksAreRefusedWhole) {
  struct Case {
    const char* name;
    tools::SmallRecordListDesc desc;
  };
  const tools::SmallRecordDesc good = tools::ShortSmallRecord(1, {1, 2, 3}, 4);
  tools::SmallRecordDesc kind3 = good;
  kind3.kind = 3;
  tools::SmallRecordDesc kind0 = good;
  kind0.kind = 0;
  tools::SmallRecordDesc cut_long = tools::LongSmallRecord(1, {}, {}, kWords, {});
  cut_long.rest.resize(40);
  tools::SmallRecordDesc cut_short = good;
  cut_short.rest.resize(10);
  // One record is present while the count says three.
  tools::SmallRecordListDesc count_past{0, {good}, uint8_t(3)};
  const Case cases[] = {
      {"kind 3 after a good record", {0, {good, kind3, good}, {}}},
      {"kind 0 first", {0, {kind0}, {}}},
      {"a long record cut short", {0, {good, cut_long}, {}}},
      {"a short record cut short", {0, {cut_short}, {}}},
      {"a count past the data", count_past},
      {"255 records over none", {0, {}, uint8_t(255)}},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    ASSERT_TRUE(OpenList(c.desc)) << c.name;
    // Taken after the archive is open, so that only what the load itself allocates can make a
    // difference.
    const uint32_t used = UsedBytes();
    EXPECT_EQ(Acquire(), 0u) << c.name;
    EXPECT_EQ(UsedBytes(), used) << c.name << ": nothing of the list stays";
    EXPECT_EQ(g_small_list_bytes_read, directory().block_remainder) << c.name << ": the block is passed, not read past";
  }
}

}  // namespace
}  // namespace tarn::objects
