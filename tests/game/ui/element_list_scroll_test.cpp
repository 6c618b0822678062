// The list box's window and hit tests: scrolling the selection into view (plain and centred, the
// window never before row 0), the range element told only of changes, section centring, row boxes
// stepping down with their spacing, the marks, the column cursor, and the visual states that the
// template nodes' step tables give each row and mark.
#include <gtest/gtest.h>

#include <bit>
#include <optional>

#include "game/core/guest_ref.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_list_box.h"
#include "game/ui/element_node.h"
#include "game/ui/element_owner.h"
#include "game/ui/element_range.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "orvix/registration/guest_function.h"
#include "tests/support/element_tree.h"

namespace tarn::ui {

// Answers the type slot of a node's class table with 2, the stepped type. SteppedNode puts this
// routine's address in its copied table, so a node built by the plain constructor is treated as a
// stepped one.
uint32_t ScrollTestSteppedType(uint32_t) { return 2; }
TARN_GUEST_FUNCTION(ScrollTestSteppedType);

namespace {

using core::GuestRef;
using tarn::test::TestCall;

// Gives each test one list box. Guest memory made through Block is collected in blocks_, so tests
// build rows, links and nodes without freeing them. box_ and nodes_ hold addresses inside those
// blocks, so their destructors must run before the blocks are given back.
class ListScrollTest : public test::ElementTreeTest {
 protected:
  void SetUp() override {
    ElementTreeTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be asked for
    // here. Without the check the setup would go on over a half-made fixture.
    if (HasFatalFailure()) return;
    // The tables are filled before anything is constructed; SteppedNode later copies the node
    // table, which must hold its slots by then.
    ElementNodeTablesStaticInit();
    ElementNamedTablesStaticInit();
    ElementListBoxTablesStaticInit();
    ElementObjectRegistryCreate();
    tree_.emplace();
    // The argument after the address selects centring, 0 being the plain scrolling box. The block
    // is zeroed, so a field the constructor leaves alone reads as 0.
    box_ = ElementListBoxCtor(Block(sizeof(ElementListBox)), 0, 1, 0);
  }
  void TearDown() override {
    // The box goes first, while its rows, links and template nodes are all still allocated.
    if (box_ != 0) ElementListBoxDtor(box_);
    // The nodes' children are the fixture's blocks: the nodes let go of them first.
    for (uint32_t n : nodes_) {
      // With end set back to begin the vector looks empty, so the node's destructor finds no child
      // to delete. The links have class table 0 and are freed from blocks_ below, so deleting them
      // here would call through a null table.
      GuestRef<ElementNode>(n).links.end = GuestRef<ElementNode>(n).links.begin;
      ElementNodeDtor(n);
    }
    for (uint32_t b : blocks_) orvix::console::GuestOperatorDelete(b);
    tree_.reset();
    ElementTreeTest::TearDown();
  }
  // Returns zeroed memory that belongs to the fixture. A caller must not free it, or TearDown
  // would free it a second time.
  uint32_t Block(uint32_t size) {
    const uint32_t b = MallocThunk(size);
    orvix::console::GuestMemset(b, 0, size);
    blocks_.push_back(b);
    return b;
  }
  ElementListBox& L() { return GuestRef<ElementListBox>(box_); }
  // Appends n rows with empty text, numbered from 0 on every call. A second call adds to the rows
  // already there.
  void Rows(uint32_t n) {
    const uint32_t empty = Block(sizeof(ElementStdWideString));
    for (uint32_t i = 0; i < n; ++i) {
      // The one string block is made empty again for every row, so no row depends on what the
      // constructor before it did with the string.
      ElementStdWideStringEmpty(empty);
      const uint32_t row = Block(sizeof(ElementListRow));
      ElementListRowCtor(row, empty, i);
      // A failed assertion leaves only this function: the filling stops, but the calling test goes
      // on.
      ASSERT_TRUE(ElementListRowsAppend(box_, row));
    }
  }
  // A range element (an element whose target is the range) linked to the list box.
  uint32_t LinkRange() {
    // The box is given the link, while the caller gets the range itself, to read its position,
    // start and end.
    const uint32_t range = ElementRangeCtor(Block(sizeof(ElementRange)));
    const uint32_t element = Block(sizeof(ElementChildLink));
    GuestRef<ElementChildLink>(element).target = range;
    L().range = element;
    return range;
  }
  // A stepped template node (type 2) whose step table holds steps 0, 10, 20, 30, 40 and whose one
  // child reports bounds.
  uint32_t SteppedNode(ElementRect16 child_bounds) {
    // Built on first use and shared by the stepped nodes of a test. Only the type slot of the copy
    // is replaced, so the real node table stays as it was.
    if (stepped_table_ == 0) {
      stepped_table_ = Block(4 * kElementClassSlotCount);
      GuestRef<ElementClassTable>(stepped_table_) = *g_element_node_table;
      GuestRef<ElementClassTable>(stepped_table_).slots[kNodeSlotType] = TARN_GUEST_ADDRESS(ScrollTestSteppedType);
    }
    // The block has the size of the stepped node although the plain constructor fills it, because
    // table_begin and table_end are written below.
    const uint32_t node = ElementNodeCtor(Block(sizeof(ElementSteppedNode)));
    nodes_.push_back(node);
    GuestRef<ElementNode>(node).class_table = stepped_table_;
    // Five words of 4 bytes take 20 bytes, and table_end points one past the last. Entry i holds
    // 10 * i, so a row showing state 3 has a clock at step 30 and the state can be read back from
    // the clock.
    const uint32_t table = Block(20);
    for (uint32_t i = 0; i < 5; ++i) GuestRef<be<uint32_t>>(table + 4 * i) = 10 * i;
    GuestRef<ElementSteppedNode>(node).table_begin = table;
    GuestRef<ElementSteppedNode>(node).table_end = table + 20;
    // A node's bounds are its children's joined with the origin. Rectangles that start at 0, 0
    // therefore come through unchanged: {0, 50, 0, 9} makes rows 50 wide and 9 high.
    const uint32_t target = tree_->NewTarget(kElementKindButton);
    tree_->SetBounds(target, child_bounds);
    const uint32_t child = Block(sizeof(ElementChildLink));
    GuestRef<ElementChildLink>(child).target = target;
    // EXPECT is used because a fatal assertion needs a function that returns void.
    EXPECT_TRUE(ElementThunkThisPlus4B(node, child));
    return node;
  }
  // Every call rewrites the same 4 bytes, so a returned point is good only until the next call and
  // two points cannot be held at once.
  uint32_t Point(int16_t x, int16_t y) {
    if (point_ == 0) point_ = Block(4);
    GuestRef<ElementPoint16>(point_) = ElementPoint16{x, y};
    return point_;
  }
  // The step a node's clock shows.
  static uint32_t StepOf(float clock) { return uint32_t(clock / (100.0f * kElementFrameDuration) + 0.5f); }

