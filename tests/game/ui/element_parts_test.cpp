// The image part's tween through its class: colour, rectangle, the five transform values and the
// four colours blended between two key parts at the tween's position, channel by channel for
// colours and truncated for the rectangle; equal ends kept.
#include <gtest/gtest.h>

#include <cmath>

#include "game/core/guest_ref.h"
#include "game/ui/element_bases.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_draw_state.h"
#include "game/ui/element_ease.h"
#include "game/ui/element_owner.h"
#include "game/ui/element_parts.h"
#include "orvix/console/heaps.h"
#include "tests/support/element_tree.h"

namespace tarn::ui {
namespace {

using core::GuestRef;

class ElementPartsTest : public test::ElementTreeTest {
 protected:
  void SetUp() override {
    ElementTreeTest::SetUp();
    if (HasFatalFailure()) return;
    ElementPartTablesStaticInit();
    table_ = orvix::console::GuestMalloc(sizeof(ElementEaseTable));
    ElementEaseTableInit(table_);
    *g_element_ease_table = table_;
    for (uint32_t* p : {&from_, &to_, &part_}) {
      *p = orvix::console::GuestMalloc(sizeof(ElementDrawable));
      ElementPartBaseCtor(*p);
    }
    ElementDrawable& f = GuestRef<ElementDrawable>(from_);
    ElementDrawable& t = GuestRef<ElementDrawable>(to_);
    f.colour = 0x00FF2040;
    t.colour = 0xFF0020C0;
    f.rect = {0, 100, -10, 10};
    t.rect = {10, 101, 10, 10};
    f.param5 = 0.0f;
    t.param5 = 2.0f;
    f.param1 = 1.0f;
    t.param1 = 3.0f;
    for (uint32_t i = 0; i < kCornerColours; ++i) {
      f.corner_colours[i] = 0x10101010u * i;
      t.corner_colours[i] = 0x30303030u;
    }
    tween_ = orvix::console::GuestMalloc(sizeof(ElementTweenRecord));
  }
  void TearDown() override {
    *g_element_ease_table = 0u;
    ElementTreeTest::TearDown();
  }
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
  EXPECT_EQ(mid.colour, 0x7F7F2080u) << "each channel on its own, truncated";
  EXPECT_EQ(mid.rect.left, 5);
  EXPECT_EQ(mid.rect.right, 100) << "100.5 truncated";
  EXPECT_EQ(mid.rect.top, 0);
  EXPECT_EQ(mid.rect.bottom, 10) << "equal ends kept";
  EXPECT_EQ(float(mid.param5), 1.0f);
  EXPECT_EQ(float(mid.param1), 2.0f);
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
