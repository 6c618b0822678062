// The list box's selection and input through its host control, as the factory makes them: key
// moves with scrolling, wrapping and the hand-over to the neighbours in four directions, command
// keys, clicks that need press and release on the same row, and the host's focus bit.
#include <gtest/gtest.h>

#include <optional>

#include "game/core/guest_ref.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_child.h"
#include "game/ui/element_list_box.h"
#include "game/ui/element_node.h"
#include "game/ui/element_owner.h"
#include "orvix/console/heaps.h"
#include "tests/support/element_tree.h"

namespace tarn::ui {
namespace {

using core::GuestRef;
using tarn::test::TestCall;

// Sends events to the list box through its class slots, with the host as the sender. The effects
// on controls are read back from the recorded calls.
class ListInputTest : public test::ElementTreeTest {
 protected:
  void SetUp() override {
    ElementTreeTest::SetUp();
    if (HasFatalFailure()) return;
    ElementNodeTablesStaticInit();
    ElementNamedTablesStaticInit();
    ElementListBoxTablesStaticInit();
    ElementControlTablesStaticInit();
    // The spies go in once the control tables are filled and before the host is made from them.
    test::ControlSlotSpiesInstall();
    ElementObjectRegistryCreate();
    host_ = ElementCreateByKind(0, kElementKindTextBlock);
    ASSERT_NE(host_, 0u);
    box_ = GuestRef<ElementChildLink>(host_).target;
    // Gives the host a neighbour on each side, so that a hand-over of the focus can be seen as a
    // visit: 0 for up, 1 for down, 2 for left and 3 for right.
    SurroundWithNeighbours(host_);
    event_ = MallocThunk(sizeof(ElementEventRecord));
    empty_ = MallocThunk(sizeof(ElementStdWideString));
  }
  void TearDown() override {
    if (host_ != 0) ElementCallSlot(host_, kLinkSlotDelete, uint32_t{1});
    orvix::console::GuestOperatorDelete(event_);
    orvix::console::GuestOperatorDelete(empty_);
    ElementTreeTest::TearDown();
  }
  ElementListBox& L() { return GuestRef<ElementListBox>(box_); }
  // Appends rows straight to the vector. ElementListBoxAddRow would select the first row, and
  // these tests need to begin with no selection, -1.
  void Rows(uint32_t n) {
    const uint32_t row = MallocThunk(sizeof(ElementListRow));
    for (uint32_t i = 0; i < n; ++i) {
      // The string and the scratch row are built anew on each turn, so no row depends on what the
      // append before left in them.
      ElementStdWideStringEmpty(empty_);
      ElementListRowCtor(row, empty_, i);
      ASSERT_TRUE(ElementListRowsAppend(box_, row));
    }
    orvix::console::GuestOperatorDelete(row);
  }
  // Returns the list box's own answer: 1 when it took the key, also when the key only led to a
  // neighbour.
  uint32_t Key(uint32_t code) {
    GuestRef<ElementEventRecord>(event_).code = code;
    return ElementCallSlot<uint32_t>(box_, kTargetSlotKeyDown, host_, event_);
  }
  // One helper for press, move, release and leave: the slot chooses the event and the point is in
  // the list box's coordinates.
  uint32_t Pointer(uint32_t slot, int16_t x, int16_t y) {
    GuestRef<ElementEventRecord>(event_).point = ElementPoint16{x, y};
    return ElementCallSlot<uint32_t>(box_, slot, host_, event_);
  }
  std::vector<uint32_t> Visits() const { return VisitDirections(); }
  // Counts only the calls whose first word is the host, as the spy also records other controls.
  size_t HostGains() const {
    size_t n = 0;
    for (const auto& c : CallsOf("ElementControlGainFocus")) n += c.words[0] == host_ ? 1 : 0;
    return n;
  }

