// The part classes through their class tables: rectangle moves that keep the size and wrap,
// assignment (the class table never copied, a part assigned to itself unchanged), the move by an
// offset record, interpolation of rectangles and text styles (midpoints, signed edges, the shadow
// colour's alpha), the text style's and the holder's defaults.
#include <gtest/gtest.h>

#include <vector>

#include "game/core/guest_ref.h"
#include "game/ui/element_bases.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_create.h"
#include "game/ui/element_draw_state.h"
#include "game/ui/element_ease.h"
#include "game/ui/element_parts.h"
#include "orvix/console/heaps.h"
#include "tests/support/element_tree.h"

namespace tarn::ui {
namespace {

using core::GuestRef;

class ElementPartClassesTest : public test::ElementTreeTest {
 protected:
  void SetUp() override {
    ElementTreeTest::SetUp();
    if (HasFatalFailure()) return;
    ElementCreateTablesStaticInit();
    ElementPartTablesStaticInit();
    table_ = orvix::console::GuestMalloc(sizeof(ElementEaseTable));
    ElementEaseTableInit(table_);
    *g_element_ease_table = table_;
    tween_ = orvix::console::GuestMalloc(sizeof(ElementTweenRecord));
  }
  // Parts are deleted through slot 0 of their own class while the class tables and heap are still
  // up, and the global is cleared so that no later test finds this test's table.
  void TearDown() override {
    for (uint32_t p : made_) ElementCallSlot(p, 0, uint32_t{1});
    *g_element_ease_table = 0u;
    ElementTreeTest::TearDown();
  }
  // Every part made here is deleted in TearDown, so a test must leave a valid class table in its
  // first word when it ends.
  uint32_t Part(uint32_t kind) {
    const uint32_t p = ElementPartCreateByKind(kind);
    EXPECT_NE(p, 0u);
    made_.push_back(p);
    return p;
  }
  // Interpolates part between from and to at elapsed of a span of 4 on the linear curve.
  void Interpolate(uint32_t part, uint32_t from, uint32_t to, float elapsed) {
    // Elapsed 2 of 4 is the midpoint and 1 of 4 a quarter of the way. The record holds the end
    // parts by guest address, so both must outlive the call.
    GuestRef<ElementTweenRecord>(tween_) = ElementTweenRecord{4.0f, elapsed, 1, 1u, from, to};
    ElementCallSlot(part, kPartSlotTween, tween_, uint32_t{1});
  }
  uint32_t Record(int16_t x, int16_t y) {
    const uint32_t r = orvix::console::GuestMalloc(sizeof(ElementPartOrigin));
    // The second word is unlike the colour set in the test, so a move that took more than the
    // point from the record would show there.
    GuestRef<ElementPartOrigin>(r) = ElementPartOrigin{{g_element_part_origin_table.address(), 0x12345678}, {x, y}};
    return r;
  }
  std::vector<uint32_t> made_;
  uint32_t table_ = 0, tween_ = 0;
};

TEST_F(ElementPartClassesTest, RectanglesMoveToAPointKeepingTheirSizeAndWrapping) {
  const uint32_t rect = orvix::console::GuestMalloc(sizeof(ElementRect16));
  const uint32_t point = orvix::console::GuestMalloc(sizeof(ElementPoint16));
  struct Case {
    const char* name;
    ElementRect16 from;
    int16_t x, y;
    ElementRect16 to;
  };
  // Rectangles are left, right, top, bottom, and the far edge is the new near edge plus the old
  // size, in 16 bits. Inverted: 10 - 30 = -20, so right becomes 0 - 20. Past the range: 32760 + 10
  // = 32770, which wraps to -32766. Wide: 32767 + 32768 = 65535 wraps to -1, so right becomes 1 -
  // 1 = 0.
  for (const Case& c : {Case{"plain", {10, 30, 5, 25}, 100, 200, {100, 120, 200, 220}},
                        Case{"inverted stays inverted", {30, 10, 0, -5}, 0, 0, {0, -20, 0, -5}},
                        Case{"past 32767 wraps", {0, 10, 0, 20}, 32760, -32768, {32760, -32766, -32768, -32748}},
                        Case{"a width past 16 bits wraps", {-32768, 32767, 0, 0}, 1, 0, {1, 0, 0, 0}}}) {
    SCOPED_TRACE(c.name);
    for (bool by_point : {false, true}) {
      // The move works in place, so the rectangle is set again for each of the two entry points,
      // which must agree.
      GuestRef<ElementRect16>(rect) = c.from;
      if (by_point) {
        GuestRef<ElementPoint16>(point) = ElementPoint16{c.x, c.y};
        ElementRect16MoveToPoint(rect, point);
      } else {
        ElementRect16MoveTo(rect, c.x, c.y);
      }
      const ElementRect16& r = GuestRef<ElementRect16>(rect);
      EXPECT_EQ(r.left, c.to.left);
      EXPECT_EQ(r.right, c.to.right);
      EXPECT_EQ(r.top, c.to.top);
      EXPECT_EQ(r.bottom, c.to.bottom);
    }
  }
}

TEST_F(ElementPartClassesTest, OffsetRecordsMoveRectanglesAndOffsetsInSixteenBits) {
  const uint32_t rect = Part(11), offset = Part(0);
  GuestRef<ElementPartRect>(rect).rect = ElementRect16{10, 20, 30, 40};
  GuestRef<ElementPartRect>(rect).base.colour = 0xAABBCCDD;
  // Both edges of an axis take the same offset: left 10 - 5 = 5 and right 20 - 5 = 15, top 30 + 3
  // = 33 and bottom 40 + 3 = 43.
  ElementCallSlot(rect, kPartSlotApply, Record(-5, 3));
  const ElementPartRect& r = GuestRef<ElementPartRect>(rect);
  EXPECT_EQ(r.rect.left, 5);
  EXPECT_EQ(r.rect.right, 15);
  EXPECT_EQ(r.rect.top, 33);
  EXPECT_EQ(r.rect.bottom, 43);
  EXPECT_EQ(r.base.colour, 0xAABBCCDDu) << "the colour does not move";
  // Each axis sits at the limit its offset crosses: 32767 + 1 wraps to -32768, and -32768 - 1
  // wraps to 32767.
  GuestRef<ElementPartOrigin>(offset).origin = ElementPoint16{32767, -32768};
  ElementCallSlot(offset, kPartSlotApply, Record(1, -1));
  EXPECT_EQ(GuestRef<ElementPartOrigin>(offset).origin.x, -32768);
  EXPECT_EQ(GuestRef<ElementPartOrigin>(offset).origin.y, 32767);
}

TEST_F(ElementPartClassesTest, AssignmentCopiesTheValuesButNotTheClassAndSelfAssignmentChangesNothing) {
  for (uint32_t kind : {0u, 5u, 8u, 11u}) {
    SCOPED_TRACE(kind);
    const uint32_t a = Part(kind), b = Part(kind);
    const uint32_t size = kind == 5 ? sizeof(ElementDrawable) : kind == 8 ? sizeof(ElementPartText) : kind == 11 ? sizeof(ElementPartRect) : sizeof(ElementPartOrigin);
    // Filling starts at byte 4 to keep the class table word. The step of 7 gives neighbouring
    // bytes different values, so a byte copied from the wrong offset or not copied at all is
    // noticed.
    for (uint32_t i = 4; i < size; ++i) GuestRef<uint8_t>(b + i) = uint8_t(i * 7 + 1);
    const uint32_t table = GuestRef<be<uint32_t>>(b);
    // With a foreign word in the source, a copy that included the class table would show in a. The
    // call goes through a's table, so b's false one is not called through, and it is put back
    // before TearDown deletes b.
    GuestRef<be<uint32_t>>(b) = 0xC1A55;  // another class table
    ElementCallSlot(a, kPartSlotCopy, b);
    EXPECT_EQ(uint32_t(GuestRef<be<uint32_t>>(a)), table);
    GuestRef<be<uint32_t>>(b) = table;
    for (uint32_t i = 4; i < size; ++i) {
      // These two bytes hold no field, so a copy field by field need not carry them. The
      // self-assignment check below still covers them, since it compares with a snapshot of the
      // whole part.
      if (kind == 8 && (i == 30 || i == 31)) continue;  // the text style's alignment bytes
      EXPECT_EQ(GuestRef<uint8_t>(a + i), uint8_t(i * 7 + 1)) << "byte " << i;
    }
    std::vector<uint8_t> before(size);
    for (uint32_t i = 0; i < size; ++i) before[i] = GuestRef<uint8_t>(a + i);
    ElementCallSlot(a, kPartSlotCopy, a);
    for (uint32_t i = 0; i < size; ++i) EXPECT_EQ(GuestRef<uint8_t>(a + i), before[i]) << "byte " << i;
  }
}

TEST_F(ElementPartClassesTest, RectanglesAndTextStylesInterpolateSignedValuesAndTheShadowTakesTheNewAlpha) {
  const uint32_t rect = Part(11), from = Part(11), to = Part(11);
  GuestRef<ElementPartRect>(from).rect = ElementRect16{0, 100, 0, 50};
  GuestRef<ElementPartRect>(to).rect = ElementRect16{100, 200, 50, 150};
  Interpolate(rect, from, to, 2.0f);
  EXPECT_EQ(GuestRef<ElementPartRect>(rect).rect.left, 50);
  EXPECT_EQ(GuestRef<ElementPartRect>(rect).rect.right, 150);
  EXPECT_EQ(GuestRef<ElementPartRect>(rect).rect.top, 25);
  EXPECT_EQ(GuestRef<ElementPartRect>(rect).rect.bottom, 100);
  // Halfway from -20 to 20 is 0 and a quarter of the way is -10. Read as unsigned, -20 would be
  // 65516 and the midpoint 32768.
  GuestRef<ElementPartRect>(from).rect.left = -20;
  GuestRef<ElementPartRect>(to).rect.left = 20;
  Interpolate(rect, from, to, 2.0f);
  EXPECT_EQ(GuestRef<ElementPartRect>(rect).rect.left, 0) << "edges are signed";
  Interpolate(rect, from, to, 1.0f);
  EXPECT_EQ(GuestRef<ElementPartRect>(rect).rect.left, -10);

  const uint32_t style = Part(8), a = Part(8), b = Part(8);
  ElementPartText& s = GuestRef<ElementPartText>(a);
  ElementPartText& e = GuestRef<ElementPartText>(b);
  s.base.base.colour = 0x20000000;
  e.base.base.colour = 0x60000000;
  // The end alphas 0x00 and 0xFF are far from the main colour's 0x20 and 0x60, so the source of
  // the result's alpha is plain: 0x40 is the main colour's midpoint. The low bytes blend on their
  // own: 0x10 and 0x30 give 0x20, 0x20 and 0x50 give 0x38, 0x30 and 0x70 give 0x50.
  s.effect_colour = 0x00102030;
  e.effect_colour = 0xFF305070;
  // The switches are stored as unsigned bytes but blended as signed ones: -10 is stored as 246,
  // and an unsigned midpoint with 0 would be 123 instead of -5.
  s.effect_switches[0] = uint8_t(-10);
  e.effect_switches[0] = 0;
  s.effect_switches[1] = 4;
  e.effect_switches[1] = uint8_t(-4);
  s.line_spacing = -8;
  e.line_spacing = 8;
  s.letter_spacing = 2;
  e.letter_spacing = 6;
  s.vertical_offset = -100;
  e.vertical_offset = -50;
  s.size = 10;
  e.size = 30;
  s.scroll = 0.0f;
  e.scroll = 1.0f;
  Interpolate(style, a, b, 2.0f);
  const ElementPartText& m = GuestRef<ElementPartText>(style);
  EXPECT_EQ(m.base.base.colour, 0x40000000u);
  EXPECT_EQ(m.effect_colour, 0x40203850u) << "the low bytes blended, the alpha the main colour's";
  EXPECT_EQ(int8_t(m.effect_switches[0]), -5);
  EXPECT_EQ(int8_t(m.effect_switches[1]), 0);
  EXPECT_EQ(m.line_spacing, 0);
  EXPECT_EQ(m.letter_spacing, 4);
  EXPECT_EQ(m.vertical_offset, -75);
  EXPECT_EQ(m.size, 20u);
  EXPECT_EQ(float(m.scroll), 0.5f);
}

TEST_F(ElementPartClassesTest, ATextStyleAndAHolderStartFromTheirDefaults) {
  const ElementPartText& t = GuestRef<ElementPartText>(Part(8));
  EXPECT_EQ(t.base.base.class_table, g_element_part_text_table.address());
  EXPECT_EQ(t.line_spacing, 10);
  EXPECT_EQ(t.size, 10u);
  EXPECT_EQ(t.letter_spacing, 0);
  EXPECT_EQ(t.vertical_offset, 0);
  EXPECT_EQ(t.effect_switches[0], 0u);
  EXPECT_EQ(t.effect_switches[1], 0u);
  // The expected colour is read from the global, so the check follows that default if it changes.
  EXPECT_EQ(t.effect_colour, uint32_t(*g_element_default_effect_colour));

  const uint32_t holder = orvix::console::GuestMalloc(sizeof(ElementPartHolder));
  // A fill other than 0 makes the zero checks count: a field the constructor skipped would still
  // read 0xA5 in every byte.
  for (uint32_t i = 0; i < sizeof(ElementPartHolder); ++i) GuestRef<uint8_t>(holder + i) = 0xA5;
  EXPECT_EQ(ElementPartHolderCtor(holder), holder);
  const ElementPartHolder& h = GuestRef<ElementPartHolder>(holder);
  EXPECT_EQ(h.class_table, g_element_part_holder_table.address());
  // The part lies inside the holder and part_address points back into the same block, so a holder
  // copied bytewise to another place would still name the old part.
  EXPECT_EQ(h.part_address, holder + uint32_t(offsetof(ElementPartHolder, part)));
  EXPECT_EQ(h.target, 0u);
  EXPECT_EQ(h.kind, 0u);
  EXPECT_EQ(h.modes, 0u);
  EXPECT_EQ(h.part.class_table, g_element_part_base_table.address()) << "a kind-5 part";
  EXPECT_EQ(float(h.part.param1), kElementPartOne);
  EXPECT_EQ(float(h.part.param5), kElementPartZero);
  EXPECT_EQ(h.part.corner_colours[3], kElementPartDefaultColour);
}

}  // namespace
}  // namespace tarn::ui
