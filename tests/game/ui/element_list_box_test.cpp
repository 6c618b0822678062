// The list box record as the element factory makes it for kind 10: its starting fields, its
// second base's word, rows and cells that keep heap texts and give them back, and the growth of
// its vectors by half.
#include "game/ui/element_list_box.h"

#include <gtest/gtest.h>

#include <string>

#include "game/core/guest_ref.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_child.h"
#include "game/ui/element_framework.h"
#include "game/ui/element_owner.h"
#include "orvix/console/heaps.h"
#include "tests/support/element_tree.h"
#include "tests/support/log_capture.h"

namespace tarn::ui {
namespace {

using core::GuestRef;

class ElementListBoxTest : public test::ElementTreeTest {
 protected:
  void SetUp() override {
    ElementTreeTest::SetUp();
    if (HasFatalFailure()) return;
    ElementNamedTablesStaticInit();
    ElementListBoxTablesStaticInit();
    ElementControlTablesStaticInit();
    ElementObjectRegistryCreate();
  }
  // A guest wide string holding text.
  uint32_t Wide(const std::u16string& text) {
    // One block holds the record and, behind it, the source units with a terminator: for "row"
    // that is the record plus 2 * 4 = 8 bytes.
    const uint32_t s = MallocThunk(sizeof(ElementStdWideString) + 2 * (text.size() + 1));
    ElementStdWideStringEmpty(s);
    const uint32_t units = s + sizeof(ElementStdWideString);
    for (size_t i = 0; i <= text.size(); ++i) GuestRef<be<uint16_t>>(units + 2 * i) = i < text.size() ? text[i] : 0;
    EXPECT_TRUE(ElementWideStringAssign(s + 4, units, uint32_t(text.size())));
    return s;
  }
  std::u16string Text(uint32_t string) {
    std::u16string out;
    const uint32_t units = ElementStdWideStringText(string);
    for (uint32_t i = 0; i < GuestRef<ElementStdWideString>(string).text.length; ++i) {
      out.push_back(char16_t(GuestRef<be<uint16_t>>(units + 2 * i).get()));
    }
    return out;
  }
  // Adds a row of text to the list box, as the add operation does.
  void AddRow(uint32_t box, const std::u16string& text, uint32_t value) {
    const uint32_t row = MallocThunk(sizeof(ElementListRow));
    const uint32_t wide = Wide(text);
    ElementListRowCtor(row, wide, value);
    // The string's block is freed with no release of its text, so the constructor must leave none
    // behind for the caller. The row below follows the same pattern: after the append its block
    // alone is freed.
    orvix::console::GuestOperatorDelete(wide);
    ASSERT_TRUE(ElementListRowsAppend(box, row));
    orvix::console::GuestOperatorDelete(row);
  }
};

TEST_F(ElementListBoxTest, TheFactorysListBoxStartsEmptyWithItsFlags) {
  // The constant is named for a text block, yet the target behind this element answers
  // kListBoxKind, as checked below.
  const uint32_t element = ElementCreateByKind(0, kElementKindTextBlock);
  ASSERT_NE(element, 0u);
  const uint32_t box = GuestRef<ElementChildLink>(element).target;
  ASSERT_NE(box, 0u);
  EXPECT_EQ(TargetKind(box), kListBoxKind);
  EXPECT_EQ(GuestRef<ElementChildLink>(element).state, 0x80);
  const ElementListBox& l = GuestRef<ElementListBox>(box);
  // The same flags that options 0, 1, 0 give in the next test.
  EXPECT_EQ(l.flags, 0x63);
  EXPECT_EQ(l.column_cursor, 0xFF);
  EXPECT_EQ(l.selected, -1);
  EXPECT_EQ(l.pressed, -1);
  EXPECT_EQ(l.hover, -1);
  EXPECT_EQ(l.placement_address, box + 12);
  EXPECT_EQ(l.client_table, g_element_list_client_table.address());
  EXPECT_EQ(l.header_running, 1);
  EXPECT_EQ(l.footer_running, 1);
  EXPECT_EQ(ElementListRowCount(box), 0u);
  EXPECT_EQ(ElementListColumnCount(box), 0u);
  // Three named records sit 20 bytes apart in the box; each starts with the registry's entry 0 as
  // its handler and no target.
  for (uint32_t named : {36u, 56u, 76u}) {
    EXPECT_EQ(GuestRef<ElementNamed>(box + named).handler, ElementObjectRegistryAt(*g_element_object_registry, 0)) << named;
    EXPECT_EQ(GuestRef<ElementNamed>(box + named).target, 0u) << named;
  }
  EXPECT_EQ(ElementCreateByKind(0, 7), 0u) << "kind 7 has no element";

  const uint32_t word = MallocThunk(4);
  // The client base has a class table of its own inside the box, so the call passes that base's
  // address and not the box's.
  ElementCallSlot(box + kListBoxClientOffset, kClientSlotSetWord, uint32_t{0x1234});
  // The small record comes back through a hidden result pointer, passed before the object.
  const uint32_t client = box + kListBoxClientOffset;
  EXPECT_EQ(bridge::GuestInvoke<uint32_t>(ElementSlotTarget(client, kClientSlotGetWord), word, client), word);
  EXPECT_EQ(GuestRef<be<uint32_t>>(word), 0x1234u);
  orvix::console::GuestOperatorDelete(word);
  // Deleting the element takes its target along, so the box needs no delete of its own.
  EXPECT_EQ(ElementCallSlot<uint32_t>(element, kLinkSlotDelete, uint32_t{1}), element);
}

TEST_F(ElementListBoxTest, OptionWordsSetTheirFlagBits) {
  // Only bit 0 of each option counts: a adds 0x08, b 0x20 and c 0x10 to 0x43. For 3, 2, 5 the low
  // bits are 1, 0, 1, which gives 0x43 + 0x08 + 0x10 = 0x5B.
  struct Case { uint32_t a, b, c; uint8_t flags; } cases[] = {
      {0, 0, 0, 0x43}, {1, 0, 0, 0x4B}, {0, 1, 0, 0x63}, {0, 0, 1, 0x53}, {3, 2, 5, 0x5B}};
  const uint32_t box = MallocThunk(sizeof(ElementListBox));
  for (const Case& c : cases) {
    ElementListBoxCtor(box, c.a, c.b, c.c);
    EXPECT_EQ(GuestRef<ElementListBox>(box).flags, c.flags) << c.a << c.b << c.c;
    ElementListBoxDtor(box);
  }
  // The destructor leaves the block allocated, so the table words can still be read; both now name
  // the base class's table.
  EXPECT_EQ(GuestRef<ElementListBox>(box).class_table, g_scripted_object_base_table.address());
  EXPECT_EQ(GuestRef<ElementListBox>(box).placement.base.class_table, g_scripted_object_base_table.address());
  orvix::console::GuestOperatorDelete(box);
}

TEST_F(ElementListBoxTest, RowsKeepTheirTextsAndCellsAndTheVectorGrowsByHalf) {
  const uint32_t box = ElementListBoxCtor(MallocThunk(sizeof(ElementListBox)), 0, 1, 0);
  const ElementPtrVector& rows = GuestRef<ElementListBox>(box).rows.v;
  const auto capacity = [&] { return (rows.storage_end - rows.begin) / uint32_t(sizeof(ElementListRow)); };
  // box + 108 is the address of the rows vector. Growing it first gives a known capacity: ten rows
  // then fit exactly and the eleventh must grow the storage by 10 / 2 to 15.
  ASSERT_TRUE(ElementVectorGrow(box + 108, sizeof(ElementListRow), kListRowMaxCount, 10));
  for (uint32_t i = 0; i < 10; ++i) AddRow(box, i == 3 ? u"a row of more than seven units" : u"row", i);
  EXPECT_EQ(ElementListRowCount(box), 10u);
  EXPECT_EQ(capacity(), 10u);
  AddRow(box, u"eleventh", 10);
  EXPECT_EQ(capacity(), 15u) << "capacity 10 grows to 15";
  // Read after the growth, so the text of more than seven units must have survived the move to new
  // storage.
  EXPECT_EQ(Text(ElementListRowAt(box, 3)), u"a row of more than seven units");
  EXPECT_EQ(Text(ElementListRowAt(box, 10)), u"eleventh");
  EXPECT_EQ(GuestRef<ElementListRow>(ElementListRowAt(box, 10)).value, 10u);
  EXPECT_EQ(float(GuestRef<ElementListRow>(ElementListRowAt(box, 10)).clock), 0.0f);
  EXPECT_EQ(GuestRef<ElementListRow>(ElementListRowAt(box, 10)).running, 1);
  EXPECT_EQ(ElementListRowAt(box, 11), 0u);

  const uint32_t row = ElementListRowAt(box, 2);
  ASSERT_TRUE(ElementListCellsResize(row, 3));
  const ElementPtrVector& cells = GuestRef<ElementListRow>(row).cells.v;
  EXPECT_EQ((cells.end - cells.begin) / 32, 3u);
  const uint32_t long_text = Wide(u"a cell past its record");
  // begin + 32 is the second cell and 4 more reaches its text part; 22 is the length of the long
  // text in units.
  ElementWideStringAssign(cells.begin + 32 + 4, ElementStdWideStringText(long_text), 22);
  // The source goes while the cell stays in use, so the cell has to keep its own copy.
  ElementStdWideStringRelease(long_text);
  orvix::console::GuestOperatorDelete(long_text);
  ASSERT_TRUE(ElementListColumnsAppend(box, 0xCAFEF00D));
  EXPECT_EQ(ElementListColumnCount(box), 1u);

  orvix::test::LogCapture log;
  EXPECT_FALSE(ElementVectorGrow(box + 108, sizeof(ElementListRow), kListRowMaxCount, kListRowMaxCount + 1));
  EXPECT_EQ(log.Count("past its maximum length"), 1u) << "the vectors' length error";
  EXPECT_EQ(ElementListRowCount(box), 11u) << "a failed growth leaves the rows";
  ElementListBoxDelete(box, 1);
}

}  // namespace
}  // namespace tarn::ui
