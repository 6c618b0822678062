// The image part's tween through its class: colour, rectangle, the five transform values and the
// four colours blended between two key parts at the tween's position, channel by channel for
// colours and truncated for the rectangle; equal ends kept.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/ui/element_bases.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_create.h"
#include "game/ui/element_draw_state.h"
#include "game/ui/element_ease.h"
#include "game/ui/element_owner.h"
#include "game/ui/element_parts.h"
#include "orvix/console/heaps.h"
#include "tests/support/element_tree.h"

namespace tarn::ui {
namespace {

using core::GuestRef;

// Holds three kind 5 parts in guest memory: from_ and to_ are the two ends of the tween, and part_
// receives each blend. One tween record is reused for every position asked for.
class ElementPartsTest : public test::ElementTreeTest {
 protected:
  void SetUp() override {
    ElementTreeTest::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so without this check
    // the allocations below would run on a base that was not set up.
    if (HasFatalFailure()) return;
    ElementPartTablesStaticInit();
    // The curve samples live in this table, which the global points at for the length of one test.
    // TearDown sets the global back to 0 so that it does not outlive the fixture.
    table_ = orvix::console::GuestMalloc(sizeof(ElementEaseTable));
    ElementEaseTableInit(table_);
    *g_element_ease_table = table_;
    for (uint32_t* p : {&from_, &to_, &part_}) {
      *p = orvix::console::GuestMalloc(sizeof(ElementDrawable));
      ElementPartKind5Ctor(*p);
    }
    ElementDrawable& f = GuestRef<ElementDrawable>(from_);
    ElementDrawable& t = GuestRef<ElementDrawable>(to_);
    // The channels run differently between the ends: alpha rises from 00 to FF, red falls from FF
    // to 00, green stays at 20 and blue goes from 40 to C0. A blend of the whole word would carry
    // between them.
    f.colour = 0x00FF2040;
    t.colour = 0xFF0020C0;
    // The members are in the order left, right, top, bottom. Right goes from 100 to 101 so that
    // the middle lands on a half, and bottom is 10 at both ends.
    f.rect = {0, 100, -10, 10};
    t.rect = {10, 101, 10, 10};
    f.param5 = 0.0f;
    t.param5 = 2.0f;
    f.param1 = 1.0f;
    t.param1 = 3.0f;
    for (uint32_t i = 0; i < kCornerColours; ++i) {
      // Gives 00, 10, 20 and 30 in every channel of corners 0 to 3, against 30 at the other end.
      // Corner 0 therefore blends to 18 halfway, while corner 3 has equal ends.
      f.corner_colours[i] = 0x10101010u * i;
      t.corner_colours[i] = 0x30303030u;
    }
    tween_ = orvix::console::GuestMalloc(sizeof(ElementTweenRecord));
  }
  void TearDown() override {
    *g_element_ease_table = 0u;
    ElementTreeTest::TearDown();
  }
  // Rewrites the shared record with a span of 4 and runs the tween through the part's class table.
  // The result refers to part_ itself, so the next call overwrites what an earlier result shows:
  // check each one before tweening again.
  const ElementDrawable& Tweened(float elapsed, int32_t curve) {
    GuestRef<ElementTweenRecord>(tween_) = ElementTweenRecord{4.0f, elapsed, curve, 1u, from_, to_};
    ElementCallSlot(part_, kPartSlotTween, tween_, uint32_t{1});
    return GuestRef<ElementDrawable>(part_);
  }
  uint32_t table_ = 0, from_ = 0, to_ = 0, part_ = 0, tween_ = 0;
};

TEST_F(ElementPartsTest, TheImagePartsValuesBlendAtTheTweensPosition) {
  const ElementDrawable& start = Tweened(0.0f, 1);
  EXPECT_EQ(start.colour, 0x00FF2040u);
  EXPECT_EQ(start.rect.left, 0);
  EXPECT_EQ(start.rect.top, -10);
  EXPECT_EQ(float(start.param5), 0.0f);
  const ElementDrawable& mid = Tweened(2.0f, 1);
  // Alpha and red are both 127.5 and truncate to 7F, while blue is (40 + C0) / 2 = 80 exactly.
  EXPECT_EQ(mid.colour, 0x7F7F2080u) << "each channel on its own, truncated";
  EXPECT_EQ(mid.rect.left, 5);
  EXPECT_EQ(mid.rect.right, 100) << "100.5 truncated";
  EXPECT_EQ(mid.rect.top, 0);
  EXPECT_EQ(mid.rect.bottom, 10) << "equal ends kept";
  EXPECT_EQ(float(mid.param5), 1.0f);
  EXPECT_EQ(float(mid.param1), 2.0f);
  // The fixture sets param2 at neither end, so this 1.0 is what the constructor left in both.
  EXPECT_EQ(float(mid.param2), 1.0f) << "equal ends kept";
  EXPECT_EQ(mid.corner_colours[0], 0x18181818u);
  EXPECT_EQ(mid.corner_colours[3], 0x30303030u);
  const ElementDrawable& end = Tweened(4.0f, 1);
  EXPECT_EQ(end.colour, 0xFF0020C0u);
  EXPECT_EQ(end.rect.left, 10);
  EXPECT_EQ(float(end.param5), 2.0f);
  // Another curve reads its samples: quadratic at the middle is a quarter of the way.
  const ElementDrawable& eased = Tweened(2.0f, 2);
  EXPECT_EQ(float(eased.param5), std::fma(float(0.5 * 0.5), 2.0f, 0.0f));
  EXPECT_EQ(eased.rect.left, 2) << "10 x 0.25 truncated";
}

}  // namespace
}  // namespace tarn::ui

