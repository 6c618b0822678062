// The range control's object: construction, bounds, position and listeners, the limit tests, the
// parts' looks, layout, bounds and advance. Its input and drawing are in element_range_input.cpp.
#include "game/ui/element_range.h"

#include <algorithm>
#include <limits>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/ui/element_bases.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_draw_state.h"
#include "game/ui/element_node.h"
#include "game/ui/element_owner.h"
#include "orvix/console/heaps.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;

bridge::PlacedGuestGlobal<ElementClassTable> g_element_range_table{"ui.element_range_table"};

namespace {

constexpr uint32_t kFreeFlag = 0x1;

ElementRange& Range(uint32_t range) { return GuestRef<ElementRange>(range); }
// The part must be 1 to 4: kRangePartNone would wrap to a huge index, so RefreshPart checks the
// range before it calls this.
uint32_t Index(int32_t part) { return uint32_t(part - 1); }
bool Enabled(uint32_t range) { return (Range(range).flags & ElementRangeFlags::kEnabled) != 0; }
// The difference wraps at 32 bits: from -2000000000 to 2000000000 it comes out as -294967296, so
// such a span counts as empty. ThumbOffset takes the same wrapped difference.
bool SpanPositive(int32_t start, int32_t end) { return int32_t(uint32_t(end) - uint32_t(start)) > 0; }

// The side each button moves the position to.
int32_t StartSideButton(uint32_t range) { return ElementRangeMirrored(range) ? kRangePartSecondButton : kRangePartFirstButton; }
int32_t EndSideButton(uint32_t range) { return ElementRangeMirrored(range) ? kRangePartFirstButton : kRangePartSecondButton; }

// Whether the button can still move the position.
bool ButtonCanMove(uint32_t range, int32_t button) {
  // A button is tied to a limit by the side it moves toward, not by its number, so reversing the
  // bar swaps which limit disables it.
  return button == StartSideButton(range) ? ElementRangeAboveStart(range) : ElementRangeBelowEnd(range);
}

void RefreshPart(uint32_t range, int32_t part);

// The limit refresh: the end-side button unless it could move before and after, then the start
// side likewise.
void LimitRefresh(uint32_t range, bool was_below_end, bool was_above_start) {
  // The flags come from before the change and the tests here see the state after it. With bounds 0
  // to 10, going from 9 to 10 makes the below-end test fail, so the end-side button is refreshed
  // and turns disabled; the start-side one could move both times and is left alone.
  if (!(ElementRangeBelowEnd(range) && was_below_end)) RefreshPart(range, EndSideButton(range));
  if (!(ElementRangeAboveStart(range) && was_above_start)) RefreshPart(range, StartSideButton(range));
}

uint32_t LookOf(uint32_t range, int32_t part) {
  const ElementRange& r = Range(range);
  const bool enabled = Enabled(range);
  const bool button = part == kRangePartFirstButton || part == kRangePartSecondButton;
  // The order of these tests is the priority of the looks. Disabled comes first, so a button still
  // held down when the position reaches its limit shows disabled, not pressed. The thumb and the
  // track have no limit test and turn disabled just with the whole control.
  if (!enabled || (button && !ButtonCanMove(range, part))) return kRangeLookDisabled;
  if (r.pressed_part == part) return kRangeLookPressed;
  if (r.hovered_part == part) return kRangeLookHovered;
  if (part == kRangePartThumb && (r.flags & ElementRangeFlags::kHighlighted) != 0) return kRangeLookHighlighted;
  return kRangeLookNormal;
}

bool SteppedNode(uint32_t node) {
  const uint32_t type = ElementCallSlot<uint32_t>(node, kNodeSlotType);
  return type == kNodeTypeStepTable || type == kNodeTypeStepTableB;
}

void RefreshPart(uint32_t range, int32_t part) {
  // The pressed and hovered setters pass kRangePartNone here when nothing was or will be marked,
  // and this test drops it before Index is used.
  if (part < kRangePartFirstButton || part > kRangePartTrack) return;
  const uint32_t i = Index(part);
  const ElementNamed binding = Range(range).bindings[i];
  const uint32_t node = binding.target;
  if (node == 0 || !SteppedNode(node)) return;
  const uint32_t look = LookOf(range, part);
  const uint8_t start = binding.handler != 0u
                            ? uint8_t(ElementCallSlot<uint32_t>(binding.handler, kHandlerSlotStartFlag))
                            : uint8_t{0};
  // A look past the node's table is refused there (logged): the part keeps its slots' values.
  ElementNodeApplyTableStep(node, look, 1, start);
  const ElementNode& n = GuestRef<ElementNode>(node);
  // The range keeps its own time and running flag for each part, and ElementRangeAdvance hands
  // those to the handler. They are taken from the node after the step is applied, so that the next
  // advance goes on from the new look instead of the old time.
  Range(range).part_times[i] = float(n.clock);
  Range(range).part_running[i] = (n.flags & ElementNodeFlags::kRunning) != 0 ? 1 : 0;
}

int16_t Length(const ElementRect16& r, bool vertical) {
  return int16_t(vertical ? r.bottom - r.top : r.right - r.left);
}

}  // namespace

