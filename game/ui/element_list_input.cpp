// The list box's selection, pointer targets and column cursor as its host's events move them,
// with the hand-over to the neighbouring element where the selection cannot move further.
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_child.h"
#include "game/ui/element_list_box.h"
#include "game/ui/element_node.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;

namespace {

enum Direction : uint32_t { kUp = 0, kDown = 1, kLeft = 2, kRight = 3 };

ElementListBox& Box(uint32_t box) { return GuestRef<ElementListBox>(box); }
int32_t Count(uint32_t box) { return int32_t(ElementListRowCount(box)); }
bool Active(uint32_t box) { return (Box(box).flags & ElementListBoxFlags::kActive) != 0; }
// Gives the address of the point inside the event record, not a copy, because the hit tests take
// guest addresses.
uint32_t PointOf(uint32_t event) { return event + uint32_t(offsetof(ElementEventRecord, point)); }
bool In(uint32_t box, size_t area, uint32_t point) {
  return ElementRect16ContainsPoint(box + uint32_t(area), point) != 0;
}

// Zero or more is a row index and the two marks have values of their own; a target that is none of
// these refreshes nothing.
void RefreshTarget(uint32_t box, int16_t target) {
  if (target >= 0) {
    ElementListBoxRefreshRow(box, target);
  } else if (target == kListTargetUpMark) {
    ElementListBoxRefreshUpMark(box);
  } else if (target == kListTargetDownMark) {
    ElementListBoxRefreshDownMark(box);
  }
}

// The new target is stored before either refresh, because the refresh functions read hover and
// pressed from the box to choose a state. When hover goes from row 2 to row 5, row 2 is refreshed
// with hover already at 5 and so loses the hover look, then row 5 gains it. Setting the same
// target again returns early and applies no state.
void SetTarget(uint32_t box, be<int16_t>& field, int16_t target) {
  const int16_t before = field;
  field = target;
  if (target == before) return;
  RefreshTarget(box, before);
  RefreshTarget(box, target);
}

void ClearTargets(uint32_t box) {
  ElementListBoxSetPressed(box, kListTargetNone);
  ElementListBoxSetHover(box, kListTargetNone);
}

}  // namespace

// The row is stored without a range check; ElementListBoxRefreshRow ignores an index outside the
// rows, so "no selection" may be passed here, as clearing the rows does. The new row must be in
// the box before the scroll and the refreshes, which read it from there.
void ElementListBoxSetSelection(uint32_t box, int16_t row, uint8_t force_refresh, uint8_t scroll_into_view) {
  const int16_t old = Box(box).selected;
  const int32_t last = Count(box) - 1;
  const bool was_first = old == 0, was_last = old == last;
  Box(box).selected = row;
  // A list box without a range element scrolls to the selection even when the caller did not ask
  // for it.
  if (scroll_into_view != 0 || Box(box).range == 0u) ElementListBoxScrollToSelection(box);
  if (row != old || force_refresh != 0) {
    ElementListBoxRefreshRow(box, old);
    ElementListBoxRefreshRow(box, Box(box).selected);
  }
  // A mark is disabled while the selection stands at its end of the list, so it needs a refresh
  // both on reaching that end and on leaving it. With 5 rows, going from 0 to 1 refreshes the up
  // mark through was_first, and going from 3 to 4 refreshes the down mark because last is 4.
  if (Box(box).selected == 0 || was_first) ElementListBoxRefreshUpMark(box);
  if (Box(box).selected == last || was_last) ElementListBoxRefreshDownMark(box);
}

uint32_t ElementListBoxSelectFirst(uint32_t box) {
  if (Count(box) == 0 || Box(box).selected == 0) return 0;
  ElementListBoxSetSelection(box, 0, 0, 1);
  return 1;
}

// An empty list makes last -1, which the first test turns away before it could be selected.
uint32_t ElementListBoxSelectLast(uint32_t box) {
  const int32_t last = Count(box) - 1;
  if (last < 0 || Box(box).selected == last) return 0;
  ElementListBoxSetSelection(box, int16_t(last), 0, 1);
  return 1;
}

