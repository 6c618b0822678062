// The text entry's keys, its caret placement from a pointer press, and its drawing.
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_child.h"
#include "game/ui/element_draw_state.h"
#include "game/ui/element_font.h"
#include "game/ui/element_handlers.h"
#include "game/ui/element_node.h"
#include "game/ui/element_range.h"
#include "game/ui/element_text.h"
#include "game/ui/element_text_entry.h"
#include "game/ui/element_wide_text.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;

namespace {

ElementTextEntryBehavior& E(uint32_t b) { return GuestRef<ElementTextEntryBehavior>(b); }
uint32_t At(uint32_t b, size_t offset) { return b + uint32_t(offset); }
uint32_t EditText(uint32_t b) { return At(b, offsetof(ElementTextEntryBehavior, edit_text)); }
uint32_t MaskedText(uint32_t b) { return At(b, offsetof(ElementTextEntryBehavior, masked_text)); }
uint32_t Layout(uint32_t b) { return At(b, offsetof(ElementTextEntryBehavior, layout)); }
// WideStringInsertFill wants the inner ElementWideString, while the StdWString calls take the
// outer ElementStdWideString, so insertions go through Record and erasures don't.
uint32_t Record(uint32_t s) { return s + uint32_t(offsetof(ElementStdWideString, text)); }

// The key codes the entry takes (the keyboard's virtual-key numbers).
enum TextEntryKey : uint32_t {
  kKeyCharacter = 0,
  kKeyBackspace = 8,
  kKeyEnter = 13,
  kKeyEscape = 27,
  kKeyEnd = 35,
  kKeyHome = 36,
  kKeyLeft = 37,
  kKeyUp = 38,
  kKeyRight = 39,
  kKeyDown = 40,
  kKeyDelete = 46,
  kKeyCancel = 48,  // shares the escape action
};
constexpr uint32_t kFocusUp = 0, kFocusDown = 1;
constexpr uint16_t kSpace = 32;

// Erases one character at pos from the text and, with a mask, from its masked copy.
void EraseAt(uint32_t b, uint32_t pos) {
  StdWStringErase(EditText(b), pos, 1);
  // With a mask, both strings lose the same position, so one caret index keeps fitting both.
  // Without one, masked_text is left alone.
  if (E(b).mask_char != 0) StdWStringErase(MaskedText(b), pos, 1);
}

// Inserts ch at the caret unless the text is full. A max_length of 0 sets no limit of its own and
// leaves kTextEntryMaxLength as the cap; with a max_length of 5, a text of 5 characters drops the
// key silently.
void InsertCharacter(uint32_t b, uint16_t ch) {
  const uint32_t length = StdWStringLength(EditText(b));
  const uint32_t max = E(b).max_length;
  if (length >= kTextEntryMaxLength || (max != 0 && length >= max)) return;
  const uint32_t layout = Layout(b);
  const uint16_t p = TextFieldCaret(layout);
  // A refused insertion returns before the masked copy and the layout are touched, so neither runs
  // ahead of the text.
  if (!WideStringInsertFill(Record(EditText(b)), p, 1, ch)) return;
  if (E(b).mask_char != 0) WideStringInsertFill(Record(MaskedText(b)), p, 1, E(b).mask_char);
  TextFieldAfterInsert(layout);
}

// A focus move that leaves the element ends the edit.
void MoveFocus(uint32_t b, uint32_t element, uint32_t direction) {
  if (ElementCategoryListVisit(element, direction) != element) TextEntryEndEdit(b, 0);
}

// The drawing context of a part: its record, a state entry, and its colour on the colour stack.
void PushPart(uint32_t state, uint32_t part) {
  ElementSmallArrayAppend(state, part);
  ElementStatePush(state);
  ElementColourPush(state, GuestRef<ElementPart>(part).colour);
}
// Undoes PushPart in the opposite order, so each PushPart needs its own PopPart.
void PopPart(uint32_t state) {
  ElementColourPop(state);
  ElementStatePop(state);
  ElementDrawStatePopRecord(state);
}

uint32_t StyleLeft(uint32_t text) {
  return uint32_t(int32_t(GuestRef<ElementPartText>(GuestRef<ElementText>(text).style).base.rect.left));
}

}  // namespace

