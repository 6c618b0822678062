// The visible window of a single-line text entry over its wide string: the first and one-past-last
// shown characters and the caret, measured with the entry's font and scale, moved with the caret
// and after each edit so that the caret stays in view.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::ui {

struct TextFieldLayout {
  orvix::be<uint32_t> class_table;  // the empty interface base's
  orvix::be<uint16_t> first;
  orvix::be<uint16_t> last;   // one past the last shown character
  orvix::be<uint16_t> caret;  // before the character of that index
  uint8_t padding10[2];
  orvix::be<uint32_t> width;  // a signed pixel width
  orvix::be<uint32_t> text;   // ElementStdWideString, not owned
  orvix::be<float> scale;     // times the summed advances
  orvix::be<uint32_t> font;   // its GlyphAdvance slot measures
  uint8_t dirty;              // the window is recomputed before the next read
  uint8_t padding29[3];
  orvix::be<uint32_t> alignment;  // 0 and the others backspace differently
};
static_assert(offsetof(TextFieldLayout, width) == 12 && offsetof(TextFieldLayout, text) == 16);
static_assert(offsetof(TextFieldLayout, font) == 24 && offsetof(TextFieldLayout, dirty) == 28);
static_assert(offsetof(TextFieldLayout, alignment) == 32 && sizeof(TextFieldLayout) == 36);

// The measure of a run before any character, and the scale a new layout starts with.
inline constexpr float kTextFieldEmptyMeasure = 0.0f;
inline constexpr float kTextFieldInitialScale = 1.0f;

void TextFieldLayoutInit(uint32_t layout);
void TextFieldLayoutReset(uint32_t layout);
void TextFieldSetText(uint32_t layout, uint32_t text);
void TextFieldSetFont(uint32_t layout, uint32_t font);
void TextFieldSetWidth(uint32_t layout, uint32_t width);
void TextFieldSetMode(uint32_t layout, uint32_t alignment);
void TextFieldInvalidate(uint32_t layout);
uint16_t TextFieldCaret(uint32_t layout);
uint16_t TextFieldCaretOffset(uint32_t layout);
void TextFieldSetCaretOffset(uint32_t layout, uint16_t n);

// A run fits while ceil(advances x scale) is at most the width. The end of the longest run from
// `from` that fits, and the start of the longest run ending at `end`; room (when not null) is 1
// when the run's measure stays strictly below the width.
uint16_t TextFieldFitForward(uint32_t layout, uint16_t from, uint8_t* room = nullptr);
uint16_t TextFieldFitBackward(uint32_t layout, uint16_t end, uint8_t* room = nullptr);

void TextFieldRelayout(uint32_t layout);
// The shown characters into the ElementStdWideString at out (relaid out first when dirty).
void TextFieldVisibleText(uint32_t layout, uint32_t out);
void TextFieldCaretLeft(uint32_t layout);
void TextFieldCaretRight(uint32_t layout);
void TextFieldCaretHome(uint32_t layout);
void TextFieldCaretEnd(uint32_t layout);
// After the owner's edit of the string: one character inserted at the old caret, the one at the
// caret removed, the one before it removed.
void TextFieldAfterInsert(uint32_t layout);
void TextFieldAfterDelete(uint32_t layout);
void TextFieldAfterBackspace(uint32_t layout);

}  // namespace tarn::ui
