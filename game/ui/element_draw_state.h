// What the element framework gives the element draws: its drawing-state object (record stack,
// layer colours, depths, the mode and addressing words), the element parts the draws copy into a
// working part, and the image and box elements as their draw operations read them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/ui/element_records.h"
#include "game/ui/interface_draw_state.h"
#include "orvix/memory/byte_order.h"

namespace tarn::ui {

// The drawing state's three stacks (records, colours, states) hold this many entries each.
inline constexpr uint32_t kElementDrawStackEntries = 10;
// A mode below this selects the current value as the depth.
inline constexpr uint32_t kElementTypeCurrentDepthLimit = 2;
inline constexpr int32_t kElementModeAfterText = -1;
// The read-only values the state stack starts from and scales its step by.
inline constexpr float kElementFullIntensity = 1.0f;
inline constexpr float kElementInitialStep = 1.0f / 16.0f;
inline constexpr float kElementStatePushFactor = 0.5f;
inline constexpr float kElementStatePopFactor = 2.0f;

// ElementDrawState: the one drawing-state record behind the framework's drawing-state slot.
// Elements drawn inside others inherit the top record's colour and offset; a list box publishes
// the text (and cell value) of the row being drawn; the colour entry at colour_depth tints; the
// state entry at state_depth holds the mode whose low byte is the blend byte; the interface draws
// cache their last mode and sampler codes in the three words at the end.
// A push that finds its stack full is refused and counted in the alignment byte after the stack's
// depth (`refused_*`, never the guest's); the matching pop then only uncounts it, so callers pop as
// they pushed and the stacks stay balanced whatever the nesting of the interface documents.
struct ElementDrawState {
  uint8_t record_count;
  uint8_t refused_records;
  uint8_t padding2[2];
  ElementPartOrigin records[kElementDrawStackEntries];
  be<uint32_t> override_text;   // 16-bit characters, or 0; an interface image stands in for images
  be<uint32_t> override_value;
  be<uint16_t> screen_width;
  be<int16_t> screen_height;    // M: text rows are M minus a height
  uint8_t color_depth;
  uint8_t refused_colours;
  uint8_t padding138[2];
  InterfaceColourVector colors[kElementDrawStackEntries];
  uint8_t state_depth;
  uint8_t refused_states;
  uint8_t padding302[2];
  be<int32_t> modes[kElementDrawStackEntries];
  be<int32_t> previous_modes[kElementDrawStackEntries];
  be<float> value;           // the current depth value
  be<float> previous_value;
  be<float> step;
  be<float> saved_values[kElementDrawStackEntries];
  uint8_t dirty;             // cleared by the drawing routines
  uint8_t padding437[3];
  // The three reserved words (0xFFFFFFFF when made): the interface draws cache their mode and
  // sampler codes in them.
  be<int32_t> current_mode;  // 0..25 from images, 0 during text, -1 after text
  be<int32_t> addressing[2];  // the image's two signed 4-bit addressing codes
};
static_assert(offsetof(ElementDrawState, records) == 4 && offsetof(ElementDrawState, override_text) == 124);
static_assert(offsetof(ElementDrawState, override_value) == 128 && offsetof(ElementDrawState, screen_height) == 134);
static_assert(offsetof(ElementDrawState, color_depth) == 136 && offsetof(ElementDrawState, colors) == 140);
static_assert(offsetof(ElementDrawState, state_depth) == 300 && offsetof(ElementDrawState, modes) == 304);
static_assert(offsetof(ElementDrawState, previous_modes) == 344 && offsetof(ElementDrawState, value) == 384);
static_assert(offsetof(ElementDrawState, step) == 392 && offsetof(ElementDrawState, saved_values) == 396);
static_assert(offsetof(ElementDrawState, dirty) == 436 && offsetof(ElementDrawState, current_mode) == 440);
static_assert(sizeof(ElementDrawState) == 452);

extern bridge::PlacedGuestGlobal<be<uint32_t>> g_element_draw_state;  // ElementDrawState

// The mode of S's top state entry (0 past the entries).
uint32_t ElementDrawStateTypeWord(const ElementDrawState& s);
// The colour entry in use (the last past the entries).
const InterfaceColourVector& ElementDrawStateLayerColour(const ElementDrawState& s);
// z = (k3 - d) x k4, d the current value below mode 2, else the previous one.
float ElementDrawStateDepth(const ElementDrawState& s);

// The drawing state the framework draws with: ElementDrawStateCreate allocates it (MallocThunk),
// initialises it and publishes it in g_element_draw_state (0 when the allocation failed); it is
// called by the element root's construction. ElementDrawStateInit writes the initial values:
// empty stacks, ten offset records with the part defaults, 640 x 480, every colour component full,
// value and previous value full, the initial step, mode entry 0, dirty, reserved words -1.
// ElementDrawStateDestroy ends the ten records, frees the block and clears the slot (also when
// there is none).
inline constexpr uint16_t kElementDrawReferenceWidth = 640;
inline constexpr int16_t kElementDrawReferenceHeight = 480;
void ElementDrawStateCreate();
uint32_t ElementDrawStateInit(uint32_t state);
void ElementDrawStateDestroy();
// A draw pass begins: value and previous value full, the first step, the current mode entry 0 with
// nothing saved, dirty, and nothing cached by the interface draws (-1).
void ElementDrawPassBegin(uint32_t state);
// Sets the current mode entry's draw mode: nothing when it holds it already, or for 2 over 0;
// else the old mode is saved, mode 1 lowers the value by the step, and the state is dirty.
void ElementStateSetMode(uint32_t state, int32_t mode);

// The stacks of the drawing state at state. A push that finds its stack full (ten records, ten
// state entries, ten colours) is refused, counted (ElementDrawStackRefusals) and logged once; its
// matching pop does nothing, so a nesting deeper than the stacks draws with the outer entry.
uint32_t ElementDrawStackRefusals();
// Copies the placement's colour and position into the record after the top (the record keeps its
// class table).
void ElementSmallArrayAppend(uint32_t state, uint32_t placement);
// Drops the top record; the new count. An empty stack stays empty.
uint8_t ElementDrawStatePopRecord(uint32_t state);
// Opens a state entry with the mode of the one below; the step is scaled and the value saved or
// replaced by the mode. Pop closes it and restores what the mode saved; a pop of an empty state
// stack does nothing.
void ElementStatePush(uint32_t state);
void ElementStatePop(uint32_t state);
// Colour push: a copy of the entry in use, each component times the colour's (bytes 0 to 3, lowest
// first); pop returns to the enclosing entry.
void ElementColourPush(uint32_t state, uint32_t colour);
void ElementColourPop(uint32_t state);

// The element part (the framework's first part class) is ElementDrawable: class table, default
// word, rectangle, angle, u and v scale, u and v offset, four corner colours.
using ElementPartFields = ElementDrawable;
inline constexpr uint32_t kElementPartBytes = sizeof(ElementDrawable);
// Part class operations: 3 copies a source part in, 4 applies a stack record.
enum ElementPartSlot : uint32_t { kPartSlotCopy = 3, kPartSlotApply = 4 };

// The box part (the framework's second part class, the overlay key value of kind 6): its colour
// outlines the box, its value is the box's angle, its flag the outline width (1 when made), its
// second colour fills it.
struct ElementBoxPart {
  be<uint32_t> class_table;
  be<uint32_t> colour;  // the outline's, ARGB
  ElementRect16 rect;
  be<float> angle;
  uint8_t outline_width;  // in the draw state's extents
  uint8_t padding21[3];
  be<uint32_t> fill_colour;  // ARGB
};
static_assert(offsetof(ElementBoxPart, rect) == 8 && offsetof(ElementBoxPart, angle) == 16);
static_assert(offsetof(ElementBoxPart, outline_width) == 20 && offsetof(ElementBoxPart, fill_colour) == 24);
static_assert(sizeof(ElementBoxPart) == 28);
inline constexpr uint8_t kBoxPartOutlineWidth = 1;

// The mode word: draw mode in bits 24-31, horizontal addressing code in 20-23, vertical in 16-19:
// the picture's kind byte and modes byte, read as one word.
struct ImageModeWord {
  static constexpr uint32_t kModeShift = 24;
  static constexpr uint32_t kHorizontalShift = 20;
  static constexpr uint32_t kVerticalShift = 16;
  static constexpr uint32_t kCodeMask = 0xF;
  static uint32_t Of(const ElementPartHolder& h) { return uint32_t(h.kind) << kModeShift | uint32_t(h.modes) << kVerticalShift; }
  static uint8_t Mode(uint32_t w) { return uint8_t(w >> kModeShift); }
  // A signed 4-bit code.
  static int32_t Code(uint32_t w, uint32_t shift) { return int32_t(((w >> shift) & kCodeMask) ^ 0x8) - 0x8; }
};

struct BoxElement {
  be<uint32_t> class_table;
  be<uint32_t> part;  // ElementBoxPart holding the fill and outline colours
  ElementRect16 rect;
  uint8_t style;      // BoxStyle
  uint8_t padding17[3];
};
static_assert(offsetof(BoxElement, style) == 16 && sizeof(BoxElement) == 20);
struct BoxStyle {
  static constexpr uint8_t kFill = 0x40;
  static constexpr uint8_t kOutline = 0x80;
};

// The framework's part operations the draws use.
// ElementRect16MoveTo: left/top to (x, y), width and height kept, every sum wrapping to 16 bits;
// MoveToPoint takes x and y from the ElementPoint16 at point.
void ElementRect16MoveTo(uint32_t rect, int16_t x, int16_t y);
void ElementRect16MoveToPoint(uint32_t rect, uint32_t point);
// Moves the rectangle by the position of the stack record (an ElementPartOrigin) at record.
void ElementRect16MoveBy(ElementRect16& rect, uint32_t record);
// Copies source into part (class operation 3), then applies the top record of the drawing state at
// state (operation 4) when its record stack holds one.
void ElementStackApplyTop(uint32_t state, uint32_t part, uint32_t source);
// The box part with its class defaults: the default colour, rectangle and fill colour, angle 0,
// outline width 1.
void ElementPartCtorB(uint32_t part);
// Fills class operations 3 and 4 of the two part classes.
void ElementPartTablesStaticInit();

// The element class draw operations.
void ImageElementMoveTo(uint32_t element, uint32_t point);
void ImageElementDraw(uint32_t element);
void BoxElementDraw(uint32_t element);

}  // namespace tarn::ui