uint32_t ElementRangeCtor(uint32_t range) {
  ElementRange& r = Range(range);
  // This points into the object itself, so a byte copy of a range would still refer to the default
  // part of the source.
  r.current_part = range + uint32_t(offsetof(ElementRange, default_part));
  ElementPartOriginCtor(range + uint32_t(offsetof(ElementRange, default_part)));
  r.class_table = g_element_range_table.address();
  for (be<float>& t : r.part_times) t = kRangeInitialPosition;
  for (uint32_t i = 0; i < kRangeParts; ++i) {
    ElementNamedCtor(range + uint32_t(offsetof(ElementRange, bindings) + i * sizeof(ElementNamed)));
  }
  ElementRange& built = Range(range);
  built.clients = ElementStdVector{};
  built.start = 0;
  built.end = kRangeInitialEnd;
  built.position = kRangeInitialPosition;
  built.track_margin = 0;
  built.pressed_part = kRangePartNone;
  built.hovered_part = kRangePartNone;
  built.orientation = 0;
  built.reversed = 0;
  for (ElementRect16& rect : built.part_rects) rect = ElementRect16{};
  for (uint8_t& running : built.part_running) running = 1;
  // Bits 0 to 2 keep what they held, while highlighted, dragging and whole numbers are cleared. A
  // byte of 0xFF becomes 0x07 | 0x48 = 0x4F. Enabled agrees with the initial bounds, whose span of
  // 10 is positive.
  built.flags = uint8_t((built.flags & ~ElementRangeFlags::kRangeBits) | ElementRangeFlags::kEnabled |
                        ElementRangeFlags::kButtonRefreshPending);
  return range;
}

void ElementRangeDtor(uint32_t range) {
  Range(range).class_table = g_element_range_table.address();
  // Just the array of listener addresses is freed. The listeners are not owned by the range, and
  // they are not told that it is going away.
  if (const uint32_t storage = Range(range).clients.v.begin; storage != 0) orvix::console::GuestOperatorDelete(storage);
  Range(range).clients.v = ElementPtrVector{};
  // The bindings are torn down in the reverse of the order they were built in, then the default
  // part, then the range's own base.
  for (uint32_t i = kRangeParts; i-- > 0;) {
    ElementNamedDtor(range + uint32_t(offsetof(ElementRange, bindings) + i * sizeof(ElementNamed)));
  }
  ElementBaseInit(range + uint32_t(offsetof(ElementRange, default_part)));
  ElementBaseInit(range);
}

uint32_t ElementRangeDeletingDtor(uint32_t range, uint32_t flags) {
  ElementRangeDtor(range);
  if (flags & kFreeFlag) orvix::console::GuestOperatorDelete(range);
  return range;
}
TARN_GUEST_FUNCTION(ElementRangeDeletingDtor);

int32_t ElementRangeRounded(uint32_t range) {
  // Position 2.4 becomes 2.9 and gives 2; position 2.5 becomes 3.0 and gives 3.
  return math::TruncateToInt32Saturated(double(float(Range(range).position) + kRangeRounding));
}

// ElementRangeLayout flips the thumb's offset in these same two cases, so both conditions have to
// change together or the buttons would push the thumb the wrong way.
bool ElementRangeMirrored(uint32_t range) {
  const ElementRange& r = Range(range);
  return (r.orientation == 1 && r.reversed == 0) || (r.orientation == 0 && r.reversed == 1);
}

