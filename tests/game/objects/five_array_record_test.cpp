// Five-array records: the header a layout writes for given counts (empty arrays where the next one
// starts, the manager's bytes left alone) and the collector's relocation of its pointers inside a
// compaction that moves the block: exactly the three single words and the non-empty arrays move,
// plain numbers stay, and the record's mark is neither read nor set.
#include "game/objects/creation/five_array_record.h"

#include <gtest/gtest.h>

#include <array>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "bridge/module.h"
#include "game/core/heap.h"
#include "game/core/heap_block.h"
#include "tests/support/heap_fixture.h"

namespace tarn::objects {
namespace {

using Counts = std::array<uint32_t, kFiveArrays>;

// The block starts out zeroed, so a layout that cleared the manager's bytes would go unnoticed if
// they were left at 0. A nonzero filler makes such a write visible.
constexpr uint8_t kManagerByte = 0xA5;

// Supplies the steps the tests share: allocate a block for five counts, then have the layout fill
// in its header. The layout is called by its guest address, while the relocation routine runs
// directly from the root callback of a collection.
class FiveArrayRecordTest : public test::CollectorTest {
 protected:
  void SetUp() override {
    CollectorTest::SetUp();
    // The layout is reached through GuestInvoke, which needs the function table filled first.
    tarnbrumo_RegisterFunctions(&function_table());
  }

