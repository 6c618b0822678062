// Filling the list box as the natives do: rows added and cleared with the selection and the range
// in step, columns declared by their names' CRC-32, cells made lazily up to the column count, and
// the range's client vector that the list box joins and leaves.
#include <gtest/gtest.h>

#include <string>

#include "game/core/guest_ref.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_child.h"
#include "game/ui/element_framework.h"
#include "game/ui/element_list_box.h"
#include "game/ui/element_owner.h"
#include "game/ui/element_range.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/element_tree.h"

namespace tarn::ui {
namespace {

using core::GuestRef;
using tarn::test::TestCall;

// Fills the list box through the calls the natives use and reads the guest structures back. The
// host owns the list box, so the fixture releases only the host and the text block.
class ListRowsTest : public test::ElementTreeTest {
 protected:
  void SetUp() override {
    ElementTreeTest::SetUp();
    if (HasFatalFailure()) return;
    ElementNamedTablesStaticInit();
    ElementListBoxTablesStaticInit();
    ElementControlTablesStaticInit();
    ElementObjectRegistryCreate();
    host_ = ElementCreateByKind(0, kElementKindTextBlock);
    box_ = GuestRef<ElementChildLink>(host_).target;
    text_ = MallocThunk(512);
  }
  void TearDown() override {
    if (host_ != 0) ElementCallSlot(host_, kLinkSlotDelete, uint32_t{1});
    orvix::console::GuestOperatorDelete(text_);
    ElementTreeTest::TearDown();
  }
  ElementListBox& L() { return GuestRef<ElementListBox>(box_); }
  // Both text helpers write from the start of the one block, so only the latest text is valid: up
  // to 255 wide units or 511 narrow characters, with the zero after them.
  uint32_t WideText(const std::u16string& s) {
    for (size_t i = 0; i <= s.size(); ++i) GuestRef<be<uint16_t>>(text_ + 2 * i) = i < s.size() ? s[i] : 0;
    return text_;
  }
  uint32_t NarrowText(const std::string& s) {
    for (size_t i = 0; i <= s.size(); ++i) GuestRef<uint8_t>(text_ + i) = i < s.size() ? uint8_t(s[i]) : 0;
    return text_;
  }
  // Reads by the string's length and not up to a zero. The row and the cell must exist, as nothing
  // is checked here.
  std::u16string CellText(uint32_t row, uint32_t cell) {
    const ElementPtrVector& cells = GuestRef<ElementListRow>(ElementListRowAt(box_, row)).cells.v;
    // Cells lie 32 bytes apart, so cell 2 is at begin + 64.
    const uint32_t c = cells.begin + 32 * cell;
    std::u16string out;
    // The address is asked for and not worked out, as a long text lies in the heap.
    const uint32_t units = ElementStdWideStringText(c);
    for (uint32_t i = 0; i < GuestRef<ElementStdWideString>(c).text.length; ++i) {
      out.push_back(char16_t(GuestRef<be<uint16_t>>(units + 2 * i).get()));
    }
    return out;
  }
  uint32_t CellCount(uint32_t row) {
    const ElementPtrVector& cells = GuestRef<ElementListRow>(ElementListRowAt(box_, row)).cells.v;
    // A null begin means that the cells were never made. Otherwise the bytes are divided by the
    // cell size: 96 / 32 = 3.
    return cells.begin != 0u ? (cells.end - cells.begin) / 32 : 0;
  }

