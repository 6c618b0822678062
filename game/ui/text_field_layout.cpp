/*
 * Works out which slice of a string, from first up to but not including last, fits the entry's
 * width, and shifts it as the caret moves or the text changes. Two scans do the measuring:
 * TextFieldFitForward holds the left edge and TextFieldFitBackward the right, and the other
 * routines choose which edge to hold. The owner edits the string first and then calls the matching
 * After routine, which reads the new length. The setters do not measure again; TextFieldInvalidate
 * defers that to TextFieldVisibleText. Text and font must be set before anything is measured.
 */
#include "game/ui/text_field_layout.h"

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/ui/element_bases.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_font.h"
#include "game/ui/element_framework.h"
#include "game/ui/element_list_box.h"
#include "orvix/console/crt_math.h"
#include "orvix/log.h"

namespace tarn::ui {

using core::GuestRef;

namespace {

TextFieldLayout& L(uint32_t layout) { return GuestRef<TextFieldLayout>(layout); }
uint32_t TextRecord(uint32_t layout) {
  return L(layout).text + uint32_t(offsetof(ElementStdWideString, text));
}
// The string's length as the entry keeps it, below 0xFFFF characters; 0 without a string.
uint16_t Length(uint32_t layout) {
  if (L(layout).text == 0u) return 0;
  return uint16_t(GuestRef<ElementWideString>(TextRecord(layout)).length.get());
}
uint32_t UnitsOf(uint32_t layout) {
  const ElementWideString& s = GuestRef<ElementWideString>(TextRecord(layout));
  // A short string keeps its characters in the record itself, so the record's address is also
  // theirs; a longer one keeps a pointer there.
  return s.capacity > kWideStringInPlaceCapacity ? uint32_t(s.text) : TextRecord(layout);
}
// The advance of character i; false for an index past the string.
bool Advance(uint32_t layout, uint32_t i, int32_t& out) {
  if (i >= Length(layout)) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "text field {:#010x}: character {} past its text", layout, i);
    return false;
  }
  const uint16_t c = GuestRef<be<uint16_t>>(UnitsOf(layout) + 2 * i);
  out = int32_t(ElementCallSlot<uint32_t>(L(layout).font, kFontSlotGlyphAdvance, uint32_t(c)));
  return true;
}
// The sum is scaled and rounded up once, not per character: advances 3 and 3 at scale 0.75 measure
// ceil(4.5) = 5, where rounding each would give 6.
float Measure(uint32_t layout, int32_t advances) {
  return float(orvix::console::GuestCeil(double(float(advances) * float(L(layout).scale))));
}
float Width(uint32_t layout) { return float(int32_t(L(layout).width.get())); }

}  // namespace

// Width and alignment are not assigned here; they come from TextFieldSetWidth and
// TextFieldSetMode.
void TextFieldLayoutInit(uint32_t layout) {
  ElementInterfaceBInit(layout);
  TextFieldLayout& l = L(layout);
  l.scale = kTextFieldInitialScale;
  l.font = 0;
  l.text = 0;
  l.first = 0;
  l.last = 0;
  l.caret = 0;
  l.dirty = 0;
}

void TextFieldLayoutReset(uint32_t layout) { ElementInterfaceBInit(layout); }
void TextFieldSetText(uint32_t layout, uint32_t text) { L(layout).text = text; }
void TextFieldSetFont(uint32_t layout, uint32_t font) { L(layout).font = font; }
void TextFieldSetWidth(uint32_t layout, uint32_t width) { L(layout).width = width; }
void TextFieldSetMode(uint32_t layout, uint32_t alignment) { L(layout).alignment = alignment; }
void TextFieldInvalidate(uint32_t layout) { L(layout).dirty = 1; }
uint16_t TextFieldCaret(uint32_t layout) { return L(layout).caret; }
// Relative to the window: caret 8 with first 5 gives 3.
uint16_t TextFieldCaretOffset(uint32_t layout) { return uint16_t(L(layout).caret - L(layout).first); }
void TextFieldSetCaretOffset(uint32_t layout, uint16_t n) { L(layout).caret = uint16_t(L(layout).first + n); }

uint16_t TextFieldFitForward(uint32_t layout, uint16_t from, uint8_t* room) {
  const float width = Width(layout);
  const uint16_t n = Length(layout);
  uint16_t end = from;
  int32_t a = 0;
  float m = kTextFieldEmptyMeasure;
  if (kTextFieldEmptyMeasure <= width) {
    for (uint32_t i = from; i < n; ++i) {
      int32_t advance = 0;
      if (!Advance(layout, i, advance)) break;
      a += advance;
      m = Measure(layout, a);
      // Set before the test, so end already counts the character that overflows, and the step back
      // after the loop takes it off again. With width 10 and advances 4, 4, 4 the measures are 4,
      // 8 and 12, end reaches 3 and the result is 2.
      end = uint16_t(i + 1);
      if (!(m <= width)) break;
    }
  }
  if (room != nullptr) *room = m < width ? 1 : 0;
  if (m > width) end = uint16_t(end - 1);
  return end;
}

uint16_t TextFieldFitBackward(uint32_t layout, uint16_t end, uint8_t* room) {
  // room is not written on this path, so a caller that reads it must give it a value first.
  if (end == 0) return 0;
  const float width = Width(layout);
  int32_t a = 0;
  float m = kTextFieldEmptyMeasure;
  uint16_t s = end;
  if (kTextFieldEmptyMeasure <= width) {
    for (int32_t i = int32_t(end) - 1; i >= 0; --i) {
      int32_t advance = 0;
      if (!Advance(layout, uint32_t(i), advance)) break;
      s = uint16_t(i);
      a += advance;
      m = Measure(layout, a);
      if (m > width) break;
    }
  }
  // Drops the character that overflowed. With width 10, end 3 and three advances of 4, s reaches 0
  // at measure 12 and goes back to 1, leaving characters 1 and 2.
  if (m > width) s = uint16_t(s + 1);
  if (room != nullptr) *room = m < width ? 1 : 0;
  return s;
}

