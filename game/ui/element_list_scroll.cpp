// The list box's window of rows, its hit tests, column cursor and the visual states of its rows
// and marks.
#include <algorithm>
#include <cstdlib>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_child.h"
#include "game/ui/element_draw_state.h"
#include "game/ui/element_list_box.h"
#include "game/ui/element_node.h"
#include "game/ui/element_range.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;

namespace {

ElementListBox& Box(uint32_t box) { return GuestRef<ElementListBox>(box); }
// A missing range element and an element without a target both give 0, so callers need a single
// test.
uint32_t RangeTarget(uint32_t box) {
  const uint32_t range = Box(box).range;
  return range != 0 ? uint32_t(GuestRef<ElementChildLink>(range).target) : 0;
}
int32_t RowCount(uint32_t box) { return int32_t(ElementListRowCount(box)); }
// Only nodes of these two types have table steps to show as states. The refresh functions return
// early for other types and for a missing node, so ApplyState is not reached with a node of 0.
bool Stepped(uint32_t node) {
  if (node == 0) return false;
  const uint32_t type = ElementCallSlot<uint32_t>(node, kNodeSlotType);
  return type == kNodeTypeStepTable || type == kNodeTypeStepTableB;
}

// Applies state to the template node of the reference; the node's clock and running bit go to
// clock and running.
void ApplyState(const ElementNamed& ref, uint32_t state, be<float>& clock, uint8_t& running) {
  const uint32_t node = ref.target;
  const uint8_t start = uint8_t(ElementCallSlot<uint32_t>(ref.handler, kHandlerSlotStartFlag));
  ElementNodeApplyTableStep(node, state, 1, start);
  // One template node serves all the rows, so its clock and running bit are copied out to the row
  // or mark at once, before the next ApplyState on the same node overwrites them.
  const ElementNode& n = GuestRef<ElementNode>(node);
  clock = float(n.clock);
  running = (n.flags & ElementNodeFlags::kRunning) != 0 ? 1 : 0;
}

// Compares with the current first_visible, so it must run before the new value is stored.
void TellRange(uint32_t box, int16_t row) {
  const uint32_t range = RangeTarget(box);
  if (range != 0 && row != Box(box).first_visible) ElementRangeSetPositionInt(range, row);
}

bool Contains(uint32_t rect, uint32_t point) { return ElementRect16ContainsPoint(rect, point) != 0; }
uint32_t Field(uint32_t box, size_t offset) { return box + uint32_t(offset); }

}  // namespace

// Stored first, the row would equal first_visible and the range would never be told. Storing last
// also means that this row stands, whatever the range call did to first_visible.
void ElementListBoxSetFirstRow(uint32_t box, int16_t row) {
  TellRange(box, row);
  Box(box).first_visible = row;
}

// Without kCentreSelection the window moves only as far as needed to show the selection; with it,
// the selection is kept near the middle. Both depend on rows_shown being up to date.
void ElementListBoxScrollToSelection(uint32_t box) {
  const ElementListBox& l = Box(box);
  const int32_t s = l.selected, f = l.first_visible, n = l.rows_shown, c = RowCount(box);
  int32_t first = f;
  if ((l.flags & ElementListBoxFlags::kCentreSelection) == 0) {
    if (s == -1) {
      first = 0;
    } else if (s < f) {
      first = s;
    } else if (s > f + n - 1) {
      // The selection becomes the window's last row. With first 2, 4 rows shown and selection 7,
      // the window ended at row 5, so first becomes 7 - 4 + 1 = 4 and rows 4 to 7 show.
      first = s - n + 1;
    }
  } else {
    const int32_t start = int16_t(s - n / 2);
    // Centred, but kept inside the list. With 20 rows and 5 shown, selection 6 starts the window
    // at 4; selection 1 would start it at -1 and gives 0; selection 19 would start it at 17, past
    // the last full window, and gives 20 - 5 = 15.
    first = start < 0 ? 0 : start + n < c ? start : c - n;
  }
  // Fewer rows than shown would put the window before the first row.
  first = std::max(first, 0);
  ElementListBoxSetFirstRow(box, int16_t(first));
}

