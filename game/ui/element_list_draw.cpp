// The list box's drawing pass: its header, its visible rows and its footer, each through its
// template node placed on the drawing state's record stack, with the row's (or cell's) text
// published for the template's elements, all tinted by the list box's own colour.
#include <algorithm>
#include <cstddef>

#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/render/frame_step_records.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_child.h"
#include "game/ui/element_draw.h"
#include "game/ui/element_draw_state.h"
#include "game/ui/element_list_box.h"
#include "game/ui/element_node.h"
#include "game/ui/element_owner.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;

namespace {

ElementListBox& Box(uint32_t box) { return GuestRef<ElementListBox>(box); }

// Draws the node inside one placement record and one state entry (a full stack refuses the push
// and its pop alike).
template <typename F>
void DrawPlaced(uint32_t state, uint32_t placement, F draw) {
  ElementSmallArrayAppend(state, placement);
  ElementStatePush(state);
  draw();
  ElementStatePop(state);
  ElementDrawStatePopRecord(state);
}

void DrawSection(uint32_t state, uint32_t node, float clock, const ElementRect16& area, uint32_t placement) {
  if (node == 0) return;
  ElementNodeSetScalar(node, clock, 0);
  GuestRef<ElementPartOrigin>(placement).origin = ElementPoint16{area.left, area.top};
  DrawPlaced(state, placement, [&] { ElementCallSlot(node, kNodeSlotDraw); });
}

uint32_t VectorCount(const ElementPtrVector& v, uint32_t size) {
  return v.begin != 0 && v.end >= v.begin ? (v.end - v.begin) / size : 0;
}

// The column of the child: the first k whose name hash is the child's key word, among the
// columns the row has cells for; -1 when none.
int32_t ChildColumn(uint32_t box, uint32_t row, uint32_t child) {
  const ElementPtrVector& columns = Box(box).columns.v;
  const uint32_t cells = VectorCount(GuestRef<ElementListRow>(row).cells.v, sizeof(ElementListCell));
  const uint32_t n = std::min(VectorCount(columns, 4), cells);
  const uint32_t key = GuestRef<ElementChildLink>(child).name_id;
  for (uint32_t k = 0; k < n; ++k) {
    if (GuestRef<be<uint32_t>>(columns.begin + 4 * k) == key) return int32_t(k);
  }
  return -1;
}

void DrawCells(uint32_t box, uint32_t state, int16_t row_index, uint32_t row, uint32_t node) {
  ElementDrawState& s = GuestRef<ElementDrawState>(state);
  const uint32_t row_text = ElementStdWideStringText(row);
  // The child vector is read again before each child: a drawn child may change it.
  for (uint32_t j = 0; j < VectorCount(GuestRef<ElementNode>(node).links, 4); ++j) {
    const uint32_t child = GuestRef<be<uint32_t>>(GuestRef<ElementNode>(node).links.begin + 4 * j);
    if (child == 0) continue;
    const int32_t k = ChildColumn(box, row, child);
    if (k < 0) {
      s.override_text = row_text;
      ElementDraw(child);
      continue;
    }
    const uint32_t cell = GuestRef<ElementListRow>(row).cells.v.begin + uint32_t(k) * uint32_t(sizeof(ElementListCell));
    s.override_text = ElementStdWideStringText(cell);
    s.override_value = uint32_t(GuestRef<ElementListCell>(cell).word28);
    if ((Box(box).flags & ElementListBoxFlags::kColumnMovesDisabled) == 0) {
      ElementListBoxCellState(box, row_index, int8_t(k), j);
    }
    ElementDraw(child);
    s.override_text = 0;
    s.override_value = 0;
  }
}

}  // namespace

void ElementListBoxDrawRow(uint32_t box, int16_t row, uint32_t placement) {
  const uint32_t count = ElementListRowCount(box);
  // A negative row (a first visible row gone below 0) draws nothing, as one past the rows.
  if (row < 0 || uint32_t(row) >= count) return;
  const uint32_t state = *g_element_draw_state;
  const uint32_t node = Box(box).rows_template.target;
  if (state == 0 || node == 0) return;
  const uint32_t r = ElementListRowAt(box, uint32_t(row));
  if (Box(box).flags & ElementListBoxFlags::kColumnMovesDisabled) {
    ElementNodeSetScalar(node, float(GuestRef<ElementListRow>(r).clock), 0);
  }
  Box(box).drawn_row = row;
  ElementSmallArrayAppend(state, placement);
  ElementDrawState& s = GuestRef<ElementDrawState>(state);
  s.override_text = ElementStdWideStringText(r);
  ElementStatePush(state);
  if (ElementListColumnCount(box) == 0) {
    ElementCallSlot(node, kNodeSlotDraw);
  } else {
    DrawCells(box, state, row, r, node);
  }
  ElementStatePop(state);
  GuestRef<ElementDrawState>(state).override_text = 0;
  ElementDrawStatePopRecord(state);
}

void ElementListBoxDraw(uint32_t box) {
  ElementListBox& l = Box(box);
  l.drawn_row = 0;
  if (l.flags & ElementListBoxFlags::kLayoutDirty) {
    ElementListBoxRefreshUpMark(box);
    ElementListBoxRefreshDownMark(box);
    ElementElementLayout(box);
    l.flags = uint8_t(l.flags & ~ElementListBoxFlags::kLayoutDirty);
  }
  const uint32_t state = *g_element_draw_state;
  if (state == 0) return;
  ElementColourPush(state, GuestRef<ElementPartOrigin>(l.placement_address).base.colour);

  bridge::GuestStackFrame frame;
  const uint32_t placement = frame.Local<ElementPartOrigin>().address();
  GuestRef<ElementPartOrigin>(placement) = ElementPartOrigin{};
  GuestRef<ElementPartOrigin>(placement).base.class_table = g_element_placement_table.address();
  GuestRef<ElementPartOrigin>(placement).base.colour = kListPlacementColour;
  {
    OwnerTextLock lock(*render::g_element_owner);
    DrawSection(state, l.header_template.target, l.header_clock, l.header_area, placement);
    if (const uint32_t node = l.rows_template.target; node != 0) {
      const uint32_t bounds = frame.Local<ElementRect16>().address();
      ElementNodeChildBounds(node, bounds);
      const ElementRect16& b = GuestRef<ElementRect16>(bounds);
      const int16_t step = int16_t(b.bottom - b.top + l.row_spacing);
      ElementPartOrigin& p = GuestRef<ElementPartOrigin>(placement);
      p.origin = ElementPoint16{l.rows_area.left, l.rows_area.top};
      for (int16_t i = 0; i < int16_t(l.rows_shown); ++i) {
        ElementListBoxDrawRow(box, int16_t(l.first_visible + i), placement);
        p.origin.y = int16_t(p.origin.y + step);
      }
    }
  }
  DrawSection(state, l.footer_template.target, l.footer_clock, l.footer_area, placement);
  ElementColourPop(state);
}

TARN_GUEST_FUNCTION(ElementListBoxDraw);

}  // namespace tarn::ui