void TextFieldRelayout(uint32_t layout) {
  // A new layout also sends the caret home, so invalidating the entry loses the caret's place at
  // the next read.
  L(layout).caret = 0;
  L(layout).first = 0;
  L(layout).last = Length(layout) != 0 ? TextFieldFitForward(layout, 0) : uint16_t{0};
}

void TextFieldVisibleText(uint32_t layout, uint32_t out) {
  if (L(layout).dirty == 1) {
    TextFieldRelayout(layout);
    L(layout).dirty = 0;
  }
  const uint32_t record = out + uint32_t(offsetof(ElementStdWideString, text));
  const uint16_t n = Length(layout);
  const uint16_t first = L(layout).first, last = L(layout).last;
  // The window can be out of date if the string was changed without an After call: first 4 and
  // last 9 over 6 characters would read past the end, so the result is empty instead.
  if (n == 0 || first > n || last > n || last < first) {
    ElementWideStringAssign(record, record, 0);
    return;
  }
  if (!ElementWideStringAssign(record, UnitsOf(layout) + 2 * uint32_t(first), uint32_t(last - first))) {
    ORVIX_LOG_ERROR(core::CoreLog(), "text field {:#010x}: no room for its shown text", layout);
  }
}

void TextFieldCaretLeft(uint32_t layout) {
  TextFieldLayout& l = L(layout);
  if (l.caret == 0) return;
  l.caret = uint16_t(l.caret - 1);
  // The window stays put until the caret passes its left edge. From first 3 and caret 3, one step
  // left makes both 2, and last is measured again from there.
  if (l.caret < l.first) {
    l.first = l.caret;
    L(layout).last = TextFieldFitForward(layout, L(layout).first);
  }
}

void TextFieldCaretRight(uint32_t layout) {
  TextFieldLayout& l = L(layout);
  if (l.caret >= Length(layout)) return;
  l.caret = uint16_t(l.caret + 1);
  // A caret equal to last is still in view, just after the last shown character, so scrolling
  // starts one step later.
  if (l.last < l.caret) {
    l.last = l.caret;
    L(layout).first = TextFieldFitBackward(layout, L(layout).last);
  }
}

void TextFieldCaretHome(uint32_t layout) {
  if (Length(layout) == 0) return;
  L(layout).caret = 0;
  L(layout).first = 0;
  L(layout).last = TextFieldFitForward(layout, 0);
}

void TextFieldCaretEnd(uint32_t layout) {
  const uint16_t n = Length(layout);
  if (n == 0) return;
  L(layout).caret = n;
  L(layout).last = n;
  L(layout).first = TextFieldFitBackward(layout, n);
}

void TextFieldAfterInsert(uint32_t layout) {
  const uint16_t n = Length(layout);
  const uint16_t caret = uint16_t(L(layout).caret + 1);
  L(layout).caret = caret;
  // A lone character is shown without being measured, even if it is wider than the entry.
  if (n == 1) {
    L(layout).first = 0;
    L(layout).last = 1;
  } else if (caret - 1 >= L(layout).last || caret == n) {
    L(layout).last = caret;
    L(layout).first = TextFieldFitBackward(layout, caret);
  } else {
    L(layout).last = TextFieldFitForward(layout, L(layout).first);
  }
}

void TextFieldAfterDelete(uint32_t layout) {
  const uint16_t n = Length(layout);
  if (n == 0) {
    L(layout).first = L(layout).last = L(layout).caret = 0;
    return;
  }
  L(layout).last = TextFieldFitForward(layout, L(layout).first);
  // Once the window reaches the end of the text, it is fitted backward from there, so space freed
  // on the right is filled with characters from the left. The caret does not move.
  if (L(layout).last == n) L(layout).first = TextFieldFitBackward(layout, n);
}

void TextFieldAfterBackspace(uint32_t layout) {
  if (L(layout).caret == 0) return;
  const uint16_t n = Length(layout);
  if (n == 0) {
    L(layout).first = L(layout).last = L(layout).caret = 0;
    return;
  }
  const uint16_t caret = uint16_t(L(layout).caret - 1);
  L(layout).caret = caret;
  uint8_t room = 0;
  if (caret < L(layout).first) {
    // Goes one character further than the caret needs, so the one before it is visible too: first
    // 4 and caret 4 become caret 3 and first 2.
    L(layout).first = caret != 0 ? uint16_t(caret - 1) : uint16_t{0};
    L(layout).last = TextFieldFitForward(layout, L(layout).first);
  } else if (L(layout).alignment == 0u) {
    L(layout).last = TextFieldFitForward(layout, L(layout).first, &room);
    // Room left over means the scan ran out of text before it ran out of width, so the window is
    // pinned to the end and grows to the left.
    if (room == 1) {
      L(layout).last = n;
      L(layout).first = TextFieldFitBackward(layout, n);
    }
  } else {
    // For other alignments the right edge follows the removed character and first is fitted back
    // from it. Room left over then means the start of the text was reached, so last is extended
    // forward again.
    L(layout).last = uint16_t(L(layout).last - 1);
    L(layout).first = TextFieldFitBackward(layout, L(layout).last, &room);
    if (room == 1) L(layout).last = TextFieldFitForward(layout, L(layout).first);
  }
}

}  // namespace tarn::ui