// Takes the client address inside the list box, hence the subtraction. It stores the row directly
// and, unlike ElementListBoxSetFirstRow, does not tell the range.
void ElementListBoxSetFirstRowClamped(uint32_t client, int16_t row) {
  const uint32_t box = client - kListBoxClientOffset;
  // The last first row that still fills the window: 10 rows with 4 shown give 6, so a request for
  // row 9 ends at 6. Fewer rows than shown make it negative, which becomes 0 below.
  const int32_t m = RowCount(box) - Box(box).rows_shown;
  const int32_t first = std::min<int32_t>(row, m);
  Box(box).first_visible = int16_t(first < 0 ? 0 : first);
}

void ElementListBoxUpdateScrollRange(uint32_t client) {
  const uint32_t box = client - kListBoxClientOffset;
  if (const uint32_t range = RangeTarget(box); range != 0) {
    // The range counts first visible rows, not rows: 12 rows with 5 shown give 0 to 7. It relies
    // on rows_shown, so it has to follow the layout when rows change.
    ElementRangeReset(range, 0, std::max(0, RowCount(box) - Box(box).rows_shown));
  }
}

TARN_GUEST_FUNCTION(ElementListBoxUpdateScrollRange);

// Works across the stacking axis: horizontally for a vertical stack and the other way round. The
// smaller of the section and the rows area is shifted by half the difference, so a section 60 wide
// over rows 100 wide moves by 20, while a section wider than the rows moves rows_area instead.
void ElementListBoxAlignSection(uint32_t box, uint32_t section) {
  const uint32_t stacking = Box(box).stacking;
  if (stacking > 1) return;
  ElementRect16& s = GuestRef<ElementRect16>(section);
  ElementRect16& rows = Box(box).rows_area;
  // These return references into the rectangle, so the assignments at the end write to the section
  // or to rows_area itself.
  auto lo = [&](ElementRect16& r) -> be<int16_t>& { return stacking == 0 ? r.left : r.top; };
  auto hi = [&](ElementRect16& r) -> be<int16_t>& { return stacking == 0 ? r.right : r.bottom; };
  const int32_t section_extent = hi(s) - lo(s), rows_extent = hi(rows) - lo(rows);
  ElementRect16& shifted = section_extent < rows_extent ? s : rows;
  const int32_t shift = std::abs(rows_extent - section_extent) / 2;
  lo(shifted) = int16_t(lo(shifted) + shift);
  hi(shifted) = int16_t(hi(shifted) + shift);
}

// Walks a rectangle of one row's size down the rows area, and returns an index into all the rows,
// not into the window. A point in the spacing between rows, or in the space below the last shown
// row, gives -1.
int16_t ElementListBoxRowAt(uint32_t box, uint32_t point) {
  const uint32_t node = Box(box).rows_template.target;
  if (node == 0 || !Contains(Field(box, offsetof(ElementListBox, rows_area)), point)) return -1;
  bridge::GuestStackFrame frame;
  const auto row_box = frame.Local<ElementRect16>();
  ElementNodeChildBounds(node, row_box.address());
  ElementRect16MoveTo(row_box.address(), Box(box).rows_area.left, Box(box).rows_area.top);
  for (int32_t i = 0; i < Box(box).rows_shown; ++i) {
    if (Contains(row_box.address(), point)) return int16_t(Box(box).first_visible + i);
    // The height is taken before top is overwritten. With height 20 and spacing 2, a row from 0 to
    // 20 is followed by one from 22 to 42.
    const int16_t height = int16_t(row_box->bottom - row_box->top);
    row_box->top = int16_t(row_box->bottom + Box(box).row_spacing);
    row_box->bottom = int16_t(row_box->top + height);
  }
  return -1;
}