bool ElementRangeBelowEnd(uint32_t range) {
  const ElementRange& r = Range(range);
  // The two modes differ close to the limit: at 9.6 with end 10 the rounded position is already 10
  // and the answer is false, while the plain float test still says true.
  if (r.flags & ElementRangeFlags::kWholeNumbers) return ElementRangeRounded(range) < r.end;
  return float(r.position) < float(r.end.get());
}

bool ElementRangeAboveStart(uint32_t range) {
  const ElementRange& r = Range(range);
  if (r.flags & ElementRangeFlags::kWholeNumbers) return ElementRangeRounded(range) > r.start;
  return float(r.position) > float(r.start.get());
}

void ElementRangeReset(uint32_t range, int32_t start, int32_t end) {
  // Both limits are tested against the old bounds, so this has to come before start and end are
  // written.
  const bool was_below_end = ElementRangeBelowEnd(range), was_above_start = ElementRangeAboveStart(range);
  ElementRange& r = Range(range);
  r.start = start;
  r.end = end;
  r.flags = uint8_t(SpanPositive(start, end) ? r.flags | ElementRangeFlags::kEnabled
                                             : r.flags & ~ElementRangeFlags::kEnabled);
  // The new bounds are already stored here, so the limit tests inside ElementRangeSetPosition see
  // them. A position within the bounds stays as it is, and listeners hear nothing of the new
  // bounds alone.
  if (float(r.position) > float(end)) {
    ElementRangeSetPosition(range, float(end));
  } else if (float(Range(range).position) < float(start)) {
    ElementRangeSetPosition(range, float(start));
  }
  // Needed even when the position did not move: at 5 in 0 to 10, a reset to 0 to 5 puts the
  // position at its end, and just this call compares the old bounds with the new ones and disables
  // the end-side button.
  LimitRefresh(range, was_below_end, was_above_start);
}

void ElementRangeSetPosition(uint32_t range, float position) {
  if (position == float(Range(range).position)) return;
  const bool was_below_end = ElementRangeBelowEnd(range), was_above_start = ElementRangeAboveStart(range);
  // Taken before the write, since listeners hear of whole-number changes and not of each float
  // change. Going from 2.1 to 2.4 stays at 2 and tells nobody; going from 2.4 to 2.6 tells them 3.
  const int32_t old_rounded = ElementRangeRounded(range);
  Range(range).position = position;
  LimitRefresh(range, was_below_end, was_above_start);
  if (ElementRangeRounded(range) == old_rounded) return;
  // Listeners may leave the vector (or others join) while it is walked: it is read again each time.
  for (uint32_t i = 0; i < ElementRangeClientCount(range); ++i) {
    const uint32_t listener = GuestRef<be<uint32_t>>(Range(range).clients.v.begin + 4 * i);
    if (listener != 0) {
      ElementCallSlot<uint32_t>(listener, kRangeListenerSlotPositionChanged, uint32_t(ElementRangeRounded(range)));
    }
  }
}

void ElementRangeSetPositionInt(uint32_t range, int32_t position) { ElementRangeSetPosition(range, float(position)); }

void ElementRangeStepDown(uint32_t range) {
  const float candidate = float(Range(range).position) - kRangeStep;
  const float start = float(Range(range).start.get());
  // From 0.4 with start 0 the candidate is -0.6, so the position becomes 0. At start already, the
  // same value is passed again and ElementRangeSetPosition returns at once, with no refresh and no
  // listener call.
  ElementRangeSetPosition(range, candidate > start ? candidate : start);
}

void ElementRangeStepUp(uint32_t range) {
  const float candidate = float(Range(range).position) + kRangeStep;
  const float end = float(Range(range).end.get());
  ElementRangeSetPosition(range, candidate < end ? candidate : end);
}

void ElementRangeRefreshFirstButton(uint32_t range) { RefreshPart(range, kRangePartFirstButton); }
void ElementRangeRefreshSecondButton(uint32_t range) { RefreshPart(range, kRangePartSecondButton); }
void ElementRangeRefreshThumb(uint32_t range) { RefreshPart(range, kRangePartThumb); }
void ElementRangeRefreshTrack(uint32_t range) { RefreshPart(range, kRangePartTrack); }

