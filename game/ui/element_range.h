// The range control (element kind 12's target): a scroll bar that is also a slider. Whole-number
// bounds, a float position, four parts (first button, second button, thumb, track) each drawn by
// a bound step-table node that shows the part's look, listeners told the rounded position when it
// changes, pointer and key input through the control's handler stack, and its drawing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/ui/element_create.h"
#include "game/ui/element_list_box.h"
#include "game/ui/element_named.h"

namespace tarn::ui {

enum ElementRangePart : int32_t {
  kRangePartNone = 0,
  kRangePartFirstButton = 1,
  kRangePartSecondButton = 2,
  kRangePartThumb = 3,
  kRangePartTrack = 4,
};
// The looks: indices into a part node's step table.
enum ElementRangeLook : uint32_t {
  kRangeLookNormal = 0,
  kRangeLookPressed = 1,
  kRangeLookDisabled = 2,
  kRangeLookHighlighted = 3,
  kRangeLookHovered = 4,
};
struct ElementRangeFlags {
  static constexpr uint8_t kHighlighted = 0x80;
  static constexpr uint8_t kEnabled = 0x40;
  static constexpr uint8_t kDragging = 0x20;
  static constexpr uint8_t kWholeNumbers = 0x10;
  static constexpr uint8_t kButtonRefreshPending = 0x08;
  static constexpr uint8_t kRangeBits = 0xF8;  // bits 0 to 2 are not the range's
};
inline constexpr uint32_t kRangeParts = 4;  // the arrays below, in part order minus one

struct ElementRange {
  be<uint32_t> class_table;
  be<uint32_t> current_part;  // ElementPartOrigin: the tint and where the bar is laid out
  ElementPartOrigin default_part;
  be<float> part_times[kRangeParts];
  ElementNamed bindings[kRangeParts];  // the bound step-table nodes drawing each part
  ElementStdVector clients;            // the listeners, told PositionChanged (class slot 5)
  be<int32_t> start;
  be<int32_t> end;
  be<float> position;
  be<int32_t> track_margin;
  be<int32_t> pressed_part;
  be<int32_t> hovered_part;
  be<int32_t> orientation;  // 0 horizontal, 1 vertical
  be<int32_t> reversed;
  ElementRect16 part_rects[kRangeParts];
  uint8_t part_running[kRangeParts];
  uint8_t flags;  // ElementRangeFlags
  uint8_t padding201[3];
};
static_assert(offsetof(ElementRange, default_part) == 8 && offsetof(ElementRange, part_times) == 20);
static_assert(offsetof(ElementRange, bindings) == 36 && offsetof(ElementRange, clients) == 116);
static_assert(offsetof(ElementRange, start) == 132 && offsetof(ElementRange, position) == 140);
static_assert(offsetof(ElementRange, track_margin) == 144 && offsetof(ElementRange, reversed) == 160);
static_assert(offsetof(ElementRange, part_rects) == 164 && offsetof(ElementRange, part_running) == 196);
static_assert(offsetof(ElementRange, flags) == 200 && sizeof(ElementRange) == 204);

// The read-only values: the start position and part time, the rounding added before truncation,
// one step of the buttons and keys.
inline constexpr float kRangeInitialPosition = 0.0f;
inline constexpr float kRangeRounding = 0.5f;
inline constexpr float kRangeStep = 1.0f;
inline constexpr int32_t kRangeInitialEnd = 10;
// The listener's operation told the rounded position (the list box's client update).
inline constexpr uint32_t kRangeListenerSlotPositionChanged = 5;
// Input types of the range's key operation.
inline constexpr uint32_t kRangeInputToEnd = 35;
inline constexpr uint32_t kRangeInputToStart = 36;

extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_range_table;
// Fills the range's target class (kind 12).
void ElementRangeTablesStaticInit();

uint32_t ElementRangeCtor(uint32_t range);
void ElementRangeDtor(uint32_t range);
uint32_t ElementRangeDeletingDtor(uint32_t range, uint32_t flags);

// The position plus the rounding, truncated toward zero (saturating; NaN gives the minimum).
int32_t ElementRangeRounded(uint32_t range);
// The bounds; enabled while end - start (32-bit) is above 0; the position clamped into them.
void ElementRangeReset(uint32_t range, int32_t start, int32_t end);
// The one way the position changes: not clamped; the buttons at a limit before or after are
// refreshed, and each listener is told the rounded position when it changed (the vector read
// again before each).
void ElementRangeSetPosition(uint32_t range, float position);
void ElementRangeSetPositionInt(uint32_t range, int32_t position);
// One step toward start (never past it) or toward end.
void ElementRangeStepDown(uint32_t range);
void ElementRangeStepUp(uint32_t range);
// The limit tests: the position (or with the whole-number bit the rounded one) strictly below end,
// strictly above start.
bool ElementRangeBelowEnd(uint32_t range);
bool ElementRangeAboveStart(uint32_t range);
// A vertical bar not reversed, or a horizontal one reversed: the first button is the end side.
bool ElementRangeMirrored(uint32_t range);

// The look refreshes of the four parts: a part bound to a step-table node (type 2 or 3) jumps to
// its look and keeps the node's time and running flag. A look past the node's table is refused.
void ElementRangeRefreshFirstButton(uint32_t range);
void ElementRangeRefreshSecondButton(uint32_t range);
void ElementRangeRefreshThumb(uint32_t range);
void ElementRangeRefreshTrack(uint32_t range);
void ElementRangeSetPressedPart(uint32_t range, int32_t part);
void ElementRangeSetHoveredPart(uint32_t range, int32_t part);

// The part rectangles from the bound nodes' children, placed along the orientation at the current
// part's position, the thumb along the track by the position.
void ElementRangeLayout(uint32_t range);
// The rectangle around the four parts, into the ElementRect16 at out.
void ElementRangeBounds(uint32_t range, uint32_t out);
// Each bound part's binding moves its node's time on (its context's operation 2).
void ElementRangeAdvance(uint32_t range, float time, float dt);
// The part under the pointer (an ElementPoint16): 0 while disabled; a button only while it can
// move the position.
int32_t ElementRangeHitTest(uint32_t range, uint32_t point);
// The position of the pointer along the track.
void ElementRangeSetPositionFromPoint(uint32_t range, uint32_t point);
// The thumb's anchor: horizontally centred, three quarters down (an ElementPoint16 into out).
void ElementRangeThumbAnchor(uint32_t range, uint32_t out);

// The target operations, each after the control's handler stack has seen the event. The key
// operation answers the control's Activate when the rounded position changed, else the walk's
// answer; the pointer operations answer 0.
uint32_t ElementRangeOnKey(uint32_t range, uint32_t control, uint32_t input);
uint32_t ElementRangeOnPress(uint32_t range, uint32_t control, uint32_t input);
uint32_t ElementRangeOnRelease(uint32_t range, uint32_t control, uint32_t input);
uint32_t ElementRangeOnMove(uint32_t range, uint32_t control, uint32_t input);
uint32_t ElementRangeOnLeave(uint32_t range, uint32_t control);
void ElementRangeOnOwnerState(uint32_t range, uint32_t control);
void ElementRangeDraw(uint32_t range);

// The listeners: added last; removal takes every entry of the listener (a listener removes itself
// when it is destroyed or relinked). False when the vector cannot grow.
bool ElementRangeClientAdd(uint32_t range, uint32_t client);
uint32_t ElementRangeClientCount(uint32_t range);
void ElementRangeClientRemove(uint32_t range, uint32_t client);

}  // namespace tarn::ui