  // The optional lets SetUp build the tree after the base fixture is up, and TearDown drop it
  // before the base fixture goes down.
  std::optional<test::ElementTree> tree_;
  uint32_t box_ = 0;
  uint32_t stepped_table_ = 0;
  uint32_t point_ = 0;
  // Nodes whose destructors still have to run; their memory is in blocks_ as well.
  std::vector<uint32_t> nodes_;
  std::vector<uint32_t> blocks_;
};

// Plain scrolling moves the window no further than needed: with 5 rows shown and row 7 selected,
// the first row becomes 7 - 5 + 1 = 3. Centring puts half of the shown rows before the selection,
// 7 - 5 / 2 = 5, and a result below 0, as for row 1, becomes 0. Without a selection the window
// goes back to row 0.
TEST_F(ListScrollTest, TheSelectionScrollsIntoViewAndTheWindowNeverStartsBeforeRowZero) {
  struct Case {
    const char* name;
    bool centre;
    uint32_t rows;
    uint8_t shown;
    int16_t first, selected, expected;
  } cases[] = {
      {"no selection", false, 10, 5, 3, -1, 0},
      {"above the window", false, 10, 5, 4, 2, 2},
      {"below the window", false, 10, 5, 0, 7, 3},
      {"inside", false, 10, 5, 2, 4, 2},
      {"centred 10/5/7", true, 10, 5, 0, 7, 5},
      {"centred 10/5/1", true, 10, 5, 4, 1, 0},
      {"centred 10/5/4", true, 10, 5, 0, 4, 2},
      {"centred, fewer rows than shown", true, 3, 5, 0, 2, 0},
  };
  for (const Case& c : cases) {
    // Centring is chosen at construction, so each case destroys the box and builds it again in the
    // same block. box_ keeps naming a live box for TearDown.
    ElementListBoxDtor(box_);
    box_ = ElementListBoxCtor(box_, c.centre ? 1 : 0, 1, 0);
    Rows(c.rows);
    // Layout is what works out rows_shown. None runs in this test, so the window's size is set by
    // hand.
    L().rows_shown = c.shown;
    L().first_visible = c.first;
    L().selected = c.selected;
    ElementListBoxScrollToSelection(box_);
    EXPECT_EQ(L().first_visible, c.expected) << c.name;
  }
}

// The scroll range ends at the row count less the rows shown, 10 - 4 = 6. The clamped setter keeps
// the first row between 0 and that end, so 9 becomes 6 and -4 becomes 0.
TEST_F(ListScrollTest, TheRangeHearsOfNewFirstRowsAndOfTheScrollRange) {
  Rows(10);
  const uint32_t range = LinkRange();
  L().rows_shown = 4;
  const ElementRange& r = GuestRef<ElementRange>(range);
  ElementListBoxSetFirstRow(box_, 0);
  EXPECT_EQ(float(r.position), 0.0f) << "unchanged";
  // The linked range hears of the new row at once, before ElementListBoxUpdateScrollRange has run.
  ElementListBoxSetFirstRow(box_, 3);
  EXPECT_EQ(float(r.position), 3.0f);
  // This routine and the clamped setter take the address of the box's client part,
  // kListBoxClientOffset bytes into the box. Given box_ itself, they would work on the wrong
  // fields.
  ElementListBoxUpdateScrollRange(box_ + kListBoxClientOffset);
  EXPECT_EQ(r.start, 0);
  EXPECT_EQ(r.end, 6);
  ElementListBoxSetFirstRowClamped(box_ + kListBoxClientOffset, 9);
  EXPECT_EQ(L().first_visible, 6);
  ElementListBoxSetFirstRowClamped(box_ + kListBoxClientOffset, -4);
  EXPECT_EQ(L().first_visible, 0);
  // With 20 shown out of 10 the last possible first row is 0, so the request for 2 ends there. The
  // range still holds the 3 it was told earlier, until its end shrinks to 0 and takes the position
  // with it.
  L().rows_shown = 20;
  ElementListBoxSetFirstRowClamped(box_ + kListBoxClientOffset, 2);
  EXPECT_EQ(L().first_visible, 0) << "fewer rows than shown";
  EXPECT_EQ(float(r.position), 3.0f) << "the clamped setter does not tell the range";
  ElementListBoxUpdateScrollRange(box_ + kListBoxClientOffset);
  EXPECT_EQ(r.end, 0);
  EXPECT_EQ(float(r.position), 0.0f) << "the range keeps its position inside its bounds";
}

// The narrower of the section and the rows area moves to the middle of the wider one. A width of
// 40 in 101 leaves 61, halved and cut to 30, so it runs from 30 to 70. Stacking 0 centres from
// left to right, 1 from top to bottom, where 20 in 30 starts at 5, and 2 moves neither.
TEST_F(ListScrollTest, SectionsCentreOnTheStackingAxis) {
  const uint32_t section = Block(8);
  struct Case { uint32_t stacking; ElementRect16 section, rows, section_after, rows_after; } cases[] = {
      {0, {0, 40, 0, 10}, {0, 101, 0, 50}, {30, 70, 0, 10}, {0, 101, 0, 50}},
      {0, {0, 101, 5, 9}, {0, 40, 0, 10}, {0, 101, 5, 9}, {30, 70, 0, 10}},
      {1, {0, 10, 0, 20}, {0, 10, 0, 30}, {0, 10, 5, 25}, {0, 10, 0, 30}},
      {2, {0, 40, 0, 10}, {0, 101, 0, 50}, {0, 40, 0, 10}, {0, 101, 0, 50}},
  };
  for (const Case& c : cases) {
    L().stacking = c.stacking;
    // The call may move either rectangle, so both are set afresh for every case.
    GuestRef<ElementRect16>(section) = c.section;
    L().rows_area = c.rows;
    ElementListBoxAlignSection(box_, section);
    const ElementRect16& s = GuestRef<ElementRect16>(section);
    EXPECT_EQ(s.left, c.section_after.left.get()) << c.stacking;
    EXPECT_EQ(s.top, c.section_after.top.get()) << c.stacking;
    EXPECT_EQ(s.bottom, c.section_after.bottom.get()) << c.stacking;
    EXPECT_EQ(L().rows_area.left, c.rows_after.left.get()) << c.stacking;
    EXPECT_EQ(L().rows_area.right, c.rows_after.right.get()) << c.stacking;
  }
}

// Row tops advance by height plus spacing, 9 - 2 = 7, from the area's top at 100, so rows 4, 5 and
// 6 start at 100, 107 and 114. Edges count as inside: row 4 covers 100 to 109 and row 6 ends at
// 123. A y of 124 misses, though the rows area goes on to 200.
TEST_F(ListScrollTest, RowBoxesStepDownAndTheMarksAnswerAwayFromTheirEnds) {
  Rows(10);
  EXPECT_EQ(ElementListBoxRowAt(box_, Point(5, 5)), -1) << "no rows template";
  L().rows_template.target = SteppedNode(ElementRect16{0, 50, 0, 9});
  L().rows_area = ElementRect16{10, 60, 100, 200};
  L().rows_shown = 3;
  L().first_visible = 4;
  L().row_spacing = -2;
  struct Case { int16_t x, y, row; } cases[] = {
      {10, 100, 4}, {60, 109, 4}, {20, 107, 4} /* overlap: the upper row */, {20, 110, 5},
      {20, 116, 5}, {20, 117, 6}, {20, 123, 6}, {20, 124, -1}, {9, 100, -1}, {20, 99, -1}};
  for (const Case& c : cases) EXPECT_EQ(ElementListBoxRowAt(box_, Point(c.x, c.y)), c.row) << c.x << "," << c.y;

  // The marks depend on the selected row and not on the window: first_visible stays 4 while only
  // selected changes below.
  L().header_template.target = SteppedNode(ElementRect16{});
  L().footer_template.target = SteppedNode(ElementRect16{});
  L().header_area = ElementRect16{10, 60, 80, 99};
  L().footer_area = ElementRect16{10, 60, 201, 220};
  L().selected = 0;
  EXPECT_EQ(ElementListBoxTargetAt(box_, Point(20, 90)), -1) << "row 0 selected: the header falls through";
  L().selected = 3;
  EXPECT_EQ(ElementListBoxTargetAt(box_, Point(20, 90)), kListTargetUpMark);
  EXPECT_EQ(ElementListBoxTargetAt(box_, Point(20, 210)), kListTargetDownMark);
  // Row 9 is the last of 10, so the down mark gives no answer, and the row boxes do not reach down
  // to y 210 either.
  L().selected = 9;
  EXPECT_EQ(ElementListBoxTargetAt(box_, Point(20, 210)), -1);
  EXPECT_EQ(ElementListBoxTargetAt(box_, Point(20, 110)), 5);
}

// The cursor is stored as a uint8_t but read as signed: 0xFF is -1 and 0xFE is -2. Next stops at
// the last column, 1 of the two here. Prev stops at 0 but not below it, so -1 goes on to -2. The
// return value tells whether the cursor moved.
TEST_F(ListScrollTest, TheColumnCursorMovesInsideTheColumns) {
  EXPECT_EQ(ElementListBoxSelectionIsLast(box_), 1u) << "no rows, no selection";
  EXPECT_EQ(ElementListBoxIsEmpty(box_), 1u);
  Rows(1);
  EXPECT_EQ(ElementListBoxColumnNext(box_), 0u) << "no columns";
  ASSERT_TRUE(ElementListColumnsAppend(box_, 1));
  ASSERT_TRUE(ElementListColumnsAppend(box_, 2));
  struct Case { uint8_t cursor; bool next; uint32_t moved; uint8_t after; } cases[] = {
      {0, false, 0, 0}, {1, false, 1, 0}, {0xFF, false, 1, 0xFE},
      {1, true, 0, 1}, {0xFF, true, 1, 0}, {0xFE, true, 1, 0xFF}, {0, true, 1, 1}};
  for (const Case& c : cases) {
    L().column_cursor = c.cursor;
    EXPECT_EQ(c.next ? ElementListBoxColumnNext(box_) : ElementListBoxColumnPrev(box_), c.moved) << int(c.cursor);
    EXPECT_EQ(L().column_cursor, c.after) << int(c.cursor);
  }
}

// Refreshing a row sets the shared template node to the row's state and keeps the node's clock and
// running byte in the row. Three rows can therefore show three states through one node.
TEST_F(ListScrollTest, RowsAndMarksKeepTheStateTheirNodeLastShowed) {
  Rows(3);
  const uint32_t rows = SteppedNode(ElementRect16{});
  const uint32_t header = SteppedNode(ElementRect16{});
  const uint32_t footer = SteppedNode(ElementRect16{});
  L().rows_template.target = rows;
  L().header_template.target = header;
  L().footer_template.target = footer;
  L().selected = 1;
  L().pressed = 0;
  L().hover = 2;
  // The loop goes one past each end of the three rows, so the refresh must also accept indices
  // that have no row.
  for (int16_t r = -1; r <= 3; ++r) ElementListBoxRefreshRow(box_, r);
  auto row = [&](uint32_t i) -> ElementListRow& { return GuestRef<ElementListRow>(ElementListRowAt(box_, i)); };
  EXPECT_EQ(StepOf(row(0).clock), 10u * kListStatePressed);
  EXPECT_EQ(StepOf(row(1).clock), 10u * kListStateNormal) << "selected, but neither 0x10 nor focus";
  EXPECT_EQ(StepOf(row(2).clock), 10u * kListStateHover);
  // Setting the flag does not change what the row shows; the selected state arrives with the next
  // refresh.
  L().flags = L().flags | ElementListBoxFlags::kHostFocused;
  ElementListBoxRefreshRow(box_, 1);
  EXPECT_EQ(StepOf(row(1).clock), 10u * kListStateSelected);
  EXPECT_EQ(row(1).running, 1);

  // Row 1 of 3 is selected, so there are rows in both directions. pressed and hover still name
  // rows 0 and 2, not marks, so both marks show normal.
  ElementListBoxRefreshUpMark(box_);
  ElementListBoxRefreshDownMark(box_);
  EXPECT_EQ(StepOf(L().header_clock), 10u * kListStateNormal);
  EXPECT_EQ(StepOf(L().footer_clock), 10u * kListStateNormal);
  L().selected = 0;
  L().pressed = kListTargetDownMark;
  ElementListBoxRefreshUpMark(box_);
  ElementListBoxRefreshDownMark(box_);
  EXPECT_EQ(StepOf(L().header_clock), 10u * kListStateDisabled);
  EXPECT_EQ(StepOf(L().footer_clock), 10u * kListStatePressed);
  // Now the last row is selected, which disables the down mark, and with nothing pressed the hover
  // shows on the up mark.
  L().selected = 2;
  L().pressed = -1;
  L().hover = kListTargetUpMark;
  ElementListBoxRefreshUpMark(box_);
  ElementListBoxRefreshDownMark(box_);
  EXPECT_EQ(StepOf(L().header_clock), 10u * kListStateHover);
  EXPECT_EQ(StepOf(L().footer_clock), 10u * kListStateDisabled);

  row(0).running = 1;
  row(1).running = 0;
  // The clocks are copied before the call, because row() gives a reference to the live row, which
  // would show the new value afterwards.
  const float before = row(1).clock;
  const float running_before = row(0).clock;
  ElementListBoxAdvance(box_, 0.0f, 0.25f);
  EXPECT_EQ(float(row(1).clock), before) << "a stopped row keeps its clock";
  EXPECT_EQ(float(row(0).clock), running_before + 0.25f) << "a running row advances by the elapsed time";
}

// A cell takes step 3 when the box has focus, the row is the selected one and the column is the
// cursor's. The other cases still send an advance, with the clock at step 0, so the test compares
// the clock sent and not the number of calls.
TEST_F(ListScrollTest, OnlyTheSelectedRowsCursorCellTakesStepThreeAndOnlyWithFocus) {
  Rows(3);
  const uint32_t rows = SteppedNode(ElementRect16{});
  L().rows_template.target = rows;
  // StepOf counts in steps of 100 frames, so the length is set here and not left to the default.
  GuestRef<ElementNode>(rows).step_length = 100;
  const uint32_t child = GuestRef<be<uint32_t>>(GuestRef<ElementNode>(rows).links.begin);
  L().selected = 1;
  L().column_cursor = 2;
  // Fixes both highlight bits whatever the constructor left in them, so that the cases differ only
  // in focus, row and column.
  L().flags = uint8_t((L().flags | ElementListBoxFlags::kHighlightB) & ~ElementListBoxFlags::kHighlightC);
  auto step_of_last_advance = [&] {
    const auto advances = CallsOf("TargetAdvance");
    // The second logged word is the clock's raw float bits. Without any call the answer is ~0u,
    // which equals none of the expected steps.
    return advances.empty() ? ~0u : StepOf(std::bit_cast<float>(advances.back().words[1]));
  };
  struct Case { const char* name; bool focused; int16_t row; int8_t column; uint32_t step; } cases[] = {
      {"not focused", false, 1, 2, 0},
      {"focused cursor cell", true, 1, 2, 3},
      {"another column", true, 1, 1, 0},
      {"another row", true, 0, 2, 0},
  };
  for (const Case& c : cases) {
    L().flags = uint8_t(c.focused ? L().flags | ElementListBoxFlags::kHostFocused
                                  : L().flags & ~ElementListBoxFlags::kHostFocused);
    calls_.clear();
    ElementListBoxCellState(box_, c.row, c.column, 0);
    EXPECT_EQ(step_of_last_advance(), 10u * c.step) << c.name;
    const auto advances = CallsOf("TargetAdvance");
    ASSERT_FALSE(advances.empty()) << c.name;
    EXPECT_EQ(advances.back().words[0], uint32_t(GuestRef<ElementChildLink>(child).target)) << c.name;
  }
  calls_.clear();
  // Focus, row and column all match the cursor cell here, so only the child index 1 keeps the call
  // from sending anything.
  ElementListBoxCellState(box_, 1, 2, 1);
  EXPECT_TRUE(CallsOf("TargetAdvance").empty()) << "a child past the template's children";
}

// Without template targets the sections have no size, so all three areas and the bounds that join
// them shrink to the placement's origin at 7, 9.
TEST_F(ListScrollTest, WithoutTemplatesEverySectionSitsAtTheOrigin) {
  Rows(4);
  const uint32_t range = LinkRange();
  L().first_visible = 2;
  // Set by hand to agree with the first row, so that the 0 found at the end must have come from
  // the box.
  GuestRef<ElementRange>(range).position = 2.0f;
  L().placement.origin = ElementPoint16{7, 9};
  const uint32_t bounds = Block(8);
  // Asking for the bounds also lays the box out, so the areas may be read only after this call.
  EXPECT_EQ(ElementListBoxBounds(bounds, box_), bounds);
  for (const ElementRect16* r : {&L().header_area, &L().rows_area, &L().footer_area,
                                 &GuestRef<ElementRect16>(bounds)}) {
    EXPECT_EQ(r->left, 7); EXPECT_EQ(r->right, 7); EXPECT_EQ(r->top, 9); EXPECT_EQ(r->bottom, 9);
  }
  EXPECT_EQ(L().rows_shown, 0);
  EXPECT_EQ(L().first_visible, 0);
  EXPECT_EQ(float(GuestRef<ElementRange>(range).position), 0.0f) << "the range follows the first row";
}

// 256 rows have the low byte 0 and 257 have 1. A count cut to 8 bits before the comparison would
// show 0 or 1 rows there instead of 10.
TEST_F(ListScrollTest, RowsShownAreTheMaximumUpToTheCountWhateverItsLowByte) {
  L().rows_template.target = SteppedNode(ElementRect16{0, 50, 0, 9});
  L().max_visible = 10;
  struct Case { uint32_t rows; uint8_t shown; } cases[] = {{0, 0}, {3, 3}, {10, 10}, {255, 10}, {256, 10}, {257, 10}, {300, 10}};
  uint32_t have = 0;
  for (const Case& c : cases) {
    // Only the difference is appended, so the cases must be in rising order; a smaller count would
    // wrap the unsigned subtraction.
    Rows(c.rows - have);
    have = c.rows;
    ElementElementLayout(box_);
    EXPECT_EQ(L().rows_shown, c.shown) << c.rows << " rows";
  }
  // The height is n * 9 + (n - 1) * spacing, also for n = 0. With spacing 3 that gives -3 for no
  // rows and 36 + 9 = 45 for four.
  L().max_visible = 0;
  L().row_spacing = 3;
  ElementElementLayout(box_);
  EXPECT_EQ(L().rows_area.bottom - L().rows_area.top, -3) << "no rows: top minus the spacing";
  L().max_visible = 4;
  ElementElementLayout(box_);
  EXPECT_EQ(L().rows_area.bottom - L().rows_area.top, 4 * 9 + 3 * 3);
}

// Ten rows with 5 shown make 5 the last first row that fills the window. From 8 the window steps
// through 7 and 6 to 5 and then stays.
TEST_F(ListScrollTest, TheWindowComesBackOneRowPerLayoutAndSectionsAlign) {
  Rows(10);
  LinkRange();  // with a range the selection is not scrolled into view
  L().rows_template.target = SteppedNode(ElementRect16{0, 60, 0, 9});
  L().header_template.target = SteppedNode(ElementRect16{0, 100, 0, 19});
  L().max_visible = 5;
  L().first_visible = 8;
  for (int16_t expected : {7, 6, 5, 5}) {
    ElementElementLayout(box_);
    EXPECT_EQ(L().first_visible, expected);
  }
  // The header is 100 wide and the rows 60, so the rows area is centred under it: (100 - 60) / 2 =
  // 20, which gives 20 to 80.
  EXPECT_EQ(L().header_area.left, 0); EXPECT_EQ(L().header_area.right, 100);
  EXPECT_EQ(L().rows_area.left, 20); EXPECT_EQ(L().rows_area.right, 80);
  EXPECT_EQ(L().rows_area.top, 19) << "below the header";
  EXPECT_EQ(L().footer_area.top, L().rows_area.bottom);

  // Stacking 2 neither stacks nor centres, so the rows area loses both its left offset of 20 and
  // the header's height of 19.
  L().stacking = 2;
  ElementElementLayout(box_);
  EXPECT_EQ(L().rows_area.left, 0); EXPECT_EQ(L().rows_area.top, 0);
  EXPECT_EQ(L().footer_area.left, 0); EXPECT_EQ(L().footer_area.top, 0);
}

// The point lies at the middle of the row's width and a quarter of its height above its bottom: x
// is 40 / 2 = 20, and y for row 5, two below the first visible row 3, is 12 + 24 - 3 = 33.
TEST_F(ListScrollTest, TheSelectionPointStepsByTheRowHeightAlone) {
  Rows(10);
  LinkRange();
  L().rows_template.target = SteppedNode(ElementRect16{0, 40, 0, 12});
  L().max_visible = 5;
  L().row_spacing = 4;
  L().first_visible = 3;
  L().selected = 5;
  const uint32_t point = Block(4);
  EXPECT_EQ(ElementListBoxSelectionPoint(point, box_), point);
  EXPECT_EQ(GuestRef<ElementPoint16>(point).x, 20);
  EXPECT_EQ(GuestRef<ElementPoint16>(point).y, 12 + 2 * 12 - 3) << "the third visible row, spacing not counted";
  // Without a selection the same rule is applied to the whole bounds. Five rows of 12 with four
  // gaps of 4 are 76 high, so the point lies 19 above the bottom.
  L().selected = -1;
  ElementListBoxSelectionPoint(point, box_);
  const ElementRect16 bounds = L().rows_area;  // no header or footer: the bounds are the rows area's
  EXPECT_EQ(GuestRef<ElementPoint16>(point).x, bounds.left + (bounds.right - bounds.left) / 2);
  EXPECT_EQ(GuestRef<ElementPoint16>(point).y, bounds.bottom - (bounds.bottom - bounds.top) / 4);
}

}  // namespace
}  // namespace tarn::ui