// The element's handler stack sees the key first, whatever it is. Its result r is passed on only
// for codes this switch doesn't take; a taken key returns 1 even when it changes nothing, such as
// a backspace at the start.
uint32_t TextEntryOnKey(uint32_t b, uint32_t element, uint32_t event) {
  const uint32_t r = ElementHandlerStackDispatch6(element, event);
  const ElementEventRecord& e = GuestRef<ElementEventRecord>(event);
  const uint32_t layout = Layout(b);
  switch (uint32_t(e.code)) {
    case kKeyCharacter:
      // The character is the record's second field; any 16-bit value is taken.
      InsertCharacter(b, uint16_t(int16_t(e.point.x)));
      return 1;
    case kKeyBackspace:
      // The caret index counts the characters before it, so backspace erases at p - 1: in "abcd"
      // with the caret at 2 it takes the b. At 0, p - 1 would wrap.
      if (const uint16_t p = TextFieldCaret(layout); p != 0) {
        EraseAt(b, p - 1u);
        TextFieldAfterBackspace(layout);
      }
      return 1;
    case kKeyEnter:
      // Activation runs before the edit ends, and the focus moves last. Unlike the arrow keys,
      // Enter ends the edit whether or not the visit finds another element.
      ElementCallSlot<uint32_t>(element, kLinkSlotActivate);
      TextEntryEndEdit(b, 0);
      ElementCategoryListVisit(element, kFocusDown);
      return 1;
    case kKeyEscape:
    case kKeyCancel:
      ElementCallSlot<uint32_t>(element, kLinkSlotCancel);
      TextEntryEndEdit(b, 1);
      return 1;
    case kKeyEnd: TextFieldCaretEnd(layout); return 1;
    case kKeyHome: TextFieldCaretHome(layout); return 1;
    case kKeyLeft: TextFieldCaretLeft(layout); return 1;
    case kKeyRight: TextFieldCaretRight(layout); return 1;
    case kKeyUp: MoveFocus(b, element, kFocusUp); return 1;
    case kKeyDown: MoveFocus(b, element, kFocusDown); return 1;
    case kKeyDelete:
      // Delete takes the character at the caret: in "abcd" with the caret at 2 it takes the c. At
      // the end of the text p equals the length and nothing is erased.
      if (const uint16_t p = TextFieldCaret(layout); p < StdWStringLength(EditText(b))) {
        EraseAt(b, p);
        TextFieldAfterDelete(layout);
      }
      return 1;
    default: return r;
  }
}
TARN_GUEST_FUNCTION(TextEntryOnKey);

// The caret is placed whatever the handler stack returns, and that result is passed on unchanged.
// The press is handed over as the guest address of the event's x, not as its value.
uint32_t TextEntryOnPointerPress(uint32_t b, uint32_t element, uint32_t event) {
  const uint32_t r = ElementHandlerStackDispatch8(element, event);
  TextEntryCaretFromX(b, element, event + uint32_t(offsetof(ElementEventRecord, point) + offsetof(ElementPoint16, x)));
  return r;
}
TARN_GUEST_FUNCTION(TextEntryOnPointerPress);

// Turns a press into a caret offset within the visible text by adding up glyph advances until the
// press is passed. position is the guest address of a 16-bit x. Without a type 8 child or a font
// the caret stays where it was.
void TextEntryCaretFromX(uint32_t b, uint32_t, uint32_t position) {
  const uint32_t link = ElementBehavior9FindType8Child(b);
  if (link == 0) return;
  const uint32_t text = GuestRef<ElementChildLink>(link).target;
  const uint32_t font = GuestRef<ElementText>(text).font;
  if (font == 0) return;  // nothing to measure with
  const float scale = ElementTextScale(text);
  bridge::GuestStackFrame frame;
  auto visible = frame.Local<ElementStdWideString>();
  visible->allocator = 0;
  ElementStdWideStringEmpty(visible.address());
  const uint32_t layout = Layout(b);
  TextFieldVisibleText(layout, visible.address());
  const uint32_t n = StdWStringLength(visible.address());
  const uint32_t units = ElementStdWideStringText(visible.address());
  // Brings the press into the text line's own space: an x of 130 with a style left of 10, a part
  // origin of 20 and a line offset of 5 gives 95.
  const int32_t rel_x = int32_t(GuestRef<be<int16_t>>(position)) - int32_t(StyleLeft(text)) -
                        int32_t(GuestRef<ElementPartOrigin>(E(b).part).origin.x) -
                        ElementTextLineOffset(text, units, kTextDefaultExtraSpace);
  auto advance = [&](uint16_t ch) { return float(ElementCallSlot<uint32_t>(font, kFontSlotGlyphAdvance, uint32_t(ch))); };
  const float space = float(scale * -advance(kSpace));
  const int32_t limit = math::TruncateToInt32Saturated(double(float(kRangeRounding * space)));
  uint32_t offset = n;
  if (rel_x >= limit && n != 0) {
    float acc = 0.0f;
    for (uint32_t i = 0; i < n; ++i) {
      const float w = advance(GuestRef<be<uint16_t>>(units + 2 * i));
      // acc holds unscaled advances, so the sum is scaled only for this comparison. The caret goes
      // before the first character whose threshold passes the press: with scale 1 and two
      // characters 10 wide, the thresholds are 10k and 10 + 10k, k being kRangeRounding. A press
      // exactly on a threshold moves on to the next character.
      if (float(float(acc + float(kRangeRounding * w)) * scale) > float(rel_x)) {
        offset = i;
        break;
      }
      acc = float(acc + w);
    }
  } else if (rel_x >= limit) {
    offset = 0;
  }
  TextFieldSetCaretOffset(layout, uint16_t(offset));
  ElementStdWideStringRelease(visible.address());
}

