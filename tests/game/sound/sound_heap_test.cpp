// The engine heap's sizes and counters: size 0, resizing, aligned blocks, the output layer's
// heap and physical blocks, the fill routine and the report tables.
#include "game/sound/api_a/sound_heap.h"

#include <gtest/gtest.h>

#include "tests/support/heap_fixture.h"

namespace tarn::sound {
namespace {

// Checks the engine heap and the output layer's heap by the two byte counters they keep. SetUp
// sets both to zero, so a test can expect exact totals after each allocation, resize and free.
// Blocks are filled with a counting pattern before they are resized, which shows how much was
// copied. The last test covers the byte fill and the reset of the report tables.
class SoundHeapTest : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    *g_sound_heap_bytes = 0;
    *g_sound_output_bytes = 0;
  }
  uint32_t Bytes() { return *g_sound_heap_bytes; }
  uint32_t OutputBytes() { return *g_sound_output_bytes; }
  void Pattern(uint32_t block, uint32_t count) {
    // The pattern starts at 1, so for the sizes used here no copied byte is zero and cleared
    // memory cannot pass for a copy.
    for (uint32_t i = 0; i < count; ++i) At<uint8_t>(block + i) = uint8_t(i + 1);
  }
};

TEST_F(SoundHeapTest, SizeZeroAllocatesNothingAndTheReallocatorsFree) {
  EXPECT_EQ(SoundHeapAlloc(0), 0u);
  EXPECT_EQ(SoundHeapAllocAligned(0, 32), 0u);
  EXPECT_EQ(SoundOutputHeapAlloc(0), 0u);
  EXPECT_EQ(SoundPhysAlloc(0, 2048), 0u);
  EXPECT_EQ(Bytes(), 0u);
  // Unlike realloc in C, resizing block 0 does not act as an allocation.
  EXPECT_EQ(SoundHeapRealloc(0, 64), 0u) << "block 0 allocates nothing";
  EXPECT_EQ(Bytes(), 0u);
  const uint32_t block = SoundHeapAlloc(40);
  ASSERT_NE(block, 0u);
  EXPECT_EQ(SoundHeapRealloc(block, 0), 0u);
  EXPECT_EQ(Bytes(), 0u);
  const uint32_t aligned = SoundHeapAllocAligned(40, 4);
  ASSERT_NE(aligned, 0u);
  EXPECT_EQ(SoundHeapReallocAligned(aligned, 0, 4), 0u);
  EXPECT_EQ(Bytes(), 0u);
}

TEST_F(SoundHeapTest, ResizingCopiesTheSmallerSizeAndFreesTheOldBlock) {
  struct Case {
    uint32_t from, to;
  };
  for (const Case c : {Case{16, 64}, Case{64, 16}}) {
    const uint32_t block = SoundHeapAlloc(c.from);
    ASSERT_NE(block, 0u);
    Pattern(block, c.from);
    const uint32_t grown = SoundHeapRealloc(block, c.to);
    ASSERT_NE(grown, 0u);
    // The counter shows the new size alone, so the old block has been freed; had it been kept, 16
    // to 64 would show 80.
    EXPECT_EQ(Bytes(), c.to) << c.from << " to " << c.to;
    const uint32_t copied = std::min(c.from, c.to);
    for (uint32_t i = 0; i < copied; ++i) ASSERT_EQ(At<uint8_t>(grown + i), uint8_t(i + 1)) << i;
    SoundHeapFree(grown);
    EXPECT_EQ(Bytes(), 0u);
  }
}

TEST_F(SoundHeapTest, AlignedBlocksKeepTheirHeaderAndCountTheRawBlock) {
  struct Case {
    uint32_t size, alignment, effective;
  };
  // The third value is the alignment really used: a request for 1 is raised to 4.
  for (const Case c : {Case{100, 32, 32}, Case{100, 1, 4}, Case{7, 4, 4}, Case{1, 2048, 2048}}) {
    const uint32_t aligned = SoundHeapAllocAligned(c.size, c.alignment);
    ASSERT_NE(aligned, 0u);
    // The 8 bytes below an aligned block hold the address of the raw block and the size asked for,
    // which the free and resize calls can find from the aligned address.
    const SoundAlignedHeader& h = At<SoundAlignedHeader>(aligned - 8);
    EXPECT_EQ(aligned % c.effective, 0u);
    EXPECT_GE(aligned, h.raw + 8);
    EXPECT_LT(aligned, h.raw + 8 + c.effective);
    EXPECT_EQ(h.size, c.size);
    // The counter takes the raw block: 100 bytes at 32 count as 100 + 32 + 8 = 140.
    EXPECT_EQ(Bytes(), c.size + c.effective + 8) << c.size << " at " << c.alignment;
    Pattern(aligned, c.size);
    const uint32_t moved = SoundHeapReallocAligned(aligned, c.size + 10, c.alignment);
    ASSERT_NE(moved, 0u);
    for (uint32_t i = 0; i < c.size; ++i) ASSERT_EQ(At<uint8_t>(moved + i), uint8_t(i + 1));
    SoundHeapFreeAligned(moved, c.alignment);
    EXPECT_EQ(Bytes(), 0u);
  }
  EXPECT_EQ(SoundHeapAllocAligned(16, 12), 0u) << "12 is no power of two";
  // 0xFFFFFFF0 + 32 + 8 wraps to 24 in 32 bits, so without a check a tiny block would be handed
  // out for a huge request.
  EXPECT_EQ(SoundHeapAllocAligned(0xFFFFFFF0u, 32), 0u) << "a size whose slack would wrap";
  EXPECT_EQ(Bytes(), 0u);
}

TEST_F(SoundHeapTest, TheOutputLayerCountsItsHeapAndPhysicalBlocksApart) {
  const uint32_t heap = SoundOutputHeapAlloc(100);
  ASSERT_NE(heap, 0u);
  EXPECT_EQ(OutputBytes(), 100u);
  EXPECT_EQ(Bytes(), 0u);
  const uint32_t physical = SoundPhysAlloc(3000, 2048);
  ASSERT_NE(physical, 0u);
  EXPECT_EQ(physical % 2048, 0u);
  // A lower bound and not an exact value, since the physical allocation may count more than the
  // 3000 bytes asked for.
  EXPECT_GE(OutputBytes(), 3100u);
  SoundPhysFree(physical);
  EXPECT_EQ(OutputBytes(), 100u) << "the free takes back what the allocation added";
  SoundOutputHeapFree(heap);
  EXPECT_EQ(OutputBytes(), 0u);
}

TEST_F(SoundHeapTest, FillUsesTheLowByteAndStartUpResetsTheReportTables) {
  const uint32_t block = SoundHeapAlloc(8);
  ASSERT_NE(block, 0u);
  // Cleared first, so that the four bytes behind the second fill have a known value and an overrun
  // would show.
  SoundMemFill(block, 0, 8);
  SoundMemFill(block, 0x1234, 4);
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(At<uint8_t>(block + i), i < 4 ? 0x34 : 0) << i;
  SoundHeapFree(block);

  // Both tables are disturbed beforehand, so the loop proves that start-up writes them: slots go
  // to 1, counts to 0.
  g_sound_report_tables->slots[3] = 7;
  g_sound_report_tables->counts[43] = 9;
  SoundReportTablesInit();
  for (uint32_t i = 0; i < kSoundReportSlotCount; ++i) {
    EXPECT_EQ(g_sound_report_tables->slots[i], 1u);
    EXPECT_EQ(g_sound_report_tables->counts[i], 0u);
  }
}

}  // namespace
}  // namespace tarn::sound
