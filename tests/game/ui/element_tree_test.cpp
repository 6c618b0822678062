// The natives' element tree: its owner and page table as a load leaves them, and its classes
// answering through their class tables and recording each call.
#include "tests/support/element_tree.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/core/guest_ref.h"
#include "tests/support/test_call_log.h"
#include "game/ui/element_calls.h"

namespace tarn::ui {
namespace {

using core::GuestRef;
using tarn::test::TestCall;

using ElementTreeTest = test::ElementTreeTest;

// Builds a small tree through the test support class, from pages and a root down to an element, an
// item and a keyed entry, then calls its objects through their class tables. It checks both the
// state left in guest memory and the log of calls, which must match in number and order.
TEST_F(ElementTreeTest, PagesTakeSuccessiveKeysAndTheClassesRecordTheirCalls) {
  test::ElementTree tree;
  EXPECT_EQ(*render::g_element_owner, tree.owner());
  EXPECT_EQ(tree.AddPage(7), 0u);
  const uint32_t root = tree.NewPageRoot();
  EXPECT_EQ(tree.AddPage(root, 9), 1u);
  EXPECT_EQ(tree.PageRoot(1), root);
  EXPECT_EQ(uint32_t(tree.Owner().page_table.count), 6u);

  const uint32_t element = tree.AddElement(root, 0x55);
  const uint32_t target = tree.NewTarget(kElementKindPictureShape);
  const uint32_t link = tree.AddItem(element, 0x66, target);
  const uint32_t drawable = tree.AddEntry(link, 0xABC);
  tree.SetBounds(target, {-4, 20, 3, 9});
  EXPECT_EQ(TargetKind(target), uint32_t(kElementKindPictureShape));
  // Results are written to a guest address, so a field inside the owner serves as scratch space
  // for the rectangle.
  ElementRect16& rect = GuestRef<ElementRect16>(tree.owner() + uint32_t(offsetof(ElementOwner, unknown48)));
  TargetBounds(target, tree.owner() + uint32_t(offsetof(ElementOwner, unknown48)));
  EXPECT_EQ(rect.left.get(), -4);
  EXPECT_EQ(rect.bottom.get(), 9);
  // The same bytes are reused as a point, so the rectangle has to be checked before this.
  ElementPoint16& point = GuestRef<ElementPoint16>(tree.owner() + uint32_t(offsetof(ElementOwner, unknown48)));
  point = ElementPoint16{-1, 2};
  DrawableMoveTo(drawable, tree.owner() + uint32_t(offsetof(ElementOwner, unknown48)));
  LinkGainFocus(link);
  EXPECT_TRUE(GuestRef<ElementChildLink>(link).flags & ElementLinkFlags::kFocused);
  LinkLoseFocus(link);
  EXPECT_FALSE(GuestRef<ElementChildLink>(link).flags & ElementLinkFlags::kFocused);
  // Follows the link to its entry vector and reads the first pointer there, the entry added above.
  const ElementChildEntry& entry =
      GuestRef<ElementChildEntry>(GuestRef<be<uint32_t>>(GuestRef<ElementPtrVector>(GuestRef<ElementChildLink>(link).entries).begin));
  EXPECT_EQ(entry.key_word >> kChildIdShift, 0xABCu);
  // ASSERT stops the test here, so the indexing below cannot run past a shorter log.
  ASSERT_EQ(calls_.size(), 5u);
  EXPECT_EQ(calls_[0], (tarn::test::TestCall{"TargetKind", {target, 0, 0}}));
  // The x of -1 is logged as its 16-bit pattern, 0xFFFF, without sign extension.
  EXPECT_EQ(calls_[2], (tarn::test::TestCall{"DrawableMoveTo", {drawable, 0xFFFF, 2}}));
  EXPECT_EQ(calls_[4], (tarn::test::TestCall{"LinkLoseFocus", {link, 0, 0}}));
}

}  // namespace
}  // namespace tarn::ui