// A mark at its own end of the list is disabled and so is not a target; the point then falls
// through to the row test.
int16_t ElementListBoxTargetAt(uint32_t box, uint32_t point) {
  const ElementListBox& l = Box(box);
  if (l.header_template.target != 0u && Contains(Field(box, offsetof(ElementListBox, header_area)), point) &&
      l.selected != 0) {
    return kListTargetUpMark;
  }
  if (l.footer_template.target != 0u && Contains(Field(box, offsetof(ElementListBox, footer_area)), point) &&
      ElementListBoxSelectionIsLast(box) == 0) {
    return kListTargetDownMark;
  }
  return ElementListBoxRowAt(box, point);
}

uint32_t ElementListBoxIsEmpty(uint32_t box) { return RowCount(box) == 0 ? 1 : 0; }

// An empty list with selection -1 also counts as last, because the count less one is -1 too; the
// down mark is then no target.
uint32_t ElementListBoxSelectionIsLast(uint32_t box) { return Box(box).selected == RowCount(box) - 1 ? 1 : 0; }

// Returns 0 at the first column, which makes the key handler hand over to the left neighbour. No
// refresh is needed, as ElementListBoxCellState reads the cursor for each cell drawn.
uint32_t ElementListBoxColumnPrev(uint32_t box) {
  if (RowCount(box) == 0 || uint8_t(ElementListColumnCount(box)) == 0) return 0;
  ElementListBox& l = Box(box);
  if (l.column_cursor == 0) return 0;
  l.column_cursor = uint8_t(l.column_cursor - 1);
  return 1;
}

uint32_t ElementListBoxColumnNext(uint32_t box) {
  const uint8_t count = uint8_t(ElementListColumnCount(box));
  if (RowCount(box) == 0 || count == 0) return 0;
  ElementListBox& l = Box(box);
  // The cursor is compared as a signed byte. With 3 columns, cursor 2 is the last and stays; a
  // cursor byte of 0xFF reads as -1, so the step leads to column 0.
  if (int32_t(int8_t(l.column_cursor)) + 1 == int32_t(count)) return 0;
  l.column_cursor = uint8_t(l.column_cursor + 1);
  return 1;
}

void ElementListBoxRefreshRow(uint32_t box, int16_t row) {
  const ElementListBox& l = Box(box);
  // Indices outside the rows are accepted and ignored, which lets callers pass "no selection" or a
  // row that is gone.
  if (row < 0 || row >= RowCount(box) || !Stepped(l.rows_template.target)) return;
  // Pressed wins over hover, and hover over selected. The selected look also needs kHighlightB
  // together with either kHighlightC or kHostFocused; otherwise the selected row looks normal.
  uint32_t state = kListStateNormal;
  if (row == l.pressed) {
    state = kListStatePressed;
  } else if (row == l.hover) {
    state = kListStateHover;
  } else if (row == l.selected && (l.flags & ElementListBoxFlags::kHighlightB) != 0 &&
             (l.flags & (ElementListBoxFlags::kHighlightC | ElementListBoxFlags::kHostFocused)) != 0) {
    state = kListStateSelected;
  }
  ElementListRow& r = GuestRef<ElementListRow>(ElementListRowAt(box, uint32_t(row)));
  ApplyState(Box(box).rows_template, state, r.clock, r.running);
}

namespace {

// A mark's state: disabled at its end of the list, else pressed, hover or normal.
uint32_t MarkState(uint32_t box, int32_t end_row, int16_t mark) {
  const ElementListBox& l = Box(box);
  // Being at the end wins over pressed and hover. With rows but no selection, neither end matches
  // and both marks stay enabled.
  if (l.selected == end_row || RowCount(box) == 0) return kListStateDisabled;
  if (l.pressed == mark) return kListStatePressed;
  if (l.hover == mark) return kListStateHover;
  return kListStateNormal;
}

}  // namespace

void ElementListBoxRefreshUpMark(uint32_t box) {
  ElementListBox& l = Box(box);
  if (!Stepped(l.header_template.target)) return;
  ApplyState(l.header_template, MarkState(box, 0, kListTargetUpMark), l.header_clock, l.header_running);
}

