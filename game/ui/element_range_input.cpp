// The range control as a target: key and pointer input after the control's handler stack, the
// control's state followed, the hit test, the pointer mapped onto the track, the thumb's anchor,
// and the drawing of its four parts.
#include <algorithm>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/ui/element_binary_records.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_child.h"
#include "game/ui/element_draw_state.h"
#include "game/ui/element_handlers.h"
#include "game/ui/element_node.h"
#include "game/ui/element_range.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;

namespace {

// This yields a reference into guest memory, not a copy, so writes through it change the control
// at once and a reference kept across a call sees what that call changed.
ElementRange& Range(uint32_t range) { return GuestRef<ElementRange>(range); }
// Parts count from 1, so `part` must name a real part. With 8-byte rectangles, part 1 lies at the
// start of part_rects and part 3 lies 16 bytes further on.
uint32_t RectOf(uint32_t range, int32_t part) {
  return range + uint32_t(offsetof(ElementRange, part_rects)) + uint32_t(part - 1) * uint32_t(sizeof(ElementRect16));
}
uint32_t PointerOf(uint32_t input) { return input + uint32_t(offsetof(ElementEventRecord, point)); }
bool Contains(uint32_t range, int32_t part, uint32_t point) {
  return ElementRect16ContainsPoint(RectOf(range, part), point) != 0;
}
void ClearDragging(uint32_t range) {
  Range(range).flags = uint8_t(Range(range).flags & ~ElementRangeFlags::kDragging);
}
// The control's Activate, through its class, told the new rounded position.
uint32_t Activate(uint32_t control, int32_t rounded) {
  return ElementCallSlot<uint32_t>(control, kLinkSlotActivate, uint32_t(rounded));
}

// A directional input along the bar's axis steps the position when that step can be made; false
// when the direction lies across the bar.
bool StepAlong(uint32_t range, uint32_t type, bool& stepped) {
  // The reversed flag swaps the two directions. On a horizontal bar, input 39 steps up when
  // reversed is 0 and down otherwise, and 37 does the opposite. On a vertical bar, 38 steps up
  // when reversed is 0.
  const ElementRange& r = Range(range);
  const bool vertical = r.orientation == 1;
  bool up = false;
  if (!vertical && (type == 37 || type == 39)) {
    up = (type == 39) == (r.reversed == 0);
  } else if (vertical && (type == 38 || type == 40)) {
    up = (type == 38) == (r.reversed == 0);
  } else {
    return false;
  }
  // At a limit `stepped` becomes false while the function still returns true, so the caller can
  // tell a bar that is at its end from a direction that lies across it.
  stepped = up ? ElementRangeBelowEnd(range) : ElementRangeAboveStart(range);
  if (stepped) up ? ElementRangeStepUp(range) : ElementRangeStepDown(range);
  return true;
}

// The directions of ElementCategoryListVisit for inputs 37 to 40.
uint32_t VisitDirection(uint32_t type) {
  // The default stands for input 40, because ElementRangeOnKey calls this only for 37 to 40.
  switch (type) {
    case 37: return 2;
    case 38: return 0;
    case 39: return 3;
    default: return 1;
  }
}

}  // namespace

// A disabled range answers no part at all, which also keeps ElementRangeOnPress from moving it.
int32_t ElementRangeHitTest(uint32_t range, uint32_t point) {
  if ((Range(range).flags & ElementRangeFlags::kEnabled) == 0) return kRangePartNone;
  const bool mirrored = ElementRangeMirrored(range);
  const auto can_move = [&](int32_t button) {
    // Mirroring swaps which end a button leads to. Unmirrored, the first button leads to the start
    // and needs a position above it; mirrored, it leads to the end and needs a position below
    // that.
    const bool start_side = (button == kRangePartFirstButton) != mirrored;
    return start_side ? ElementRangeAboveStart(range) : ElementRangeBelowEnd(range);
  };
  for (int32_t button : {kRangePartFirstButton, kRangePartSecondButton}) {
    // A button that cannot move the position is not a hit, and the point goes on to the thumb and
    // track tests.
    if (Contains(range, button, point) && can_move(button)) return button;
  }
  // The thumb comes before the track, so a point inside both rectangles takes hold of the thumb.
  if (Contains(range, kRangePartThumb, point)) return kRangePartThumb;
  if (Contains(range, kRangePartTrack, point)) return kRangePartTrack;
  return kRangePartNone;
}

