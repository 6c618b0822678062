// The text element (the target of element kind 8): a wide text drawn with a font in the metrics of
// its embedded text style, inside the style's rectangle or sized to the text; its bounds, its
// measuring, the reaction to the scroll bar that scrolls it, and the wrapping and justification
// that its drawing asks for. A scroll bar reaches it through its second base, a range listener.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/ui/element_bases.h"
#include "game/ui/element_create.h"

namespace tarn::ui {

struct ElementTextFlags {
  static constexpr uint8_t kLastLineDrawn = 0x01;  // the last draw drew the text's last line
  static constexpr uint8_t kAutoSize = 0x02;       // the bounds from the measured text
  static constexpr uint8_t kTruncate = 0x04;       // drawn cut to one line with the marker
  static constexpr uint8_t kClip = 0x08;           // lines outside the style rectangle are not drawn
  static constexpr uint8_t kWordWrap = 0x10;       // drawn wrapped to the rectangle's width
};
struct ElementTextFlags2 {
  static constexpr uint8_t kReachesBottom = 0x80;  // the last draw reached the box's bottom
};

struct ElementText {
  be<uint32_t> class_table;
  be<uint32_t> style;           // always at style_storage
  be<uint32_t> listener_table;  // the second base: ElementScrollListener and ElementLinkSource
  ElementPartText style_storage;
  be<uint32_t> font;           // ElementFont; 0: nothing to measure or draw
  be<uint32_t> line_modifier;  // consulted per line by the drawing
  be<uint32_t> link_id;        // the element id the record links to (GetLink), 0 = none
  be<uint32_t> scroll_source;  // the element whose target is the scroll bar; 0 for none
  ElementWideString text;
  be<uint32_t> align_word;  // bits 29 to 31: the alignment, a signed 3-bit number
  uint8_t flags;            // ElementTextFlags
  uint8_t flags2;           // ElementTextFlags2
  uint8_t padding94[2];
};
static_assert(offsetof(ElementText, listener_table) == 8 && offsetof(ElementText, style_storage) == 12);
static_assert(offsetof(ElementText, font) == 48 && offsetof(ElementText, link_id) == 56);
static_assert(offsetof(ElementText, scroll_source) == 60);
static_assert(offsetof(ElementText, text) == 64 && offsetof(ElementText, align_word) == 88);
static_assert(offsetof(ElementText, flags) == 92 && sizeof(ElementText) == 96);

// The game's text element (the owner's kind-8 target): the text element and the position a script
// asked for (the natives' point).
struct InterfaceText {
  ElementText text;
  be<uint32_t> point_set;  // 1 while a position waits to be applied
  be<int32_t> point_x;
  be<int32_t> point_y;
};
static_assert(offsetof(InterfaceText, point_set) == 96 && offsetof(InterfaceText, point_x) == 100);
static_assert(offsetof(InterfaceText, point_y) == 104 && sizeof(InterfaceText) == 108);

enum ElementTextAlign : int32_t {
  kTextAlignLeft = 0,
  kTextAlignCentre = 1,
  kTextAlignRight = 2,
  kTextAlignJustified = 3,
};
// The characters with a meaning in a text.
inline constexpr uint16_t kTextLineFeed = 10;
inline constexpr uint16_t kTextSoftBreak = 1;  // written by the wrapping, ends a line like 10
inline constexpr uint16_t kTextReturn = 13;    // not measured by the wrapping

// The line modifier's operations: told the style copy before the lines, then before each line
// (the second form when at least two breaks come before it).
enum ElementLineModifierSlot : uint32_t {
  kLineModifierSlotText = 0,
  kLineModifierSlotLineAfterGap = 1,
  kLineModifierSlotLine = 2,
};
// The extra width of a space on a line that is not justified.
inline constexpr float kTextDefaultExtraSpace = 0.0f;
// The marker that ends a cut text.
struct ElementTextCutMarker {
  be<uint16_t> units[4];
};
extern bridge::PlacedGuestGlobal<ElementTextCutMarker> g_element_text_cut_marker;

// The primary class (its delete, kind and bounds) and the listener base's (its slot 5 is the
// scroll reaction: the range tells its listeners there).
extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_text_table;
extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_text_listener_table;
void ElementTextTablesStaticInit();

// The owner's target factory's kind-8 creation: an InterfaceText, or 0 without memory.
uint32_t InterfaceTextCreate(uint32_t factory, uint32_t kind);

uint32_t ElementTextCtor(uint32_t text);
void ElementTextDtor(uint32_t text);
uint32_t ElementTextDeletingDtor(uint32_t text, uint32_t flags);

// The signed 3-bit alignment of the align word.
int32_t ElementTextAlignment(uint32_t text);
// The size over the font's line height when the font scales with it, else 1.
float ElementTextScale(uint32_t text);
// The extra width of every character: letter spacing x line height x scale x 0.01; 0 without a font.
float ElementTextSpacing(uint32_t text);
// The font's advance of one character.
uint32_t ElementTextAdvance(uint32_t text, uint16_t ch);

// The bounds (the element's slot 4): the style rectangle, or with autoSize the measured text placed
// by the alignment against the rectangle's left edge. Returns out.
uint32_t ElementTextGetBounds(uint32_t text, uint32_t out);
// Grows the ElementRect16 at box to the text's extent (the drawing state's override text when it
// has one): right only grows, bottom = top + lines x line spacing. Nothing without a font.
void ElementTextMeasure(uint32_t text, uint32_t box);
// The range's listener operation on the second base: the style's scroll value = position / range,
// a whole-number quotient (so 0 or 1 inside the range); nothing for a range of 0 or less.
void ElementTextOnScroll(uint32_t listener, int32_t position);

// The link-source base's operations: the linked element's id (GetLink answers it in a record), the
// id from the record, and the linked element itself: a range's listeners take the text, no element
// clears the scroll value.
uint32_t ElementTextGetLink(uint32_t source, uint32_t out);
void ElementTextSetLink(uint32_t source, uint32_t id);
void ElementTextSetLinkedElement(uint32_t source, uint32_t element);
// A new text starts the linked range afresh (0 to 1000); callers check that an element is linked.
void ElementTextResetLinkedRange(uint32_t text);

// Wraps the ElementWideString at string in place to the style rectangle's width and returns the
// number of lines: spaces become soft breaks, or a soft break is inserted after the last break
// candidate or before the character that overflows; a character alone wider than the box stays on
// its own line, so the loop ends and the string at most doubles. Needs the element's font.
uint32_t ElementTextWrap(uint32_t text, uint32_t string);
// The extra width per space that stretches the line beginning at start to the bounds' width; 0
// for a line without spaces or one ending in a line feed. Needs the element's font.
float ElementTextJustifySpacing(uint32_t text, uint32_t string, uint32_t start);

// Cuts the ElementWideString at string at the first character that no longer leaves room for the
// marker in the style rectangle, or at its first line feed, and puts the marker there; a text
// that fits is left as it is. Returns 1 (its lines). Needs the element's font.
uint32_t ElementTextTruncate(uint32_t text, uint32_t string);
// The line's offset from the style rectangle's left edge by the alignment (0 for left, justified
// or no font); with autoSize it is placed around the left edge.
int32_t ElementTextLineOffset(uint32_t text, uint32_t line, float extra_space);
// The draw pass: the working text (the drawing state's override text or the element's, cut or
// wrapped by the flags), the main and shadow colours through the colour stack, each line placed,
// clipped and handed to the font inside the owner's text lock; records whether the last line was
// drawn and whether the text reaches the bottom of its box.
void ElementTextDraw(uint32_t text);

}  // namespace tarn::ui