  uint32_t host_ = 0, box_ = 0, text_ = 0;
};

TEST_F(ListRowsTest, TheFirstRowIsSelectedAndClearingSelectsNone) {
  EXPECT_EQ(ElementListBoxAddRow(box_, WideText(u"first"), 7), 0u);
  EXPECT_EQ(L().selected, 0);
  EXPECT_EQ(L().flags & ElementListBoxFlags::kHostFocused, 0) << "set only around the selection";
  EXPECT_EQ(ElementListBoxAddRow(box_, WideText(u""), 0), 1u);
  EXPECT_EQ(L().selected, 0);
  EXPECT_EQ(GuestRef<ElementListRow>(ElementListRowAt(box_, 1)).text.text.length, 0u) << "an empty text";
  EXPECT_EQ(ElementListBoxAddRow(box_, WideText(u"a third row, longer than seven"), 0), 2u);
  EXPECT_EQ(GuestRef<ElementListRow>(ElementListRowAt(box_, 0)).value, 7u);

  // Kept for the comparison after the clear, which empties the vector without giving up its
  // memory.
  const uint32_t storage = L().rows.v.begin;
  // Set by hand to what a scrolled and pressed list would hold, so that each field the clear
  // resets has something to lose.
  L().first_visible = 1;
  L().rows_shown = 2;
  L().pressed = 2;
  L().hover = 1;
  ElementListBoxClearRows(box_);
  EXPECT_EQ(ElementListRowCount(box_), 0u);
  EXPECT_EQ(L().rows.v.begin, storage) << "the storage stays";
  EXPECT_EQ(L().selected, -1);
  EXPECT_EQ(L().pressed, -1) << "no pointer target names a row that is gone";
  EXPECT_EQ(L().hover, -1);
  EXPECT_EQ(L().first_visible, 0);
  EXPECT_EQ(L().rows_shown, 0);
  // Clearing an empty list changes nothing and must not fail.
  ElementListBoxClearRows(box_);
  EXPECT_EQ(L().selected, -1);
}

TEST_F(ListRowsTest, ColumnsAreNamedByTheirCrc32AndCellsGrowToTheColumnCount) {
  const uint32_t hash = MallocThunk(4);
  ElementNameCrc32(hash, NarrowText("123456789"));
  EXPECT_EQ(GuestRef<be<uint32_t>>(hash), 0xCBF43926u) << "the standard check value";
  ElementNameCrc32(hash, NarrowText(""));
  EXPECT_EQ(GuestRef<be<uint32_t>>(hash), 0u);
  orvix::console::GuestOperatorDelete(hash);

  EXPECT_EQ(ElementListBoxColumnIndexByName(box_, NarrowText("name")), 0u);
  EXPECT_EQ(ElementListBoxColumnIndexByName(box_, NarrowText("Name")), 1u) << "case counts";
  // Asking again finds the column already declared, so the count grows only with new names.
  EXPECT_EQ(ElementListBoxColumnIndexByName(box_, NarrowText("name")), 0u);
  // The empty name is a column like the others, although its hash is 0.
  EXPECT_EQ(ElementListBoxColumnIndexByName(box_, NarrowText("")), 2u);
  EXPECT_EQ(ElementListColumnCount(box_), 3u);

  ElementListBoxAddRow(box_, WideText(u"row"), 0);
  EXPECT_EQ(CellCount(0), 0u);
  // Setting the last column first makes all three cells at once; the two before it stay empty.
  ElementListBoxSetCellTextW(box_, 0, 2, WideText(u"third cell, in the heap"));
  EXPECT_EQ(CellCount(0), 3u);
  EXPECT_EQ(CellText(0, 2), u"third cell, in the heap");
  EXPECT_EQ(CellText(0, 0), u"");
  // Just below and just past the one row and the three columns, and the lowest value a column
  // number can hold.
  struct Case { int16_t row; int8_t column; } outside[] = {{-1, 0}, {1, 0}, {0, -1}, {0, 3}, {0, int8_t(-128)}};
  for (const Case& c : outside) ElementListBoxSetCellTextW(box_, c.row, c.column, WideText(u"x"));
  EXPECT_EQ(CellCount(0), 3u) << "nothing outside the vectors is touched";
  EXPECT_EQ(CellText(0, 2), u"third cell, in the heap");

  ElementListBoxClearRows(box_);
  EXPECT_EQ(ElementListColumnCount(box_), 3u) << "the columns survive a clear";
}

TEST_F(ListRowsTest, TheListBoxLeavesItsRangeOnRelinkUnlinkAndDestruction) {
  // A list box is linked to an element and not to a range directly, so the range is wrapped as the
  // target of a plain child link.
  auto range_element = [&] {
    const uint32_t range = ElementRangeCtor(MallocThunk(sizeof(ElementRange)));
    const uint32_t element = MallocThunk(sizeof(ElementChildLink));
    orvix::console::GuestMemset(element, 0, sizeof(ElementChildLink));
    GuestRef<ElementChildLink>(element).target = range;
    return element;
  };
  const uint32_t a = range_element(), b = range_element();
  const uint32_t ra = GuestRef<ElementChildLink>(a).target, rb = GuestRef<ElementChildLink>(b).target;
  // The range knows the list box by the address of the client part inside it. The link calls take
  // this address, not box_.
  const uint32_t client = box_ + kListBoxClientOffset;
  for (uint32_t i = 0; i < 7; ++i) ElementListBoxAddRow(box_, WideText(u"r"), 0);
  L().max_visible = 3;
  calls_.clear();
  ElementCallSlot(client, kClientSlotLinkRange, a);
  EXPECT_EQ(ElementRangeClientCount(ra), 1u);
  EXPECT_EQ(GuestRef<be<uint32_t>>(GuestRef<ElementRange>(ra).clients.v.begin), client);
  EXPECT_EQ(GuestRef<ElementRange>(ra).start, 0);
  // The end is the row count less the rows shown, 7 - 0. The 3 set in max_visible does not count
  // before a layout.
  EXPECT_EQ(GuestRef<ElementRange>(ra).end, 7) << "rows shown are 0 until the next layout";
  ElementListBoxLinkRange(client, b);
  EXPECT_EQ(ElementRangeClientCount(ra), 0u) << "relinked: the old range lets go";
  EXPECT_EQ(ElementRangeClientCount(rb), 1u);
  // An element of 0 unlinks without a new range.
  ElementListBoxLinkRange(client, 0);
  EXPECT_EQ(ElementRangeClientCount(rb), 0u);
  EXPECT_EQ(L().range, 0u);
  // Linked again, so that the destruction below has a range to leave.
  ElementListBoxLinkRange(client, a);
  ElementCallSlot(host_, kLinkSlotDelete, uint32_t{1});
  // TearDown must not delete the host a second time.
  host_ = 0;
  EXPECT_EQ(ElementRangeClientCount(ra), 0u) << "a destroyed list box leaves its range";
  for (uint32_t e : {a, b}) {
    const uint32_t r = GuestRef<ElementChildLink>(e).target;
    // The ranges go last, when no list box is registered with them any more.
    ElementRangeDeletingDtor(r, 1);
    orvix::console::GuestOperatorDelete(e);
  }
}

}  // namespace
}  // namespace tarn::ui
