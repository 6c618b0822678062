// The interface bases' own operations: the stream reader's and factory's deleting destructors
// through their tables, and the anchor point an element's bounds give.
#include "game/ui/element_bases.h"

#include <gtest/gtest.h>

#include "game/core/guest_ref.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_list_box.h"
#include "game/ui/element_owner.h"
#include "game/ui/element_records.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "orvix/registration/guest_function.h"
#include "tests/support/element_tree.h"

namespace tarn::ui {

// Bounds from the rectangle stored after the class table; an all-0x7FFF rectangle means "leave
// the caller's rectangle alone".
void BasesTestBounds(uint32_t object, uint32_t rect) {
  const ElementRect16& own = core::GuestRef<ElementRect16>(object + 4);
  if (own.left == 0x7FFF) return;
  core::GuestRef<ElementRect16>(rect) = own;
}
TARN_GUEST_FUNCTION(BasesTestBounds);

namespace {

using core::GuestRef;
using ElementBasesTest = test::ElementTreeTest;

TEST_F(ElementBasesTest, TheBasesDeletingDestructorsRestoreTheirTableAndFreeOnlyOnBitZero) {
  ElementInterfaceBasesStaticInit();
  struct Case {
    uint32_t table;
    uint32_t other_table;
  };
  const Case cases[] = {{g_interface_base_a_table.address(), g_interface_b_table.address()},
                        {g_interface_b_table.address(), g_interface_base_a_table.address()}};
  for (const Case& c : cases) {
    const uint32_t object = orvix::console::GuestOperatorNew(sizeof(ElementStreamReader));
    ASSERT_NE(object, 0u);
    GuestRef<ElementStreamReader>(object) = {c.table, 0x1234};
    // A derived class's table has gone; the base's own slot 0 runs.
    EXPECT_EQ(ElementCallSlot<uint32_t>(object, 0, uint32_t{0}), object) << "flags 0: kept";
    EXPECT_EQ(GuestRef<ElementStreamReader>(object).class_table, c.table);
    EXPECT_EQ(GuestRef<ElementStreamReader>(object).source, 0x1234u) << "the source is not owned";
    GuestRef<ElementStreamReader>(object).class_table = c.other_table;
    EXPECT_EQ(ElementCallSlot<uint32_t>(object, 0, uint32_t{2}), object) << "bit 1 alone does not free";
    EXPECT_EQ(GuestRef<ElementStreamReader>(object).class_table, c.other_table);
    EXPECT_EQ(ElementCallSlot<uint32_t>(object, 0, uint32_t{1}), object) << "flags 1: freed";
  }
}

TEST_F(ElementBasesTest, TheAnchorPointIsTheMiddleAcrossAndAQuarterUpFromTheBottom) {
  const uint32_t table = MallocThunk(sizeof(ElementClassTable));
  orvix::console::GuestMemset(table, 0, sizeof(ElementClassTable));
  GuestRef<ElementClassTable>(table).slots[kTargetSlotBounds] = TARN_GUEST_ADDRESS(BasesTestBounds);
  const uint32_t element = MallocThunk(4 + sizeof(ElementRect16));
  const uint32_t point = MallocThunk(sizeof(ElementPoint16));
  GuestRef<be<uint32_t>>(element) = table;
  struct Case {
    ElementRect16 rect;
    int16_t x, y;
  };
  const Case cases[] = {
      {{0, 5, 0, 10}, 2, 8},
      {{-5, 0, -10, -1}, -3, -3},  // both divisions truncate toward zero
      {{0x7FFF, 0, 0, 0}, 0, 0},   // bounds left alone: the cleared rectangle
      {{-32768, 32767, -32768, 32767}, -1, 16384},  // 32-bit arithmetic on the 16-bit edges
  };
  for (const Case& c : cases) {
    GuestRef<ElementRect16>(element + 4) = c.rect;
    GuestRef<ElementPoint16>(point) = {int16_t{99}, int16_t{99}};
    EXPECT_EQ(ElementBaseAnchorPoint(point, element), point);
    EXPECT_EQ(int16_t(GuestRef<ElementPoint16>(point).x), c.x) << c.rect.left << " " << c.rect.right;
    EXPECT_EQ(int16_t(GuestRef<ElementPoint16>(point).y), c.y) << c.rect.top << " " << c.rect.bottom;
  }
  for (const uint32_t b : {table, element, point}) orvix::console::GuestOperatorDelete(b);
}

}  // namespace
}  // namespace tarn::ui