// Maps the pointer to a position so that the thumb's centre lands under it. Take a horizontal
// track from 0 to 124, a thumb 20 wide and a margin of 2: low is 12, high is 112 and travel is
// 100. With a range of 0 to 50, a pointer at 37 gives 50 * 25 / 100 = 12.5, or 37.5 when reversed
// is 1.
void ElementRangeSetPositionFromPoint(uint32_t range, uint32_t point) {
  const ElementRange& r = Range(range);
  const bool vertical = r.orientation != 0;
  const ElementRect16 thumb = r.part_rects[kRangePartThumb - 1];
  const ElementRect16 track = r.part_rects[kRangePartTrack - 1];
  const ElementPoint16 p = GuestRef<ElementPoint16>(point);
  const int32_t c = vertical ? p.y.get() : p.x.get();
  // Half the thumb plus the margin is kept off both ends of the track, since the thumb's centre
  // cannot get closer to them than that.
  const int32_t t = (vertical ? thumb.bottom - thumb.top : thumb.right - thumb.left) / 2 + r.track_margin;
  const int32_t low = (vertical ? track.top.get() : track.left.get()) + t;
  const int32_t high = (vertical ? track.bottom.get() : track.right.get()) - t;
  // A track no longer than thumb and margins has no travel to map onto: the position stays (a
  // ratio over 0 would be infinite or NaN, and a NaN position tells the listeners on every call).
  const int32_t travel = high - low;
  if (travel <= 0) return;
  const float start = float(r.start.get()), end = float(r.end.get());
  const bool reversed = r.reversed != 0;
  float value;
  if (c < low) {
    // Outside the travel the position is set to exactly one limit. Pixel rows grow downwards, so
    // on an unreversed vertical bar a pointer above the travel gives the end and one below it
    // gives the start.
    value = vertical != reversed ? end : start;
  } else if (c > high) {
    value = vertical != reversed ? start : end;
  } else {
    // The subtraction is done unsigned, so extreme limits wrap instead of causing signed overflow.
    const float width = float(int32_t(uint32_t(r.end.get()) - uint32_t(r.start.get())));
    const float along = (width * float(c - low)) / float(travel);
    const bool from_end = vertical ? r.reversed == 0 : r.reversed == 1;
    value = from_end ? start + (width - along) : start + along;
  }
  ElementRangeSetPosition(range, value);
}

// The layout runs first so that the thumb rectangle is current. The anchor is the middle of the
// thumb's width, a quarter of its height above the bottom: left 10, right 30, top 40 and bottom 60
// give (20, 55).
void ElementRangeThumbAnchor(uint32_t range, uint32_t out) {
  ElementRangeLayout(range);
  const ElementRect16 t = Range(range).part_rects[kRangePartThumb - 1];
  GuestRef<ElementPoint16>(out) = ElementPoint16{int16_t(t.left + (t.right - t.left) / 2),
                                                 int16_t(t.bottom - (t.bottom - t.top) / 4)};
}

uint32_t ElementRangeOnKey(uint32_t range, uint32_t control, uint32_t input) {
  const uint32_t walked = ElementHandlerStackDispatch6(control, input);
  // Read after the handler walk, so a change the handlers made themselves does not count as this
  // key's change.
  const int32_t before = ElementRangeRounded(range);
  const uint32_t type = GuestRef<ElementEventRecord>(input).code;
  const bool mirrored = ElementRangeMirrored(range);
  if (type == kRangeInputToEnd) {
    // On a mirrored range the two jump inputs trade limits, just as the two buttons trade
    // directions.
    ElementRangeSetPositionInt(range, mirrored ? Range(range).start : Range(range).end);
  } else if (type == kRangeInputToStart) {
    ElementRangeSetPositionInt(range, mirrored ? Range(range).end : Range(range).start);
  } else if (type >= 37 && type <= 40) {
    bool stepped = false;
    // The input goes on to the category list both when it lies across the bar and when the bar is
    // already at its limit.
    if (!StepAlong(range, type, stepped) || !stepped) ElementCategoryListVisit(control, VisitDirection(type));
  }
  // Any key that gets here ends a pointer interaction, including a drag in progress, even when it
  // moved nothing.
  ElementRangeSetPressedPart(range, kRangePartNone);
  ElementRangeSetHoveredPart(range, kRangePartNone);
  ClearDragging(range);
  const int32_t after = ElementRangeRounded(range);
  // Only a change of the rounded position activates the control, and Activate's result then
  // replaces that of the handler walk.
  return after != before ? Activate(control, after) : walked;
}
TARN_GUEST_FUNCTION(ElementRangeOnKey);