void ElementListBoxRefreshDownMark(uint32_t box) {
  ElementListBox& l = Box(box);
  if (!Stepped(l.footer_template.target)) return;
  ApplyState(l.footer_template, MarkState(box, RowCount(box) - 1, kListTargetDownMark), l.footer_clock,
             l.footer_running);
}

// Sets the state of one child of the shared row template just before that child is drawn for the
// given cell.
void ElementListBoxCellState(uint32_t box, int16_t row, int8_t column, uint32_t child_index) {
  const ElementListBox& l = Box(box);
  const uint32_t node = l.rows_template.target;
  if (!Stepped(node)) return;
  const bool highlight = (l.flags & ElementListBoxFlags::kHighlightB) != 0 &&
                         (l.flags & (ElementListBoxFlags::kHighlightC | ElementListBoxFlags::kHostFocused)) != 0;
  // The normal state is applied explicitly because the same child is drawn again for the next row;
  // without it, the highlight of the selected cell would carry over to the rows below.
  const uint32_t step = row == l.selected && column == int8_t(l.column_cursor) && highlight ? kListStateSelected
                                                                                           : kListStateNormal;
  const ElementPtrVector& children = GuestRef<ElementNode>(node).links;
  const uint32_t count = children.end >= children.begin ? (children.end - children.begin) / 4 : 0;
  if (child_index >= count) return;
  const uint32_t child = GuestRef<be<uint32_t>>(children.begin + 4 * child_index);
  float clock = 0.0f;
  // The node's table supplies the clock of the wanted step; if it has none, the child is left as
  // it is.
  if (child == 0 || !ElementNodeTableStepValue(node, step, clock)) return;
  ElementChildAdvance(child, GuestRef<ElementNode>(node).step_length, 0, clock, kElementNodeDefaultClock);
}

void ElementListBoxAdvance(uint32_t box, float clock, float elapsed) {
  // The handler gets the addresses of the clock and the running byte, so each row and mark keeps
  // its own progress while the template node is shared.
  auto advance = [&](const ElementNamed& ref, uint32_t holder_clock, uint32_t holder_running) {
    ElementCallSlot(ref.handler, kHandlerSlotAdvance, holder_clock, holder_running, uint32_t(ref.target), clock,
                    elapsed);
  };
  if (Box(box).header_template.target != 0u) {
    advance(Box(box).header_template, Field(box, offsetof(ElementListBox, header_clock)),
            Field(box, offsetof(ElementListBox, header_running)));
  }
  if (Box(box).rows_template.target != 0u) {
    // All rows advance, not only those in the window, so a row scrolled out of view does not fall
    // behind. The count is read again on each pass.
    for (uint32_t i = 0; i < ElementListRowCount(box); ++i) {
      const uint32_t row = ElementListRowAt(box, i);
      advance(Box(box).rows_template, row + uint32_t(offsetof(ElementListRow, clock)),
              row + uint32_t(offsetof(ElementListRow, running)));
    }
  }
  if (Box(box).footer_template.target != 0u) {
    advance(Box(box).footer_template, Field(box, offsetof(ElementListBox, footer_clock)),
            Field(box, offsetof(ElementListBox, footer_running)));
  }
}

TARN_GUEST_FUNCTION(ElementListBoxAdvance);

void ElementPlacementGetPosition(uint32_t placement, uint32_t point) {
  GuestRef<ElementPoint16>(point) = GuestRef<ElementPartOrigin>(placement).origin;
}

TARN_GUEST_FUNCTION(ElementPlacementGetPosition);

// Changes the origin only; the areas of a list box already laid out stay where they are until its
// next layout.
void ElementPlacementSetPosition(uint32_t placement, uint32_t point) {
  GuestRef<ElementPartOrigin>(placement).origin = GuestRef<ElementPoint16>(point);
}

}  // namespace tarn::ui