void TextEntryDraw(uint32_t b) {
  const uint32_t node = E(b).text_node.target;
  const uint32_t state = *g_element_draw_state;
  if (node == 0 || state == 0) return;
  ElementBehavior9LayoutText(b);
  ElementNodeSetScalar(node, E(b).node_scalar, 0);
  const uint32_t layout = Layout(b);
  PushPart(state, E(b).part);
  bridge::GuestStackFrame frame;
  auto visible = frame.Local<ElementStdWideString>();
  visible->allocator = 0;
  ElementStdWideStringEmpty(visible.address());
  TextFieldVisibleText(layout, visible.address());
  const uint16_t caret_offset = TextFieldCaretOffset(layout);
  GuestRef<ElementDrawState>(state).override_text = ElementStdWideStringText(visible.address());
  ElementCallSlot(node, kNodeSlotDraw);
  // The override points into a local string, so it is cleared before that string is released and
  // before the caret node draws.
  GuestRef<ElementDrawState>(state).override_text = 0;
  PopPart(state);
  if (const uint32_t caret = E(b).caret_node.target; caret != 0) {
    // The shift is made on a copy, so the part keeps its own origin for the next draw. Without a
    // type 8 child or a font the copy stays unshifted.
    auto placed = frame.Local<ElementPartOrigin>();
    *placed = GuestRef<ElementPartOrigin>(E(b).part);
    if (const uint32_t link = ElementBehavior9FindType8Child(b); link != 0) {
      const uint32_t text = GuestRef<ElementChildLink>(link).target;
      const uint32_t font = GuestRef<ElementText>(text).font;
      if (font != 0) {
        const float scale = ElementTextScale(text);
        auto before = frame.Local<ElementStdWideString>();
        before->allocator = 0;
        ElementStdWideStringEmpty(before.address());
        StdWStringAssignSub(before.address(), visible.address(), 0, caret_offset);
        const float width =
            float(ElementCallSlot<uint32_t>(font, kFontSlotTextAdvance, ElementStdWideStringText(before.address())));
        const float line_offset =
            float(ElementTextLineOffset(text, ElementStdWideStringText(visible.address()), kTextDefaultExtraSpace));
        // The line offset is added unscaled: a width of 40 at scale 0.5 with an offset of 3 moves
        // the caret 23 along x.
        const int32_t x = math::TruncateToInt32Saturated(double(float(float(width * scale) + line_offset)));
        placed->origin.x = int16_t(placed->origin.x + int16_t(x));
        const int32_t y = math::TruncateToInt32Saturated(double(float(float(GuestRef<ElementFont>(font).design_size) * scale)));
        placed->origin.y = int16_t(placed->origin.y + y);
        ElementStdWideStringRelease(before.address());
      }
    }
    PushPart(state, placed.address());
    ElementCallSlot(caret, kNodeSlotDraw);
    PopPart(state);
    // placed is the record PushPart put on the state, so this runs only after PopPart has taken it
    // off.
    ElementBaseInit(placed.address());
  }
  ElementStdWideStringRelease(visible.address());
}
TARN_GUEST_FUNCTION(TextEntryDraw);

}  // namespace tarn::ui