  uint32_t host_ = 0, box_ = 0, event_ = 0, empty_ = 0;
};

TEST_F(ListInputTest, AnEmptyListHandsUpAndDownOverAndHomeAndEndDoNothing) {
  // None of the four may report a move, so the sum of their answers is 0.
  EXPECT_EQ(ElementListBoxSelectFirst(box_) + ElementListBoxSelectLast(box_) + ElementListBoxSelectPrevious(box_) +
                ElementListBoxSelectNext(box_),
            0u);
  for (uint32_t key : {ElementListKey::kUp, ElementListKey::kDown, ElementListKey::kHome, ElementListKey::kEnd}) {
    // The keys count as handled even when there is no row to go to.
    EXPECT_EQ(Key(key), 1u) << key;
  }
  EXPECT_EQ(Visits(), (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(HostGains(), 0u);
  EXPECT_EQ(L().selected, -1);
}

TEST_F(ListInputTest, KeysHandOverInFourDirectionsAtTheEnds) {
  Rows(2);
  // Left and right act only with this bit off; the test sets it again further down.
  L().flags = uint8_t(L().flags & ~ElementListBoxFlags::kColumnMovesDisabled);
  ASSERT_TRUE(ElementListColumnsAppend(box_, 1));
  L().selected = 0;
  L().column_cursor = 0;
  Key(ElementListKey::kUp);
  Key(ElementListKey::kLeft);
  Key(ElementListKey::kRight);  // to column 0 + 1 = count: no move
  // Down hands over only from the last row, which is row 1 of 2.
  L().selected = 1;
  Key(ElementListKey::kDown);
  // In the order of the keys: up, left, right, down.
  EXPECT_EQ(Visits(), (std::vector<uint32_t>{0, 2, 3, 1}));
  L().flags = uint8_t(L().flags | ElementListBoxFlags::kColumnMovesDisabled);
  // With a second column there is room to the right of column 0, so only the flag can be what
  // stops the cursor.
  ASSERT_TRUE(ElementListColumnsAppend(box_, 2));
  Key(ElementListKey::kRight);
  EXPECT_EQ(L().column_cursor, 0) << "column moves disabled";
  EXPECT_EQ(Visits().back(), 3u);
}

TEST_F(ListInputTest, NoSelectionStaysPutOnTheUpKeyAndSelectsRowZeroOnTheDownKey) {
  Rows(3);
  // Wrapping is on, yet the up key must not go from no selection to the last row.
  L().flags = uint8_t(L().flags | ElementListBoxFlags::kWrap);
  EXPECT_EQ(ElementListBoxSelectPrevious(box_), 0u);
  Key(ElementListKey::kUp);
  EXPECT_EQ(L().selected, -1);
  EXPECT_EQ(Visits(), (std::vector<uint32_t>{0}));
  // From -1 the next row is 0, so the down key needs no case of its own for an empty selection.
  Key(ElementListKey::kDown);
  EXPECT_EQ(L().selected, 0);
  EXPECT_GE(L().first_visible, 0);
}

TEST_F(ListInputTest, OneRowWrapsOntoItselfYetTheHostHearsOfIt) {
  Rows(1);
  L().flags = uint8_t(L().flags | ElementListBoxFlags::kWrap);
  L().selected = 0;
  // Set to a real row so that their fall to -1 can be seen.
  L().pressed = 0;
  L().hover = 0;
  EXPECT_EQ(Key(ElementListKey::kUp), 1u);
  EXPECT_EQ(L().selected, 0);
  // Wrapping from row 0 of 1 ends at row 0. The host is told all the same, so its notice does not
  // depend on the row having changed.
  EXPECT_EQ(HostGains(), 1u);
  EXPECT_EQ(L().pressed, -1);
  EXPECT_EQ(L().hover, -1);
  EXPECT_TRUE(Visits().empty());
  EXPECT_EQ(Key(ElementListKey::kDown), 1u);
  EXPECT_EQ(L().selected, 0);
}

TEST_F(ListInputTest, KeyMovesScrollTheSelectionIntoView) {
  Rows(20);
  // The window holds rows 3 to 6 and row 6 is selected. Going down to 7 moves the window by just
  // what is needed: 7 - 4 + 1 = 4.
  L().rows_shown = 4;
  L().first_visible = 3;
  L().selected = 6;
  Key(ElementListKey::kDown);
  EXPECT_EQ(L().selected, 7);
  EXPECT_EQ(L().first_visible, 4);
  // Row 3 is already above the window, which starts at 4. The key takes the selection to 2, and a
  // row above the window becomes its first.
  L().selected = 3;
  Key(ElementListKey::kUp);
  EXPECT_EQ(L().selected, 2);
  EXPECT_EQ(L().first_visible, 2);
  Key(ElementListKey::kEnd);
  EXPECT_EQ(L().selected, 19);
  // The last full window of 20 rows with 4 shown starts at 19 - 4 + 1 = 16.
  EXPECT_EQ(L().first_visible, 16);
  Key(ElementListKey::kHome);
  EXPECT_EQ(L().first_visible, 0);

  L().flags = uint8_t(L().flags | ElementListBoxFlags::kCentreSelection);
  L().rows_shown = 5;
  // Centring starts the window half its size above the row, 5 / 2 = 2, and keeps it inside the
  // list: 1 - 2 becomes 0, 10 - 2 is 8, and 18 - 2 = 16 is held to 20 - 5 = 15.
  for (auto [row, first] : {std::pair<int16_t, int16_t>{1, 0}, {10, 8}, {18, 15}}) {
    ElementListBoxSetSelection(box_, row, 0, 1);
    EXPECT_EQ(L().first_visible, first) << row;
  }
}

TEST_F(ListInputTest, CommandKeysActivateOrCancelTheHost) {
  Rows(2);
  // A press is pending when the commands arrive, and it must be gone at the end.
  L().pressed = 1;
  struct Case { uint32_t code, result; const char* call; } cases[] = {
      {13, 1, "ElementControlActivate"}, {47, 1, "ElementControlActivate"}, {27, 1, "ElementControlCancel"},
      {48, 1, "ElementControlCancel"}, {52, 1, "ElementControlCancel"}, {99, 0, nullptr}};
  for (const Case& c : cases) {
    calls_.clear();
    GuestRef<ElementEventRecord>(event_).code = c.code;
    EXPECT_EQ(ElementCallSlot<uint32_t>(box_, kTargetSlotCommand, host_, event_), c.result) << c.code;
    // Adds up both kinds of call, so a command that activated and cancelled at once would fail.
    // Code 99 is refused with 0 and calls neither.
    EXPECT_EQ(CallsOf("ElementControlActivate").size() + CallsOf("ElementControlCancel").size(), c.call ? 1u : 0u);
    if (c.call) {
      EXPECT_EQ(CallsOf(c.call).size(), 1u) << c.code;
    }
  }
  EXPECT_EQ(L().pressed, -1);
}

TEST_F(ListInputTest, AClickNeedsPressAndReleaseOnTheSameRow) {
  Rows(5);
  const uint32_t node = ElementNodeCtor(MallocThunk(sizeof(ElementNode)));
  test::ElementTree tree;
  const uint32_t target = tree.NewTarget(kElementKindButton);
  tree.SetBounds(target, ElementRect16{0, 99, 0, 9});
  const uint32_t child = MallocThunk(sizeof(ElementChildLink));
  // This memory does not come zeroed from a helper, so the link is cleared before its target is
  // set.
  GuestRef<ElementChildLink>(child) = ElementChildLink{};
  GuestRef<ElementChildLink>(child).target = target;
  ASSERT_TRUE(ElementThunkThisPlus4B(node, child));
  L().rows_template.target = node;
  L().max_visible = 5;
  // Works out the row rectangle and the number of rows shown, which the pointer tests below rely
  // on to turn y into a row.
  ElementElementLayout(box_);
  ASSERT_EQ(L().rows_shown, 5);

  EXPECT_EQ(Pointer(kTargetSlotPress, 10, 25), 0u);  // row 2
  EXPECT_EQ(L().pressed, 2);
  EXPECT_EQ(L().hover, 2);
  Pointer(kTargetSlotMove, 10, 35);
  EXPECT_EQ(L().hover, 3);
  EXPECT_EQ(L().pressed, -1) << "moving off the row cancels the press";
  // The release is on row 3, but the move there has already dropped the press made on row 2, so
  // nothing is selected.
  Pointer(kTargetSlotRelease, 10, 35);
  EXPECT_EQ(L().selected, -1);
  Pointer(kTargetSlotPress, 10, 35);
  // One unit lower but still row 3: the rows have to agree, not the points.
  Pointer(kTargetSlotRelease, 10, 36);
  EXPECT_EQ(L().selected, 3);
  EXPECT_EQ(CallsOf("ElementControlActivate").size(), 1u);
  EXPECT_EQ(L().pressed, -1);
  Pointer(kTargetSlotLeave, 0, 0);
  EXPECT_EQ(L().hover, -1);

  L().flags = uint8_t(L().flags & ~ElementListBoxFlags::kActive);
  // The answer changes from 0 to 1 when the list box is not active, and y 5, which lies in row 0,
  // leaves the selection at 3.
  EXPECT_EQ(Pointer(kTargetSlotPress, 10, 5), 1u);
  EXPECT_EQ(Pointer(kTargetSlotRelease, 10, 5), 1u);
  EXPECT_EQ(L().selected, 3) << "an inactive list box changes nothing";
  EXPECT_EQ(Key(ElementListKey::kDown), 0u) << "the host's handlers' answer";
  // The list box lives on until TearDown, so it must let go of the template node before the node
  // is deleted.
  L().rows_template.target = 0;
  // The node must not find the child in its links, since the child is released by hand two lines
  // below.
  GuestRef<ElementNode>(node).links.end = GuestRef<ElementNode>(node).links.begin;
  ElementNodeDeletingDtor(node, 1);
  orvix::console::GuestOperatorDelete(child);
}

TEST_F(ListInputTest, TheHostsFocusBitReachesTheListBox) {
  GuestRef<ElementControl>(host_).base.flags = ElementLinkFlags::kFocused;
  // The bit is set on the host by hand, so the list box learns of it only through this call. The
  // second half calls the handler directly.
  ElementCallSlot(box_, kTargetSlotFocusChange, host_);
  EXPECT_NE(L().flags & ElementListBoxFlags::kHostFocused, 0);
  GuestRef<ElementControl>(host_).base.flags = 0;
  ElementListBoxOnFocusChange(box_, host_);
  EXPECT_EQ(L().flags & ElementListBoxFlags::kHostFocused, 0);
}

// The host's gaining and losing the focus reach the list box through the state change it tells its
// target of (the selected row's look follows the bit).
TEST_F(ListInputTest, TheHostsFocusChangesReachTheListBoxThroughItsStateChange) {
  ElementControlGainFocus(host_);
  EXPECT_NE(L().flags & ElementListBoxFlags::kHostFocused, 0);
  ElementControlLoseFocus(host_);
  EXPECT_EQ(L().flags & ElementListBoxFlags::kHostFocused, 0);
}

}  // namespace
}  // namespace tarn::ui