  // A record block for the counts, its manager bytes set to kManagerByte.
  uint32_t NewRecord(const Counts& c) {
    // The size comes from the same five counts that Layout is given afterwards. Laying a record
    // out with larger counts would place arrays beyond the block.
    const uint32_t size = uint32_t(FiveArrayRecordSize(c[0], c[1], c[2], c[3], c[4]));
    const uint32_t record = core::NewLockedZeroed(size);
    EXPECT_NE(record, 0u);
    FiveArrayRecord& r = At<FiveArrayRecord>(record);
    for (uint8_t& b : r.manager52) b = kManagerByte;
    for (uint8_t& b : r.manager68) b = kManagerByte;
    return record;
  }
  void Layout(uint32_t record, const Counts& c) {
    bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(FiveArrayRecordLayout), record, c[0], c[1], c[2], c[3], c[4]);
  }
  // The header's pointers as offsets from record.
  std::array<uint32_t, kFiveArrayPointers> Offsets(uint32_t record) {
    std::array<uint32_t, kFiveArrayPointers> out{};
    // Offsets make the expected values independent of where the heap put the block.
    for (uint32_t i = 0; i < kFiveArrayPointers; ++i) out[i] = At<FiveArrayRecord>(record).pointers[i] - record;
    return out;
  }
  uint32_t HeaderWord(uint32_t record) { return core::Block(core::BlockOfPayload(record)).header_word(); }
};

TEST_F(FiveArrayRecordTest, LayoutPlacesTheSinglesThenTheArraysBackToBack) {
  struct Case {
    const char* name;
    Counts counts;
    std::array<uint32_t, kFiveArrays> array_offsets;
    uint32_t body_words;
    uint32_t size;
  };
  // For the counts 1, 0, 2, 0, 1 the arrays begin at 92, behind the singles at 80, 84 and 88. The
  // first takes 4 bytes, so the empty second and the third both start at 96. The third takes 8, so
  // the empty fourth and the fifth start at 104, and the block ends at 108. The body is 3 singles
  // and 4 elements, 7 words.
  const Case cases[] = {
      {"all empty", {0, 0, 0, 0, 0}, {92, 92, 92, 92, 92}, 3, 92},
      {"empty arrays between", {1, 0, 2, 0, 1}, {92, 96, 96, 104, 104}, 7, 108},
      {"a weight mask's counts", {12, 128, 64, 64, 32}, {92, 140, 652, 908, 1164}, 303, 1292},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t record = NewRecord(c.counts);
    Layout(record, c.counts);
    const FiveArrayRecord& r = At<FiveArrayRecord>(record);
    const auto offsets = Offsets(record);
    EXPECT_EQ(offsets[kFiveArrayFirstSingle], 80u);
    EXPECT_EQ(offsets[kFiveArraySecondSingle], 84u);
    EXPECT_EQ(offsets[kFiveArrayThirdSingle], 88u);
    for (uint32_t i = 0; i < kFiveArrays; ++i) {
      EXPECT_EQ(offsets[kFiveArrayFirstArray + i], c.array_offsets[i]) << "array " << i + 1;
      EXPECT_EQ(uint32_t(r.lengths[i]), c.counts[i]) << "array " << i + 1;
    }
    EXPECT_EQ(uint32_t(r.body_words), c.body_words);
    EXPECT_EQ(FiveArrayRecordSize(c.counts[0], c.counts[1], c.counts[2], c.counts[3], c.counts[4]), c.size);
    // Ties the offsets to the size: the last start plus 4 bytes per element must land on the
    // block's end.
    EXPECT_EQ(c.array_offsets[4] + 4 * c.counts[4], c.size) << "the last array ends the block";
    for (uint8_t b : r.manager52) EXPECT_EQ(b, kManagerByte);
    for (uint8_t b : r.manager68) EXPECT_EQ(b, kManagerByte);
  }
}

TEST_F(FiveArrayRecordTest, RelocationInACompactionMovesTheSinglesAndTheNonEmptyArraysOnly) {
  struct Case {
    const char* name;
    Counts counts;
  };
  const Case cases[] = {
      {"all empty: the singles only", {0, 0, 0, 0, 0}},
      {"empty arrays between", {1, 0, 2, 0, 1}},
      {"all filled", {2, 3, 1, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t gap = core::NewLocked(4096);  // freed below, so that the records move down
    const uint32_t record = NewRecord(c.counts);
    Layout(record, c.counts);
    // A plain number in a filled array's pointer stays as it is.
    const bool plain_in_array1 = c.counts[0] == 2;
    // Only the case whose first count is 2 gets this. Its array has elements, so the pointer can't
    // be skipped for being empty and must be kept because 100 names no moved block.
    if (plain_in_array1) At<FiveArrayRecord>(record).pointers[kFiveArrayFirstArray] = 100;
    // A copy by value, made after the plain number is written, since the collection rewrites the
    // pointers in the record itself.
    const FiveArrayRecord before = At<FiveArrayRecord>(record);
    core::HeapFreeLocked(gap);

    uint32_t moved = record;
    uint32_t header_before = 0, header_after = 0;
    SetRoots([&] {
      // A result of 0 means there is no new address, and the old one is kept.
      const uint32_t relocated = core::GcRelocatePointer(moved, 0);
      if (relocated != 0) moved = relocated;
      // The header is read on both sides of the routine, at the record's new address, so a mark
      // set by the routine would show as a difference.
      header_before = HeaderWord(moved);
      GcRelocateManagerRecord(moved);
      header_after = HeaderWord(moved);
    });
    core::GcCollect();
    ASSERT_NE(moved, record) << "the compaction moved the record";
    EXPECT_EQ(header_after, header_before) << "the routine sets no mark";
    EXPECT_EQ(header_before & core::HeapBlockHeader::kMark, 0u);

    const FiveArrayRecord& r = At<FiveArrayRecord>(moved);
    const uint32_t shift = record - moved;
    for (uint32_t i = 0; i < kFiveArrayPointers; ++i) {
      const bool array = i >= kFiveArrayFirstArray && i < kFiveArrayFirstArray + kFiveArrays;
      // An empty array's pointer is expected to keep its old value. With the counts 1, 0, 2, 0, 1
      // that holds for the second and fourth arrays, while the other three and the singles drop by
      // the shift.
      const bool empty = array && c.counts[i - kFiveArrayFirstArray] == 0;
      const bool plain = plain_in_array1 && i == kFiveArrayFirstArray;
      const uint32_t expected = empty || plain ? uint32_t(before.pointers[i]) : before.pointers[i] - shift;
      EXPECT_EQ(uint32_t(r.pointers[i]), expected) << "pointer " << i;
    }
    // The record lives at its new address now, so that is the one to free before the next case
    // allocates.
    core::HeapFreeLocked(moved);
  }
}

TEST_F(FiveArrayRecordTest, PointersOutsideEveryMovedBlockAreKept) {
  const Counts counts = {1, 1, 1, 1, 1};
  const uint32_t record = NewRecord(counts);
  Layout(record, counts);
  const uint32_t elsewhere = core::NewLocked(64);  // never moves: nothing is freed before it
  FiveArrayRecord& r = At<FiveArrayRecord>(record);
  // Points into the middle of another block, so the routine is also tried on an address outside
  // the record.
  r.pointers[kFiveArraySecondSingle] = elsewhere + 8;
  // Nothing moves the record here, so the reference r stays valid across the collection and can be
  // compared with this copy.
  const FiveArrayRecord before = r;
  SetRoots([&] { GcRelocateManagerRecord(record); });
  core::GcCollect();
  for (uint32_t i = 0; i < kFiveArrayPointers; ++i) {
    EXPECT_EQ(uint32_t(r.pointers[i]), uint32_t(before.pointers[i])) << i;
  }
}

}  // namespace
}  // namespace tarn::objects
