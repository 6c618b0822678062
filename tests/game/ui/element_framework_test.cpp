// The framework operations the natives lean on, over the element tree: child lookup by 12-bit id
// and the wide strings that move between their record and the heap.
#include "game/ui/element_framework.h"

#include <gtest/gtest.h>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/short_array.h"
#include "game/ui/element_owner_pages.h"
#include "orvix/console/heaps.h"
#include "tests/support/element_tree.h"

namespace tarn::ui {
namespace {

using core::GuestRef;
using tarn::test::TestCall;
using ElementFrameworkTest = test::ElementTreeTest;

// Child ids are the keys' frame numbers: signed 12-bit fields, so 0xFFF reads -1.
TEST_F(ElementFrameworkTest, ChildIdsMatchTheirTwelveBitsSigned) {
  test::ElementTree tree;
  const uint32_t root = tree.NewPageRoot();
  // The link starts with no child list, so the first lookup covers the empty case before AddEntry
  // gives it one.
  const uint32_t link = tree.AddItem(tree.AddElement(root, 0), 0, tree.NewTarget(kElementKindButton));
  EXPECT_EQ(ElementFindChildById(link, 5), 0u) << "no list";
  tree.AddEntry(link, 5);
  tree.AddEntry(link, 0xFFF);
  const uint32_t entries = GuestRef<ElementChildLink>(link).entries;
  // The vector's begin points at an array of pointers, so this second read yields the address of
  // the first entry, the value the lookup returns.
  const uint32_t first = GuestRef<be<uint32_t>>(GuestRef<ElementPtrVector>(entries).begin);
  EXPECT_EQ(ElementFindChildById(link, 5), first);
  EXPECT_NE(ElementFindChildById(link, -1), 0u) << "the field 0xFFF";
  EXPECT_EQ(ElementFindChildById(link, 0xFFF), 0u) << "4095 is past the signed field";
  // The low 12 bits of 0x1005 are 5, so a lookup that masked the id would wrongly return the first
  // entry here.
  EXPECT_EQ(ElementFindChildById(link, 0x1005), 0u) << "an id past 12 bits matches nothing";
}

TEST_F(ElementFrameworkTest, AWideStringMovesToTheHeapWhenItOutgrowsItsRecord) {
  const uint32_t string = core::NewLockedZeroed(sizeof(ElementWideString));
  const uint32_t text = core::NewLockedZeroed(64);
  // Twenty units, 'a' to 't', fill 40 of the 64 bytes.
  for (uint32_t i = 0; i < 20; ++i) GuestRef<be<uint16_t>>(text + 2 * i) = uint16_t('a' + i);
  ASSERT_TRUE(ElementWideStringAssign(string, text, 7));
  // A reference into the record itself, so each later check sees the state the latest assign left.
  const ElementWideString& s = GuestRef<ElementWideString>(string);
  EXPECT_EQ(uint32_t(s.capacity), kWideStringInPlaceCapacity);
  // While the text is in place it starts at the record's first byte: unit 6 is at byte 12 and the
  // closing zero, unit 7, at byte 14.
  EXPECT_EQ(GuestRef<be<uint16_t>>(string + 12).get(), 'g') << "seven units and the zero live in the record";
  EXPECT_EQ(GuestRef<be<uint16_t>>(string + 14).get(), 0);
  ASSERT_TRUE(ElementWideStringAssign(string, text, 20));
  EXPECT_EQ(uint32_t(s.capacity), 20u);
  // Unit 19 is at byte 38 and 'a' + 19 is 't'. The zero at byte 40 lies beyond the 20 units that
  // capacity counts.
  EXPECT_EQ(GuestRef<be<uint16_t>>(s.text + 38).get(), 't');
  EXPECT_EQ(GuestRef<be<uint16_t>>(s.text + 40).get(), 0);
  // Starting one unit in, the source is "bcd", which puts the zero at byte 6 of the kept block.
  ASSERT_TRUE(ElementWideStringAssign(string, text + 2, 3));
  EXPECT_EQ(uint32_t(s.capacity), 20u) << "a shorter text keeps the heap block";
  EXPECT_EQ(uint32_t(s.length), 3u);
  EXPECT_EQ(GuestRef<be<uint16_t>>(s.text).get(), 'b');
  EXPECT_EQ(GuestRef<be<uint16_t>>(s.text + 6).get(), 0);
  // A longer text taken from the string's own block survives the block's replacement.
  for (uint32_t i = 0; i < 20; ++i) GuestRef<be<uint16_t>>(s.text + 2 * i) = uint16_t('A' + i);
  ASSERT_TRUE(ElementWideStringAssign(string, s.text, 20));
  // One unit over the capacity forces a new block while the source still lies in the old one, so
  // the units must be copied before the old block goes. The 21st unit read is the old closing
  // zero.
  ASSERT_TRUE(ElementWideStringAssign(string, s.text, 21));
  EXPECT_EQ(uint32_t(s.capacity), 21u);
  EXPECT_EQ(GuestRef<be<uint16_t>>(s.text).get(), 'A');
  EXPECT_EQ(GuestRef<be<uint16_t>>(s.text + 38).get(), 'T');
  // The text block has to go first, because its address is read from the record that is freed
  // last.
  orvix::console::GuestOperatorDelete(s.text);
  core::HeapFreeLocked(text);
  core::HeapFreeLocked(string);
}

}  // namespace
}  // namespace tarn::ui
