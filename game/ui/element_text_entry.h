// The text entry behaviour (kind 9): a single-line field editing a wide string, shown whole or
// behind one repeated mask character, cut to an optional maximum length, saved when editing begins
// so that a cancel restores it, with a text field layout keeping the caret in view. It names two
// nodes: the one that shows the text and the one drawn as the caret.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/ui/element_list_box.h"
#include "game/ui/element_named.h"
#include "game/ui/element_records.h"
#include "game/ui/text_field_layout.h"

namespace tarn::ui {

struct ElementTextEntryBehavior {
  be<uint32_t> class_table;
  be<uint32_t> part;  // at part_storage
  ElementPartOrigin part_storage;
  TextFieldLayout layout;  // over shown_text
  be<float> node_scalar;
  uint8_t node_visible;  // bit 7 of the text node's flags
  uint8_t padding61[3];
  ElementNamed text_node;
  ElementNamed caret_node;
  ElementStdWideString edit_text;
  ElementStdWideString saved_text;   // edit_text when editing began
  ElementStdWideString masked_text;  // one mask_char per character while mask_char is set
  be<uint32_t> shown_text;           // edit_text or masked_text
  be<uint16_t> max_length;           // 0: no limit
  be<uint16_t> mask_char;            // 0: no mask
  uint8_t editing;
  uint8_t padding197[3];
};
static_assert(offsetof(ElementTextEntryBehavior, part_storage) == 8 && offsetof(ElementTextEntryBehavior, layout) == 20);
static_assert(offsetof(ElementTextEntryBehavior, node_scalar) == 56 && offsetof(ElementTextEntryBehavior, text_node) == 64);
static_assert(offsetof(ElementTextEntryBehavior, caret_node) == 84 && offsetof(ElementTextEntryBehavior, edit_text) == 104);
static_assert(offsetof(ElementTextEntryBehavior, saved_text) == 132 && offsetof(ElementTextEntryBehavior, masked_text) == 160);
static_assert(offsetof(ElementTextEntryBehavior, shown_text) == 188 && offsetof(ElementTextEntryBehavior, max_length) == 192);
static_assert(offsetof(ElementTextEntryBehavior, editing) == 196 && sizeof(ElementTextEntryBehavior) == 200);

inline constexpr uint32_t kElementKindTextEntry = 9;
// The layout keeps its indices in 16 bits: the text stays below 0xFFFF characters, whatever
// maxLength says.
inline constexpr uint32_t kTextEntryMaxLength = 0xFFFE;

extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_text_entry_table;
void ElementTextEntryTablesStaticInit();

uint32_t TextEntryCtor(uint32_t behaviour);
void TextEntryDtor(uint32_t behaviour);
uint32_t TextEntryDeletingDtor(uint32_t behaviour, uint32_t flags);
// The ElementStdWideString at text becomes the edited text, cut to maxLength (and to
// kTextEntryMaxLength); the mask follows it and the layout recomputes its window.
void TextEntrySetText(uint32_t behaviour, uint32_t text);
// A character of 0 shows the edited text again (the masked copy is left until the next mask).
void TextEntrySetMaskChar(uint32_t behaviour, uint32_t character);
void TextEntryRebuildMask(uint32_t behaviour);
// A restore (low byte set) returns the text to what it was when editing began; editing ends.
void TextEntryEndEdit(uint32_t behaviour, uint32_t restore);
// On every state change of the element: the text node's step by the element's look, the caret
// node shown with the input focus, and editing begun on gaining it, committed on losing it.
void TextEntryUpdate(uint32_t behaviour, uint32_t element);
// The union of the text node's children's bounds (zero without one), moved by the part's offset.
uint32_t TextEntryGetBounds(uint32_t behaviour, uint32_t rect);
// The text node and the caret node advanced by their registration entries.
void TextEntryRefresh(uint32_t behaviour, float a, float b);
// The first child link of the text node whose target reports kind 8 (a text element); 0 for none.
uint32_t ElementBehavior9FindType8Child(uint32_t behaviour);
// The layout takes its width, font, scale and alignment from that text element.
void ElementBehavior9LayoutText(uint32_t behaviour);

// Input (handler 6 keys, 8 press) and drawing.
uint32_t TextEntryOnKey(uint32_t behaviour, uint32_t element, uint32_t event);
uint32_t TextEntryOnPointerPress(uint32_t behaviour, uint32_t element, uint32_t event);
// The caret before the visible character under the signed 16-bit x at position.
void TextEntryCaretFromX(uint32_t behaviour, uint32_t element, uint32_t position);
// The text node with the visible text, then the caret node at the caret.
void TextEntryDraw(uint32_t behaviour);

}  // namespace tarn::ui