uint32_t ElementRangeOnPress(uint32_t range, uint32_t control, uint32_t input) {
  ElementHandlerStackDispatch8(control, input);
  const uint32_t point = PointerOf(input);
  // The hit test decides what the press does. Where it finds no part, the switch below leaves the
  // position alone.
  ElementRangeSetPressedPart(range, ElementRangeHitTest(range, point));
  ElementRangeSetHoveredPart(range, Range(range).pressed_part);
  const int32_t before = ElementRangeRounded(range);
  const bool mirrored = ElementRangeMirrored(range);
  switch (int32_t(Range(range).pressed_part)) {
    case kRangePartFirstButton: mirrored ? ElementRangeStepUp(range) : ElementRangeStepDown(range); break;
    case kRangePartSecondButton: mirrored ? ElementRangeStepDown(range) : ElementRangeStepUp(range); break;
    case kRangePartThumb:
      // Only a press on the thumb starts a drag; one on the track moves the position once. Because
      // the mapping centres the thumb on the pointer, pressing the thumb off its centre can
      // already shift the position.
      Range(range).flags = uint8_t(Range(range).flags | ElementRangeFlags::kDragging);
      ElementRangeSetPositionFromPoint(range, point);
      break;
    case kRangePartTrack: ElementRangeSetPositionFromPoint(range, point); break;
    default: break;
  }
  if (const int32_t after = ElementRangeRounded(range); after != before) Activate(control, after);
  return 0;
}
TARN_GUEST_FUNCTION(ElementRangeOnPress);

uint32_t ElementRangeOnRelease(uint32_t range, uint32_t control, uint32_t input) {
  ElementHandlerStackDispatch9(control, input);
  ElementRangeSetPressedPart(range, kRangePartNone);
  // The hovered part is worked out afresh from the release point, as the pointer may have left the
  // pressed part during a drag.
  ElementRangeSetHoveredPart(range, ElementRangeHitTest(range, PointerOf(input)));
  ClearDragging(range);
  return 0;
}
TARN_GUEST_FUNCTION(ElementRangeOnRelease);

uint32_t ElementRangeOnMove(uint32_t range, uint32_t control, uint32_t input) {
  ElementHandlerStackDispatch11(control, input);
  const uint32_t point = PointerOf(input);
  if ((Range(range).flags & ElementRangeFlags::kDragging) == 0) {
    ElementRangeSetHoveredPart(range, ElementRangeHitTest(range, point));
    // Moving off the pressed part drops the press, and moving back does not restore it.
    if (Range(range).pressed_part != Range(range).hovered_part) ElementRangeSetPressedPart(range, kRangePartNone);
    return 0;
  }
  const int32_t before = ElementRangeRounded(range);
  // While dragging there is no hit test, so the pointer may leave the thumb and still move it;
  // beyond the travel the position stays at a limit.
  ElementRangeSetPositionFromPoint(range, point);
  if (const int32_t after = ElementRangeRounded(range); after != before) Activate(control, after);
  return 0;
}
TARN_GUEST_FUNCTION(ElementRangeOnMove);

uint32_t ElementRangeOnLeave(uint32_t range, uint32_t control) {
  ElementHandlerStackDispatch13(control);
  // The dragging flag is left set, so moves that still arrive go on dragging until a release or a
  // key clears it.
  ElementRangeSetPressedPart(range, kRangePartNone);
  ElementRangeSetHoveredPart(range, kRangePartNone);
  return 0;
}
TARN_GUEST_FUNCTION(ElementRangeOnLeave);

void ElementRangeOnOwnerState(uint32_t range, uint32_t control) {
  const uint8_t state = GuestRef<ElementChildLink>(control).flags;
  ElementRange& r = Range(range);
  const uint8_t before = r.flags;
  uint8_t after = uint8_t(before & ~(ElementRangeFlags::kHighlighted | ElementRangeFlags::kEnabled));
  if (state & ElementLinkFlags::kFocused) after |= ElementRangeFlags::kHighlighted;
  // A range whose end is not above its start has nothing to scroll, so it stays disabled even when
  // its control is enabled, for example with start and end both 0.
  const bool span = int32_t(uint32_t(r.end.get()) - uint32_t(r.start.get())) > 0;
  if ((state & ElementLinkFlags::kEnabled) != 0 && span) after |= ElementRangeFlags::kEnabled;
  // The new flags are stored before the refreshes below, which work on the range itself and so
  // find its new state.
  r.flags = after;
  const bool highlight_changed = ((before ^ after) & ElementRangeFlags::kHighlighted) != 0;
  if (highlight_changed) ElementRangeRefreshThumb(range);
  if (((before ^ after) & ElementRangeFlags::kEnabled) != 0) {
    ElementRangeRefreshTrack(range);
    // A highlight change has already refreshed the thumb, so it is done here only when that did
    // not happen.
    if (!highlight_changed) ElementRangeRefreshThumb(range);
  }
}
TARN_GUEST_FUNCTION(ElementRangeOnOwnerState);

