// The font's character map (pages made on first store and filled with the default, missing pages
// reading 0, only the low 16 bits of a code counting, a page that cannot be had leaving the map
// unchanged) and the font's line metrics.
#include <gtest/gtest.h>

#include <vector>

#include "game/core/guest_ref.h"
#include "game/ui/element_bases.h"
#include "game/ui/element_font.h"
#include "game/ui/element_owner.h"
#include "orvix/console/heaps.h"
#include "tests/support/element_tree.h"

namespace tarn::ui {
namespace {

using core::GuestRef;

class CharMapTest : public test::ElementTreeTest {
 protected:
  void SetUp() override {
    ElementTreeTest::SetUp();
    if (HasFatalFailure()) return;
    map_ = MallocThunk(sizeof(ElementCharMap));
    ASSERT_NE(map_, 0u);
    ElementCharMapInit(map_);
  }
  void TearDown() override {
    ElementCharMapFreePages(map_);
    ElementTreeTest::TearDown();
  }
  uint32_t Page(uint32_t k) const { return GuestRef<ElementCharMap>(map_).pages[k]; }
  uint16_t Default() const { return GuestRef<ElementCharMap>(map_).default_glyph; }
  uint32_t map_ = 0;
};

TEST_F(CharMapTest, PagesAreMadeOnFirstStoreWithTheDefaultInForceThen) {
  for (uint32_t code : {0x0u, 0x41u, 0xFFFFu}) EXPECT_EQ(CharMapGet(map_, code), 0u) << "a new map maps nothing";
  ASSERT_TRUE(CharMapSet(map_, 0x41, 7, 0));
  struct Case {
    uint32_t code;
    uint16_t value;
  };
  for (const Case& c : {Case{0x41, 7}, Case{0x40, 0}, Case{0x00, 0}, Case{0xFF, 0}, Case{0x141, 0},
                        Case{0x10041, 7}, Case{0xFFFF0041, 7}}) {
    EXPECT_EQ(CharMapGet(map_, c.code), c.value) << std::hex << c.code;
  }
  EXPECT_EQ(Page(1), 0u) << "a read makes no page";

  // Making 5 the default leaves page 0's entries; the next new page is filled with 5.
  ASSERT_TRUE(CharMapSet(map_, 0x42, 5, 1));
  EXPECT_EQ(Default(), 5u);
  EXPECT_EQ(CharMapGet(map_, 0x43), 0u);
  EXPECT_EQ(CharMapGet(map_, 0x42), 5u);
  ASSERT_TRUE(CharMapSet(map_, 0x200, 9, 0));
  EXPECT_EQ(CharMapGet(map_, 0x200), 9u);
  EXPECT_EQ(CharMapGet(map_, 0x201), 5u);
  EXPECT_EQ(CharMapGet(map_, 0x2FF), 5u);
  // A default set by the call that makes the page fills it.
  ASSERT_TRUE(CharMapSet(map_, 0x12345, 3, 1));
  EXPECT_NE(Page(0x23), 0u) << "0x12345 is 0x2345: page 0x23";
  EXPECT_EQ(CharMapGet(map_, 0x2300), 3u);
  // Allocating an existing page keeps it.
  const uint32_t page = Page(2);
  CharMapAllocPage(map_, 0x102);
  EXPECT_EQ(Page(2), page);
  EXPECT_EQ(CharMapGet(map_, 0x200), 9u);
}

TEST_F(CharMapTest, APageThatCannotBeHadLeavesTheMapWithoutItAndStoresNothing) {
  // Take every block the runtime heap has, largest first.
  std::vector<uint32_t> taken;
  for (uint32_t size = 1u << 26; size >= 16; size /= 2) {
    for (uint32_t b = orvix::console::GuestMalloc(size); b != 0; b = orvix::console::GuestMalloc(size)) taken.push_back(b);
  }
  CharMapAllocPage(map_, 4);
  EXPECT_EQ(Page(4), 0u);
  EXPECT_FALSE(CharMapSet(map_, 0x441, 7, 1));
  EXPECT_EQ(Page(4), 0u);
  EXPECT_EQ(CharMapGet(map_, 0x441), 0u);
  EXPECT_EQ(Default(), 7u) << "the default is set before the page is asked for";
  for (uint32_t b : taken) orvix::console::GuestFree(b);
  EXPECT_TRUE(CharMapSet(map_, 0x441, 8, 0));
  EXPECT_EQ(CharMapGet(map_, 0x440), 7u);
}

TEST_F(CharMapTest, TheLineHeightIsTheHeightPlusTheLastTwoBytesInEightBits) {
  const uint32_t font = MallocThunk(sizeof(ElementFont));
  ElementCtorB(font);
  const uint32_t bytes = MallocThunk(4);
  struct Case {
    uint32_t height;
    uint8_t b[4];
    uint8_t line_height;
  };
  for (const Case& c : {Case{250, {1, 2, 4, 4}, 2}, Case{16, {0, 0, 0, 0}, 16}, Case{0x1FF, {0, 0, 0, 1}, 0},
                        Case{10, {9, 9, 1, 2}, 13}}) {
    for (uint32_t i = 0; i < 4; ++i) GuestRef<uint8_t>(bytes + i) = c.b[i];
    ElementFontSetMetrics(font, c.height, bytes);
    const ElementFont& f = GuestRef<ElementFont>(font);
    EXPECT_EQ(f.design_size, c.line_height) << c.height;
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(f.options[i], c.b[i]);
  }
}

}  // namespace
}  // namespace tarn::ui