uint32_t ElementListBoxSelectPrevious(uint32_t box) {
  const int16_t s = Box(box).selected;
  // Above "no selection" there is no row: the up key hands over instead.
  if (Count(box) == 0 || s < 0) return 0;
  if (s != 0) {
    ElementListBoxSetSelection(box, int16_t(s - 1), 0, 1);
    return 1;
  }
  // A wrap reports a move even if ElementListBoxSelectLast changes nothing, as in a list of one
  // row, so the key is not handed to a neighbour.
  if ((Box(box).flags & ElementListBoxFlags::kWrap) == 0) return 0;
  ElementListBoxSelectLast(box);
  return 1;
}

// With no selection (-1) the sum below is 0, so the first press of the down key selects row 0. In
// a list of 4 rows, row 3 gives 4, which equals the count and leaves only the wrap.
uint32_t ElementListBoxSelectNext(uint32_t box) {
  const int32_t s = Box(box).selected;
  if (Count(box) == 0) return 0;
  if (s + 1 != Count(box)) {
    ElementListBoxSetSelection(box, int16_t(s + 1), 0, 1);
    return 1;
  }
  if ((Box(box).flags & ElementListBoxFlags::kWrap) == 0) return 0;
  ElementListBoxSelectFirst(box);
  return 1;
}

void ElementListBoxSetHover(uint32_t box, int16_t target) { SetTarget(box, Box(box).hover, target); }
void ElementListBoxSetPressed(uint32_t box, int16_t target) { SetTarget(box, Box(box).pressed, target); }

// The host's own handlers run first, and their result is returned when the box is inactive or the
// key is not one of the list's. A key in the list's range returns 1 even if nothing moved.
uint32_t ElementListBoxOnKey(uint32_t box, uint32_t host, uint32_t event) {
  const uint32_t r = ElementHandlerStackDispatch6(host, event);
  const uint32_t code = GuestRef<ElementEventRecord>(event).code;
  if (!Active(box) || code < ElementListKey::kEnd || code > ElementListKey::kDown) return r;
  const bool columns = (Box(box).flags & ElementListBoxFlags::kColumnMovesDisabled) == 0;
  uint32_t moved = 0;
  bool row_move = true;
  switch (code) {
    case ElementListKey::kEnd: moved = ElementListBoxSelectLast(box); break;
    case ElementListKey::kHome: moved = ElementListBoxSelectFirst(box); break;
    case ElementListKey::kUp:
      moved = ElementListBoxSelectPrevious(box);
      // Only the four direction keys hand over to a neighbour when they cannot move; End and Home
      // do nothing more at their end of the list.
      if (moved == 0) ElementCategoryListVisit(host, kUp);
      break;
    case ElementListKey::kDown:
      moved = ElementListBoxSelectNext(box);
      if (moved == 0) ElementCategoryListVisit(host, kDown);
      break;
    case ElementListKey::kLeft:
      row_move = false;
      moved = columns ? ElementListBoxColumnPrev(box) : 0;
      if (moved == 0) ElementCategoryListVisit(host, kLeft);
      break;
    default:
      row_move = false;
      moved = columns ? ElementListBoxColumnNext(box) : 0;
      if (moved == 0) ElementCategoryListVisit(host, kRight);
      break;
  }
  if (moved != 0) {
    ElementCallSlot(host, kLinkSlotGainFocus);
    // Dropping the pointer targets also ends a press in progress, so a later release cannot click
    // the row that was under the pointer. A column move leaves them alone.
    if (row_move) ClearTargets(box);
  }
  return 1;
}
TARN_GUEST_FUNCTION(ElementListBoxOnKey);

// Unlike the key handler, a code that is not listed here returns the host handlers' result and
// leaves the pointer targets as they are.
uint32_t ElementListBoxOnCommand(uint32_t box, uint32_t host, uint32_t event) {
  const uint32_t r = ElementHandlerStackDispatch7(host, event);
  if (!Active(box)) return r;
  switch (uint32_t(GuestRef<ElementEventRecord>(event).code)) {
    case ElementListKey::kEnter: case ElementListKey::kSelect: ElementCallSlot(host, kLinkSlotActivate); break;
    case ElementListKey::kEscape: case ElementListKey::kBack: case ElementListKey::kCancel:
      ElementCallSlot(host, kLinkSlotCancel);
      break;
    default: return r;
  }
  ClearTargets(box);
  return 1;
}
TARN_GUEST_FUNCTION(ElementListBoxOnCommand);