void ElementRangeDraw(uint32_t range) {
  ElementRangeLayout(range);
  // The buttons' refresh is put off until a draw, and this happens even when there is no drawing
  // state to draw with.
  if (Range(range).flags & ElementRangeFlags::kButtonRefreshPending) {
    ElementRangeRefreshFirstButton(range);
    ElementRangeRefreshSecondButton(range);
    Range(range).flags = uint8_t(Range(range).flags & ~ElementRangeFlags::kButtonRefreshPending);
  }
  const uint32_t state = *g_element_draw_state;
  if (state == 0) return;
  const uint32_t tint = GuestRef<ElementPart>(Range(range).current_part).colour;
  // One colour covers all four parts; the pop after the loop matches this push.
  ElementColourPush(state, tint);
  bridge::GuestStackFrame frame;
  const uint32_t record = frame.Local<ElementPartOrigin>().address();
  // The thumb comes last so that it is drawn over the track, and a disabled range shows none.
  for (int32_t part : {kRangePartFirstButton, kRangePartSecondButton, kRangePartTrack, kRangePartThumb}) {
    if (part == kRangePartThumb && (Range(range).flags & ElementRangeFlags::kEnabled) == 0) continue;
    const uint32_t node = Range(range).bindings[part - 1].target;
    // Skipping a missing node here, before anything is pushed, keeps the pushes and pops below in
    // balance.
    if (node == 0) continue;
    ElementNodeSetScalar(node, float(Range(range).part_times[part - 1]), 0);
    ElementPartOriginCtor(record);
    const ElementRect16 at = Range(range).part_rects[part - 1];
    // The part's top left corner goes onto the drawing state's record stack as the origin for the
    // node's draw, and is popped again before the next part.
    GuestRef<ElementPartOrigin>(record).origin = ElementPoint16{at.left, at.top};
    ElementSmallArrayAppend(state, record);
    ElementStatePush(state);
    ElementCallSlot(node, kNodeSlotDraw);
    ElementStatePop(state);
    ElementDrawStatePopRecord(state);
  }
  ElementColourPop(state);
}
TARN_GUEST_FUNCTION(ElementRangeDraw);

uint32_t ElementRangeKind(uint32_t) { return kElementKindRange; }
TARN_GUEST_FUNCTION(ElementRangeKind);
// The range's target class: the framework's basic target's, with the range's own operations.
void ElementRangeTablesStaticInit() {
  ElementClassTable& t = *g_element_range_table;
  // The whole table is copied first, since a later copy would overwrite the range's own slots. The
  // basic target's table must already be filled when this runs; slots not set below, such as key
  // up and focus change, keep its entries.
  t = GuestRef<ElementClassTable>(g_element_basic_target_table.address());
  t.slots[kTargetSlotDelete] = TARN_GUEST_ADDRESS(ElementRangeDeletingDtor);
  t.slots[kTargetSlotKeyDown] = TARN_GUEST_ADDRESS(ElementRangeOnKey);
  t.slots[kTargetSlotKind] = TARN_GUEST_ADDRESS(ElementRangeKind);
  t.slots[kTargetSlotBounds] = TARN_GUEST_ADDRESS(ElementRangeBounds);
  t.slots[kTargetSlotAdvance] = TARN_GUEST_ADDRESS(ElementRangeAdvance);
  t.slots[kTargetSlotEnabledChanged] = TARN_GUEST_ADDRESS(ElementRangeOnOwnerState);
  t.slots[kTargetSlotPress] = TARN_GUEST_ADDRESS(ElementRangeOnPress);
  t.slots[kTargetSlotRelease] = TARN_GUEST_ADDRESS(ElementRangeOnRelease);
  t.slots[kTargetSlotMove] = TARN_GUEST_ADDRESS(ElementRangeOnMove);
  t.slots[kTargetSlotLeave] = TARN_GUEST_ADDRESS(ElementRangeOnLeave);
  t.slots[kTargetSlotDraw] = TARN_GUEST_ADDRESS(ElementRangeDraw);
  t.slots[kTargetSlotAccept] = TARN_GUEST_ADDRESS(ElementAcceptRange);
}
TARN_GUEST_FUNCTION(ElementRangeTablesStaticInit);

}  // namespace tarn::ui
