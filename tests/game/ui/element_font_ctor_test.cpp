// The font with a character map: its construction on the font base and its destruction, which
// frees the glyph table and every page of the map and leaves the scripted base's class.
#include <gtest/gtest.h>

#include "game/core/guest_ref.h"
#include "game/ui/element_bases.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_font.h"
#include "game/ui/element_node.h"
#include "game/ui/element_owner.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/element_tree.h"

namespace tarn::ui {
namespace {

using core::GuestRef;

class ElementFontCtorTest : public test::ElementTreeTest {
 protected:
  void SetUp() override {
    ElementTreeTest::SetUp();
    if (HasFatalFailure()) return;
    ElementFontTablesStaticInit();
    ElementInterfaceBasesStaticInit();
    font_ = MallocThunk(sizeof(ElementBitmapFont));
    ASSERT_NE(font_, 0u);
    orvix::console::GuestMemset(font_, 0xA5, sizeof(ElementBitmapFont));  // construction must not rely on zeroed memory
  }
  ElementBitmapFont& F() { return GuestRef<ElementBitmapFont>(font_); }
  uint32_t font_ = 0;
};

TEST_F(ElementFontCtorTest, ConstructionGivesAnEmptyFontOnItsBase) {
  EXPECT_EQ(ElementFontCtor(font_), font_);
  EXPECT_EQ(F().base.class_table.get(), g_element_font_table.address());
  EXPECT_EQ(F().base.reserved.get(), 0u);
  EXPECT_EQ(F().base.name[0], '\0');
  for (uint8_t b : F().base.options) EXPECT_EQ(b, 0);
  EXPECT_EQ(F().glyph_count.get(), 0u);
  EXPECT_EQ(F().glyphs.get(), 0u);
  for (const auto& page : F().char_map.pages) EXPECT_EQ(page.get(), 0u);
  EXPECT_EQ(F().line_position.get(), kElementNodeDefaultClock);
  EXPECT_EQ(F().line_thickness.get(), kElementNodeDefaultClock);
  ElementFontDeletingDtor(font_, 0);
  orvix::console::GuestFree(font_);
}

TEST_F(ElementFontCtorTest, DestructionFreesTheGlyphsAndEveryPage) {
  ElementFontCtor(font_);
  const uint32_t map = font_ + uint32_t(offsetof(ElementBitmapFont, char_map));
  ASSERT_TRUE(CharMapSet(map, 0x0041, 3, 0));
  ASSERT_TRUE(CharMapSet(map, 0x4E00, 4, 0));
  F().glyphs = orvix::console::GuestOperatorNew(64);
  F().glyph_count = uint16_t(2);
  // Through the class, as its owners delete it.
  EXPECT_EQ(ElementCallSlot<uint32_t>(font_, kFontSlotDelete, 0u), font_);
  EXPECT_EQ(F().glyphs.get(), 0u);
  EXPECT_EQ(F().glyph_count.get(), 0u);
  EXPECT_EQ(F().char_map.pages[0x00].get(), 0u);
  EXPECT_EQ(F().char_map.pages[0x4E].get(), 0u);
  EXPECT_EQ(F().base.class_table.get(), g_scripted_object_base_table.address());
  orvix::console::GuestFree(font_);
}

}  // namespace
}  // namespace tarn::ui
