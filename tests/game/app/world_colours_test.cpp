// The world colours: one slot or all six from a packed colour, and the mirror record.
#include "game/app/world_colours.h"

#include <gtest/gtest.h>

#include "game/scene/colour_slot.h"
#include "tests/game/app/world_test_support.h"

namespace tarn::app {
namespace {

class WorldColoursTest : public test::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    current_ = NewZeroed(sizeof(WorldColourRecord));
    mirror_ = NewZeroed(sizeof(WorldColourRecord));
    // Each word gets its own pattern, so a word that mirroring should not touch can be told from
    // one that was overwritten, even with zero.
    for (uint32_t i = 0; i < 32; ++i) At<orvix::be<uint32_t>>(mirror_ + i * 4) = 0xEEEE0000 + i;
    w().lighting.colour = current_;
    w().lighting.mirror_colour = mirror_;
  }
  WorldColourRecord& Current() { return At<WorldColourRecord>(current_); }
  uint32_t Word(uint32_t record, uint32_t i) { return At<orvix::be<uint32_t>>(record + i * 4); }
  void ExpectSlot(uint32_t slot, float r, float g, float b, float a) {
    const ColourSlot& s = Current().slots[slot];
    EXPECT_EQ(s.red, r) << slot;
    EXPECT_EQ(s.green, g) << slot;
    EXPECT_EQ(s.blue, b) << slot;
    EXPECT_EQ(s.alpha, a) << slot;
  }
  // The first kWorldColourWordsMirrored words must equal the current record and the rest must
  // still hold the pattern, so copying too much fails as well as too little.
  void ExpectMirrored() {
    for (uint32_t i = 0; i < kWorldColourWordsMirrored; ++i) EXPECT_EQ(Word(mirror_, i), Word(current_, i)) << i;
    for (uint32_t i = kWorldColourWordsMirrored; i < 32; ++i) EXPECT_EQ(Word(mirror_, i), 0xEEEE0000 + i) << i;
  }

  uint32_t current_ = 0, mirror_ = 0;
};

constexpr float kScale = scene::kColourScale;

// The packed colour holds alpha in its top byte, then red, green and blue: 0x80FF4001 gives 128,
// 255, 64 and 1, each times kScale.
TEST_F(WorldColoursTest, OneSlotTakesTheChannelsInItsOrder) {
  WorldSetColour(0x80FF4001, 5);
  ExpectSlot(5, 255 * kScale, 64 * kScale, 1 * kScale, 128 * kScale);
  for (uint32_t slot = 0; slot < 5; ++slot) ExpectSlot(slot, 0, 0, 0, 0);
  ExpectMirrored();
}

// The slot is compared unsigned, so 0xFFFFFFFF also means all six.
TEST_F(WorldColoursTest, SlotsFromSixSetAllSix) {
  for (const uint32_t slot : {6u, 0xFFFFFFFFu}) {
    WorldSetColour(0xFF000000, slot);
    for (uint32_t s = 0; s < kWorldColourSlotCount; ++s) ExpectSlot(s, 0, 0, 0, 255 * kScale);
    ExpectMirrored();
    // Clears the slots again, otherwise the second round would pass on the values left by the
    // first.
    WorldSetColour(0, slot);
  }
}

TEST_F(WorldColoursTest, WithoutAMirrorOnlyTheCurrentRecordChanges) {
  w().lighting.mirror_colour = 0;
  WorldSetColour(0x01020304, 0);
  ExpectSlot(0, 2 * kScale, 3 * kScale, 4 * kScale, 1 * kScale);
  for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(Word(mirror_, i), 0xEEEE0000 + i);
}

// Setting all slots from 6 upwards belongs to WorldSetColour; the function for one slot takes 0 to
// 5 and must write nothing otherwise.
TEST_F(WorldColoursTest, ColourSlotSetRefusesASlotPastSix) {
  EXPECT_FALSE(scene::ColourSlotSet(current_, 6, 0xFFFFFFFF));
  for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(Word(current_, i), 0u);
}

}  // namespace
}  // namespace tarn::app
