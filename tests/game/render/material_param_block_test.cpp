// Material parameter blocks: items read by the stream's count within the block's size, their
// register slots, the deep copy, and the curve walks of the free and the collector.
#include "game/render/material_param_block.h"

#include <gtest/gtest.h>

#include <bit>

#include "game/core/heap_collector.h"
#include "game/math/curves/curve.h"
#include "game/render/device_values.h"
#include "game/render/material_record.h"
#include "game/scene/format_size.h"
#include "tests/game/render/material_test_support.h"
#include "tests/support/log_capture.h"

namespace tarn::render {
namespace {

using scene::ParamElement;
using tools::MaterialStream;
using tools::ParamItemDesc;

// The stream form of a curve with a single key: the kind word, a 16-bit key count of 1, then the
// key and its value. With one key the curve holds its value on both sides of it, so KeyTable(1, 5)
// still evaluates to 5 at 0.
MaterialStream KeyTable(float key, float value) {
  MaterialStream s;
  s.U32(uint32_t(math::CurveKind::kKeyTable)).U16(1).F32(key).F32(value);
  return s;
}

// Each test describes items, and Read writes them to a stream, has MaterialBlockRead fill a zeroed
// block from it and hangs that block on the record. The calls that free or relocate curves take
// the record and a list number, not a block, so they reach only what the record's field holds at
// that moment. A test that wants a second block handled has to store its address in the field
// first.
class MaterialParamBlockTest : public test::MaterialTest {
 protected:
  void SetUp() override {
    MaterialTest::SetUp();
    // The slots differ from their indices, so an expected register of 0x20 + 30 shows that entry
    // 30 was looked up: it holds 0x73E, and the item's one-byte register keeps 0x3E.
    for (uint32_t i = 0; i < kDeviceRegisterSlotCount; ++i) g_device_register_slots->slots[i] = 0x720 + i;  // the low byte is the slot
    record_ = Zeroed(sizeof(MaterialRecord));
  }
  // Reads items into a new block of the record (kind 1 goes to the first block).
  uint32_t Read(const std::vector<ParamItemDesc>& items, uint8_t kind, std::optional<uint16_t> size = {},
                std::optional<uint8_t> count = {}) {
    // An explicit size or count replaces only what the reader is told. The stream still carries
    // all the items, which is how a test makes the two disagree.
    SetStream(tools::WriteParamItems(items));
    const uint16_t bytes = size.value_or(uint16_t(tools::ParamBlockSize(items)));
    // At least the four bytes of the list header are allocated, so a test may pass a size of 2 and
    // still read item_count.
    const uint32_t block = Zeroed(std::max<uint32_t>(bytes, 4));
    MaterialBlockRead(block, count.value_or(uint8_t(items.size())), bytes, kind);
    // Any kind other than 1, kind 3 included, lands in list 2. Frees have to pick the list by the
    // same rule.
    At<orvix::be<uint32_t>>(MaterialParamListField(record_, kind == 1 ? 1 : 2)) = block;
    return block;
  }
  // Offsets count from the start of the block, list header included, so the first item is at 4.
  const ParamElement& Item(uint32_t block, uint32_t offset) { return At<ParamElement>(block + offset); }
  uint32_t Word(uint32_t at) { return At<orvix::be<uint32_t>>(at); }
  uint32_t record_ = 0;
};

// The sizes include the item's own four-byte header. Constants take 16 bytes per count, so count 3
// gives 4 + 48 = 52; curves take 8 bytes each, so three give 4 + 24 = 28. An expected slot of 255
// marks an id that has no register in that block.
TEST_F(MaterialParamBlockTest, ItemsTakeTheirValuesAndTheirKindsRegisterSlots) {
  struct Case {
    const char* name;
    ParamItemDesc item;
    uint8_t kind, slot;
    uint32_t size;
  } cases[] = {
      {"constants, count 3", {0, 0, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {}}, 1, 0x20 + 30, 52},
      {"sub-type 3 keeps zeros", {1, 3, 2, {}, {}}, 1, 0x20 + 29, 36},
      {"first block, code 5", {5, 0, 1, {7, 7, 7, 7}, {}}, 1, 0x20 + 9, 20},
      {"first block, code 8", {8, 0, 1, {1, 1, 1, 1}, {}}, 1, 18, 20},
      {"first block, code 6", {6, 0, 1, {1, 1, 1, 1}, {}}, 1, 255, 20},
      {"second block, code 7", {7, 0, 1, {1, 1, 1, 1}, {}}, 2, 0, 20},
      {"second block, code 2", {2, 0, 1, {1, 1, 1, 1}, {}}, 2, 255, 20},
      {"three curves", {0, 3 << 2, 0, {}, {KeyTable(0, 1), KeyTable(0, 2), KeyTable(0, 3)}}, 1, 0x20 + 30, 28},
      {"kind 3", {8, 0, 1, {1, 1, 1, 1}, {}}, 3, 255, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t block = Read({c.item}, c.kind);
    EXPECT_EQ(At<ParamElementList>(block).byte_size, 4 + c.size);
    EXPECT_EQ(At<ParamElementList>(block).item_count, 1);
    EXPECT_EQ(Item(block, 4).reg, c.slot);
    // The lookup gives the size without the item's header, hence the 4 added to it.
    EXPECT_EQ(scene::FormatSizeLookup(block + 4) + 4, c.size);
    EXPECT_EQ(BytesLeft(), 0u);
    // Bits 2 to 4 of the type select a curve layout, where these words are not constants, so the
    // loop runs only when they are clear. Low bits of 3 mean that the words stay zero.
    for (uint32_t w = 0; w < 4u * c.item.count && (c.item.type & 0x1C) == 0; ++w) {
      EXPECT_EQ(Word(block + 8 + 4 * w), (c.item.type & 3) == 3 ? 0u : c.item.constants[w]);
    }
    // Curve i starts at 8 + 8 * i, past the list header and the item header. The three tables hold
    // 1, 2 and 3, so a swapped or repeated curve shows.
    if (scene::ElementType(Item(block, 4)) == 3) {
      for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(math::CurveEvaluate(block + 8 + 8 * i, 0.0f), float(i + 1));
      }
    }
    // The curves' key data is allocated apart from the block and is given back before the next
    // case replaces the list field.
    MaterialBlockFreeCurves(record_, c.kind == 1 ? 1 : 2);
  }
}

// The first item fills bytes 4 to 23. The second needs 4 + 32 = 36 bytes from offset 24, which
// would end at 60, past the 30 given.
TEST_F(MaterialParamBlockTest, ABlockTooSmallForItsItemsStopsAtItsEnd) {
  const std::vector<ParamItemDesc> items = {{0, 0, 1, {1, 2, 3, 4}, {}}, {1, 0, 2, {5, 6, 7, 8, 9, 10, 11, 12}, {}}};
  orvix::test::LogCapture log;
  const uint32_t block = Read(items, 1, uint16_t(30));  // room for the first item only
  EXPECT_EQ(At<ParamElementList>(block).item_count, 1) << "the count says what was read";
  EXPECT_EQ(log.Count("needs 36 bytes past offset 24 of a 30-byte block"), 1u);
  // The four header bytes at 24 would have fitted in the block, and the second item's id is 1, so
  // a zero here shows that nothing of it was kept.
  EXPECT_EQ(Item(block, 24).id, 0) << "the refused item's header is not left behind";
  EXPECT_EQ(BytesLeft(), 0u) << "the stream ends there";
  // A count past the items and a block without room for even a header.
  Read(items, 1, uint16_t(tools::ParamBlockSize(items)), uint8_t(9));
  // The full block is 4 + 20 + 36 = 60 bytes. Items are numbered from 0, so item 2 would start
  // exactly at its end.
  EXPECT_EQ(log.Count("item 2 of 9 starts past the block's"), 1u);
  const uint32_t tiny = Read(items, 1, uint16_t(2));
  EXPECT_EQ(At<ParamElementList>(tiny).item_count, 0);
}

TEST_F(MaterialParamBlockTest, TheCopyDuplicatesCurvesAndTheFreeReleasesThem) {
  // Taken before the read, so the stream, both blocks and the key data of all the curves must be
  // gone again for the last check to hold.
  const uint32_t before = UsedBytes();
  const std::vector<ParamItemDesc> items = {{0, 0, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {}},
                                            {2, 2 << 2, 0, {}, {KeyTable(0, 4), KeyTable(1, 5)}}};
  const uint32_t source = Read(items, 1);
  const uint32_t size = At<ParamElementList>(source).byte_size;
  const uint32_t copy = Zeroed(size);
  MaterialBlockCopy(record_, copy, source);
  // The bytes match up to the first word of the first curve: list header 4, constants item 52,
  // curve item header 4. The comparison stops there because the curve's second word is the address
  // of its key data, which must differ.
  for (uint32_t i = 0; i < 4 + 52 + 4; ++i) EXPECT_EQ(At<uint8_t>(copy + i), At<uint8_t>(source + i)) << i;
  const uint32_t curve = 4 + 52 + 4;
  EXPECT_NE(Word(copy + curve + 4), Word(source + curve + 4)) << "the copy's curves have data of their own";
  // Eight bytes on is the second curve, KeyTable(1, 5).
  EXPECT_FLOAT_EQ(math::CurveEvaluate(copy + curve + 8, 0.0f), 5.0f);
  // The field still holds the source here, so its curves go first, then the copy's once the field
  // is switched. Had the two shared key data, the second call would free it again. Neither call
  // frees the block itself, which the test does afterwards.
  MaterialBlockFreeCurves(record_, 1);
  At<orvix::be<uint32_t>>(MaterialParamListField(record_, 1)) = copy;
  MaterialBlockFreeCurves(record_, 1);
  core::HeapFreeLocked(copy);
  core::HeapFreeLocked(source);
  FreeStream();
  EXPECT_EQ(UsedBytes(), before);
}

TEST_F(MaterialParamBlockTest, LayoutsWithoutValuesAreSkippedByTheReaderAndReportedByTheCopy) {
  const uint32_t source = Read({{4, 5 << 2, 1, {}, {}}, {5, 0, 1, {9, 9, 9, 9}, {}}}, 1);
  EXPECT_EQ(At<ParamElementList>(source).item_count, 2);
  // The skipped item takes 20 bytes from offset 4, so the next one starts at 24 and its first
  // constant is at 28.
  EXPECT_EQ(Word(source + 4 + 20 + 4), 9u) << "the next item starts past the skipped one's area";
  const uint32_t copy = Zeroed(At<ParamElementList>(source).byte_size);
  orvix::test::LogCapture log;
  MaterialBlockCopy(record_, copy, source);
  EXPECT_EQ(log.Count("GuestDebugBreak"), 1u);
  // The copy reports the layout once and carries on with the item after it.
  EXPECT_EQ(Word(copy + 4 + 20 + 4), 9u);
}

TEST_F(MaterialParamBlockTest, TheCollectorRelocatesTheBlocksCurves) {
  // Allocated ahead of the block and freed after it, this leaves a gap below the block and its key
  // data for the collection to move them into.
  const uint32_t hole = core::NewLocked(0x2000);
  const uint32_t block = Read({{0, 1 << 2, 0, {}, {KeyTable(0, 6)}}}, 2);
  core::HeapFreeLocked(hole);
  const uint32_t data = Word(block + 8 + 4);
  // Two things need updating: the record's pointer to the block, and the pointer to key data
  // inside the block.
  SetRoots([&] {
    core::GcRelocateField(At<orvix::be<uint32_t>>(MaterialParamListField(record_, 2)));
    GcRelocateMaterialBlock(record_, 2);
  });
  core::GcCollect();
  // The address is read again from the record, since the one in block is stale after the
  // collection.
  const uint32_t moved = Word(MaterialParamListField(record_, 2));
  EXPECT_LT(moved, block);
  EXPECT_LT(Word(moved + 8 + 4), data);
  EXPECT_FLOAT_EQ(math::CurveEvaluate(moved + 8, 0.0f), 6.0f);
}

}  // namespace
}  // namespace tarn::render