void ElementRangeSetPressedPart(uint32_t range, int32_t part) {
  const int32_t before = Range(range).pressed_part;
  // Stored before the refreshes because LookOf reads it: the old part must no longer match and the
  // new one must. Both are refreshed, as one loses the pressed look and the other gains it.
  Range(range).pressed_part = part;
  if (before == part) return;
  RefreshPart(range, before);
  RefreshPart(range, part);
}

void ElementRangeSetHoveredPart(uint32_t range, int32_t part) {
  const int32_t before = Range(range).hovered_part;
  // The same order as for the pressed part. A part that is also pressed goes on showing the
  // pressed look, which LookOf tests first.
  Range(range).hovered_part = part;
  if (before == part) return;
  RefreshPart(range, before);
  RefreshPart(range, part);
}

namespace {

// The thumb's offset along its travel, before the direction flip. The whole-number form wraps like
// the 32-bit arithmetic it stands for; the divisor is at least 1 there.
int32_t ThumbOffset(uint32_t range, int32_t travel) {
  const ElementRange& r = Range(range);
  const int32_t width = int32_t(uint32_t(r.end.get()) - uint32_t(r.start.get()));
  // An empty, inverted or wrapped span leaves the thumb at offset 0, and also keeps the divisions
  // below away from zero.
  if (width < 1) return 0;
  if (r.flags & ElementRangeFlags::kWholeNumbers) {
    // Rounding first makes the thumb jump between whole positions. With bounds 0 to 10, travel 80
    // and position 3.6, this gives 4 * 80 / 10 = 32, where the float form below gives 28.8, cut to
    // 28.
    const uint32_t moved = (uint32_t(ElementRangeRounded(range)) - uint32_t(r.start.get())) * uint32_t(travel);
    return int32_t(moved) / width;
  }
  const float f = float(travel) * (float(r.position) - float(r.start.get())) / float(width);
  return math::TruncateToInt32Saturated(double(f));
}

}  // namespace

void ElementRangeLayout(uint32_t range) {
  const uint32_t rects = range + uint32_t(offsetof(ElementRange, part_rects));
  const auto rect_of = [&](int32_t part) { return rects + Index(part) * uint32_t(sizeof(ElementRect16)); };
  for (int32_t part : {kRangePartFirstButton, kRangePartTrack, kRangePartSecondButton, kRangePartThumb}) {
    // A part with no bound node keeps this empty rectangle, so it takes up no length along the
    // bar, and nothing is left over from an earlier layout.
    GuestRef<ElementRect16>(rect_of(part)) = ElementRect16{};
    if (const uint32_t node = Range(range).bindings[Index(part)].target; node != 0) {
      ElementNodeChildBounds(node, rect_of(part));
    }
  }
  const ElementRange& r = Range(range);
  const bool vertical = r.orientation != 0;
  const ElementPoint16 at = GuestRef<ElementPartOrigin>(r.current_part).origin;
  const auto rect = [&](int32_t part) -> const ElementRect16& { return Range(range).part_rects[Index(part)]; };
  // T: the far edge across the bar that lies furthest out; each part is centred against it.
  int16_t far = std::numeric_limits<int16_t>::min();
  // This must be done before any part is moved, because it compares the edges as the nodes gave
  // them.
  for (int32_t part : {kRangePartThumb, kRangePartTrack, kRangePartSecondButton, kRangePartFirstButton}) {
    far = std::max(far, int16_t(vertical ? rect(part).right : rect(part).bottom));
  }
  const auto across = [&](int32_t part) {
    const ElementRect16& p = rect(part);
    // The sum is the outermost edge less the part's own thickness, and half of that centres it.
    // With the outermost edge at 20, a part 12 thick and the bar at 100, the part goes to 100 + 8
    // / 2 = 104. Just the part's thickness counts, so the result is the same after the part has
    // moved.
    return int16_t((vertical ? at.x : at.y) + int16_t(vertical ? far + p.left - p.right : far + p.top - p.bottom) / 2);
  };
  const auto move = [&](int32_t part, int16_t along) {
    vertical ? ElementRect16MoveTo(rect_of(part), across(part), along)
             : ElementRect16MoveTo(rect_of(part), along, across(part));
  };
  const auto end_of = [&](int32_t part) { return int16_t(vertical ? rect(part).bottom : rect(part).right); };
  // These three run in order, as each part starts where the one before it now ends. From 50, with
  // buttons 16 long and a track of 100, they cover 50 to 66, 66 to 166 and 166 to 182.
  move(kRangePartFirstButton, vertical ? at.y : at.x);
  move(kRangePartTrack, end_of(kRangePartFirstButton));
  move(kRangePartSecondButton, end_of(kRangePartTrack));
  const int32_t margin = r.track_margin;
  // The margin is kept free at both ends of the track. A track of 100, a thumb of 20 and a margin
  // of 2 leave 76 pixels of travel.
  const int32_t travel = Length(rect(kRangePartTrack), vertical) - Length(rect(kRangePartThumb), vertical) - 2 * margin;
  int32_t offset = ThumbOffset(range, travel);
  // Measures the offset from the far end instead: with a travel of 80, an offset of 32 becomes 48.
  // A vertical bar that is not reversed thus has its start at the bottom.
  if ((!vertical && r.reversed == 1) || (vertical && r.reversed == 0)) offset = travel - offset;
  const int16_t track_start = vertical ? rect(kRangePartTrack).top : rect(kRangePartTrack).left;
  move(kRangePartThumb, int16_t(track_start + margin + offset));
}