namespace tarn::ui {
namespace {

// The box (overlay) and origin parts through their classes: the linear curve at quarters of a
// span of 4, the flag eased as a number and truncated, origins truncated towards zero.
class ElementOverlayOriginTest : public ElementPartsTest {
 protected:
  // Remembers each part it makes, so a test can create as many as it needs and leave their
  // deletion to TearDown.
  uint32_t Part(uint32_t kind) {
    const uint32_t p = ElementPartCreateByKind(kind);
    made_.push_back(p);
    return p;
  }
  // The parts go first, while the ease table and the element tree of the base fixtures are still
  // there.
  void TearDown() override {
    for (uint32_t p : made_) ElementCallSlot(p, 0, uint32_t{1});
    ElementPartsTest::TearDown();
  }
  // Uses curve 1, the linear one, over a span of 4, so an elapsed time of 1, 2, 3 or 4 is that
  // many quarters of the way.
  void TweenAt(uint32_t part, uint32_t from, uint32_t to, float elapsed) {
    GuestRef<ElementTweenRecord>(tween_) = ElementTweenRecord{4.0f, elapsed, 1, 1u, from, to};
    ElementCallSlot(part, kPartSlotTween, tween_, uint32_t{1});
  }
  std::vector<uint32_t> made_;
};

TEST_F(ElementOverlayOriginTest, TheOverlayStartsWithItsDefaultsAndTweensEachValue) {
  ElementCreateTablesStaticInit();
  *g_element_default_colour = 0x80112233u;
  *g_element_default_rect = ElementRect16{1, 2, 3, 4};
  *g_element_default_fill_colour = 0xFF00FF00u;
  // All three parts are made while the default globals hold the test values. The globals are
  // cleared straight after, so the values checked below must have been copied at creation.
  const uint32_t part = Part(6), from = Part(6), to = Part(6);
  *g_element_default_colour = 0u;
  *g_element_default_rect = ElementRect16{};
  *g_element_default_fill_colour = 0u;
  const ElementBoxPart& p = GuestRef<ElementBoxPart>(part);
  EXPECT_EQ(p.class_table, g_element_part_b_table.address());
  EXPECT_EQ(p.colour, 0x80112233u);
  EXPECT_EQ(p.rect.bottom, 4);
  EXPECT_EQ(p.outline_width, kBoxPartOutlineWidth);
  EXPECT_EQ(p.fill_colour, 0xFF00FF00u);
  GuestRef<ElementBoxPart>(from).outline_width = 0;
  GuestRef<ElementBoxPart>(from).angle = 0.0f;
  GuestRef<ElementBoxPart>(to).angle = 2.0f;
  GuestRef<ElementBoxPart>(from).fill_colour = 0x000000FFu;
  GuestRef<ElementBoxPart>(to).fill_colour = 0x0000FF00u;
  // At one quarter, blue is 255 x 0.75 = 191.25, stored as BF, and green is 63.75, stored as 3F.
  // The flag goes from 0 to 1, so 0.75 still truncates to 0 and only the full span gives 1.
  const struct { float elapsed; uint8_t flag; float angle; uint32_t fill; } cases[] = {
      {1.0f, 0, 0.5f, 0x00003FBFu}, {2.0f, 0, 1.0f, 0x00007F7Fu}, {3.0f, 0, 1.5f, 0x0000BF3Fu}, {4.0f, 1, 2.0f, 0x0000FF00u}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.elapsed);
    TweenAt(part, from, to, c.elapsed);
    EXPECT_EQ(p.outline_width, c.flag) << "the flag is eased as a number and truncated";
    EXPECT_EQ(float(p.angle), c.angle);
    EXPECT_EQ(p.fill_colour, c.fill);
    EXPECT_EQ(p.rect.left, 1) << "equal ends kept";
  }
  // The take-over copies every value, the rectangle included, and keeps the class.
  GuestRef<ElementBoxPart>(to).rect = ElementRect16{9, 8, 7, 6};
  // The last tween already left the outline and fill equal to those of the source, so the
  // rectangle, changed just before, is what shows that the copy ran.
  ElementCallSlot(part, kPartSlotCopy, to);
  EXPECT_EQ(p.rect.left, 9);
  EXPECT_EQ(p.outline_width, 1);
  EXPECT_EQ(p.fill_colour, 0x0000FF00u);
  EXPECT_EQ(p.class_table, g_element_part_b_table.address());
}

TEST_F(ElementOverlayOriginTest, OriginsTweenTruncatedTowardsZero) {
  ElementCreateTablesStaticInit();
  const uint32_t part = Part(2), from = Part(2), to = Part(2);
  // Halfway from 0 to -3 is -1.5, which gives -1 where rounding down would give -2. The last row
  // spans 65535, more than 16 bits signed can hold, so the difference has to be taken wider.
  const struct { int16_t from, to; float elapsed; int16_t x; } cases[] = {
      {-10, 10, 2.0f, 0}, {0, 3, 2.0f, 1}, {0, -3, 2.0f, -1}, {-32768, 32767, 4.0f, 32767}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    GuestRef<ElementPartOrigin>(from).origin = ElementPoint16{c.from, c.from};
    GuestRef<ElementPartOrigin>(to).origin = ElementPoint16{c.to, 5};
    TweenAt(part, from, to, c.elapsed);
    EXPECT_EQ(GuestRef<ElementPartOrigin>(part).origin.x, c.x);
  }
}

}  // namespace
}  // namespace tarn::ui