uint32_t ElementListBoxOnPress(uint32_t box, uint32_t host, uint32_t event) {
  ElementHandlerStackDispatch8(host, event);
  if (!Active(box)) return 1;
  // Pressed and hover start out on the same target; ElementListBoxOnMove ends the press as soon as
  // they differ.
  ElementListBoxSetPressed(box, ElementListBoxTargetAt(box, PointOf(event)));
  ElementListBoxSetHover(box, Box(box).pressed);
  return 0;
}
TARN_GUEST_FUNCTION(ElementListBoxOnPress);

uint32_t ElementListBoxOnMove(uint32_t box, uint32_t host, uint32_t event) {
  ElementHandlerStackDispatch11(host, event);
  if (!Active(box)) return 1;
  ElementListBoxSetHover(box, ElementListBoxTargetAt(box, PointOf(event)));
  // Leaving the pressed target cancels the press for good. If row 3 is pressed and the pointer
  // goes to row 4 and back, row 3 is only hovered and a release there does not click.
  if (Box(box).hover != Box(box).pressed) ElementListBoxSetPressed(box, kListTargetNone);
  return 0;
}
TARN_GUEST_FUNCTION(ElementListBoxOnMove);

uint32_t ElementListBoxOnRelease(uint32_t box, uint32_t host, uint32_t event) {
  ElementHandlerStackDispatch9(host, event);
  if (!Active(box)) return 1;
  const uint32_t point = PointOf(event);
  const ElementListBox& l = Box(box);
  // A mark acts only if the press began on it and the pointer is still inside its area. The
  // selection then moves by one row, and the host gains focus only if it did move.
  if (l.header_template.target != 0u && In(box, offsetof(ElementListBox, header_area), point) &&
      l.pressed == kListTargetUpMark) {
    if (ElementListBoxSelectPrevious(box) != 0) ElementCallSlot(host, kLinkSlotGainFocus);
  } else if (l.footer_template.target != 0u && In(box, offsetof(ElementListBox, footer_area), point) &&
             l.pressed == kListTargetDownMark) {
    if (ElementListBoxSelectNext(box) != 0) ElementCallSlot(host, kLinkSlotGainFocus);
  } else {
    const int16_t row = ElementListBoxRowAt(box, point);
    // The row under the pointer must be the row that was pressed; a release on a gap or outside
    // gives -1 and clicks nothing.
    if (row >= 0 && row == Box(box).pressed) {
      // No scroll is requested, since a row that was hit already lies in the window. Selection
      // comes first, then focus, then activation, so the activate slot runs with the clicked row
      // selected.
      ElementListBoxSetSelection(box, row, 0, 0);
      ElementCallSlot(host, kLinkSlotGainFocus);
      ElementCallSlot(host, kLinkSlotActivate);
    }
  }
  // Cleared last because the tests above read it. Hover stays, as the pointer may still be over
  // the target.
  ElementListBoxSetPressed(box, kListTargetNone);
  return 0;
}
TARN_GUEST_FUNCTION(ElementListBoxOnRelease);

uint32_t ElementListBoxOnLeave(uint32_t box, uint32_t host, uint32_t) {
  ElementHandlerStackDispatch13(host);
  if (!Active(box)) return 1;
  ClearTargets(box);
  return 0;
}
TARN_GUEST_FUNCTION(ElementListBoxOnLeave);

// The flag is updated before the refresh because ElementListBoxRefreshRow reads kHostFocused when
// it decides whether the selected row is highlighted. An unchanged focus refreshes nothing.
void ElementListBoxOnFocusChange(uint32_t box, uint32_t host) {
  const bool focused = (GuestRef<ElementControl>(host).base.flags & ElementLinkFlags::kFocused) != 0;
  ElementListBox& l = Box(box);
  const bool was = (l.flags & ElementListBoxFlags::kHostFocused) != 0;
  l.flags = uint8_t(focused ? l.flags | ElementListBoxFlags::kHostFocused : l.flags & ~ElementListBoxFlags::kHostFocused);
  if (focused != was) ElementListBoxRefreshRow(box, l.selected);
}
TARN_GUEST_FUNCTION(ElementListBoxOnFocusChange);

}  // namespace tarn::ui