void ElementRangeBounds(uint32_t range, uint32_t out) {
  // The layout is run afresh, so asking for the bounds also rewrites the part rectangles in the
  // range.
  ElementRangeLayout(range);
  const uint32_t rects = range + uint32_t(offsetof(ElementRange, part_rects));
  const auto rect = [&](int32_t part) { return rects + Index(part) * uint32_t(sizeof(ElementRect16)); };
  GuestRef<ElementRect16>(out) = GuestRef<ElementRect16>(rect(kRangePartFirstButton));
  for (int32_t part : {kRangePartTrack, kRangePartSecondButton, kRangePartThumb}) ElementRect16Union(out, out, rect(part));
}
TARN_GUEST_FUNCTION(ElementRangeBounds);

void ElementRangeAdvance(uint32_t range, float time, float dt) {
  for (int32_t part : {kRangePartFirstButton, kRangePartTrack, kRangePartThumb, kRangePartSecondButton}) {
    const uint32_t i = Index(part);
    const ElementNamed binding = Range(range).bindings[i];
    if (binding.target == 0u || binding.handler == 0u) continue;
    // The handler gets the addresses of the part's time and running flag, so it works on the
    // range's own copies, the same ones RefreshPart sets when a look changes.
    ElementCallSlot(binding.handler, kHandlerSlotAdvance,
                    range + uint32_t(offsetof(ElementRange, part_times) + 4 * i),
                    range + uint32_t(offsetof(ElementRange, part_running) + i), uint32_t(binding.target), time, dt);
  }
}
TARN_GUEST_FUNCTION(ElementRangeAdvance);

bool ElementRangeClientAdd(uint32_t range, uint32_t client) {
  const uint32_t clients = range + uint32_t(offsetof(ElementRange, clients) + offsetof(ElementStdVector, v));
  // Room is made before anything is written, so on failure the list is unchanged. The end is read
  // afterwards, since growing may move the storage. Nothing looks for duplicates: a listener added
  // twice is told twice.
  if (!ElementVectorGrow(clients, 4, kElementVectorMaxCount, ElementRangeClientCount(range) + 1)) return false;
  ElementPtrVector& v = GuestRef<ElementPtrVector>(clients);
  GuestRef<be<uint32_t>>(v.end) = client;
  v.end = v.end + 4u;
  return true;
}

uint32_t ElementRangeClientCount(uint32_t range) {
  const ElementPtrVector& v = Range(range).clients.v;
  return v.begin != 0u && v.end >= v.begin ? (v.end - v.begin) / 4 : 0;
}

void ElementRangeClientRemove(uint32_t range, uint32_t client) {
  // Closes the gaps in place and keeps the order: removing A from A, B, A, C leaves B, C, with the
  // end 8 bytes lower. The storage itself is kept for later additions.
  ElementPtrVector& v = Range(range).clients.v;
  uint32_t kept = v.begin;
  for (uint32_t i = 0, n = ElementRangeClientCount(range); i < n; ++i) {
    const uint32_t entry = GuestRef<be<uint32_t>>(v.begin + 4 * i);
    if (entry == client) continue;
    GuestRef<be<uint32_t>>(kept) = entry;
    kept += 4;
  }
  if (v.begin != 0u) v.end = kept;
}

}  // namespace tarn::ui
