// The text element's object, its metrics, bounds and measuring, its scroll reaction, and the
// wrapping and justification its drawing uses.
#include "game/ui/element_text.h"

#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/ui/element_binary_records.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_colour.h"
#include "game/ui/element_draw_state.h"
#include "game/ui/element_font.h"
#include "game/ui/element_framework.h"
#include "game/ui/element_keys.h"
#include "game/ui/element_range.h"
#include "game/ui/element_wide_text.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "orvix/console/string_routines.h"
#include "orvix/log.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;

bridge::PlacedGuestGlobal<ElementClassTable> g_element_text_table{"ui.element_text_table"};
bridge::PlacedGuestGlobal<ElementClassTable> g_element_text_listener_table{"ui.element_text_listener_table"};

namespace {

// Bit 0 of a deleting destructor's flags asks for the object's memory to be freed after it is torn
// down.
constexpr uint32_t kFreeFlag = 0x1;
constexpr uint32_t kAlignShift = 29;
constexpr uint32_t kAlignMask = 0xE0000000u;
// Calls through the second base carry the address of listener_table, 8 bytes into the object, so
// each of those operations subtracts this first to reach the text.
constexpr uint32_t kListenerOffset = uint32_t(offsetof(ElementText, listener_table));

ElementText& Text(uint32_t text) { return GuestRef<ElementText>(text); }
// Goes through the style pointer, which the constructor sets to the object's own style_storage.
const ElementPartText& Style(uint32_t text) { return GuestRef<ElementPartText>(Text(text).style); }

// A text's characters: where they lie and how many come before the terminator.
struct Units {
  uint32_t at;
  uint32_t length;
  // Does not check i. An i equal to length reads the terminator, which the wrapping relies on to
  // stop.
  uint16_t operator[](uint32_t i) const { return GuestRef<be<uint16_t>>(at + 2 * i); }
};
// A capacity above the in-place one means the characters lie in a heap block at s.text; otherwise
// they fill the string's own first bytes, so its address is theirs. The result is a snapshot: take
// it again after any insertion, which may move the characters or change the length.
Units UnitsOf(uint32_t string) {
  const ElementWideString& s = GuestRef<ElementWideString>(string);
  return Units{s.capacity > kWideStringInPlaceCapacity ? uint32_t(s.text) : string, s.length};
}
// The drawing state's override text when it has one, else the element's own.
Units MeasuredUnits(uint32_t text) {
  if (const uint32_t state = *g_element_draw_state; state != 0) {
    if (const uint32_t override_text = GuestRef<ElementDrawState>(state).override_text; override_text != 0) {
      // The override is a bare address without a stored length, so its characters are counted up
      // to the terminator on every call.
      return Units{override_text, orvix::console::GuestWcslen(override_text)};
    }
  }
  return UnitsOf(text + uint32_t(offsetof(ElementText, text)));
}

// A line's width as the text element rounds it: toward zero, saturating, its low 16 bits signed.
int16_t LineWidth(float sum, uint32_t count, float scale, float spacing) {
  // With a sum of 100 over 10 characters, scale 0.5 and spacing 0.25, this is 50 + 2.5 = 52.5, and
  // the line is 52 wide.
  const float width = sum * scale + float(count) * spacing;
  return int16_t(math::TruncateToInt32Saturated(double(width)));
}

// The range behind a linked element, 0 when the element holds none.
uint32_t RangeOf(uint32_t element) {
  if (element == 0) return 0;
  const uint32_t target = GuestRef<ElementChildLink>(element).target;
  return target != 0 && TargetKind(target) == kElementKindRange ? target : 0;
}

constexpr int32_t kLinkedRangeStart = 0;
constexpr int32_t kLinkedRangeEnd = 1000;

// Space, hyphen, comma, full stop, colon, semicolon and slash. The wrapping turns a space into the
// break itself, but keeps the others at the end of their line and puts the break behind them.
bool BreakCandidate(uint16_t c) {
  switch (c) {
    case 32: case 45: case 44: case 46: case 58: case 59: case 47: return true;
    default: return false;
  }
}

}  // namespace

uint32_t ElementTextCtor(uint32_t text) {
  ElementBaseInit(text);
  ElementText& t = Text(text);
  t.style = text + uint32_t(offsetof(ElementText, style_storage));
  t.listener_table = g_element_text_listener_table.address();
  t.class_table = g_element_text_table.address();
  ElementPartCtorA(text + uint32_t(offsetof(ElementText, style_storage)));
  ElementText& built = Text(text);
  built.font = 0;
  built.line_modifier = 0;
  built.link_id = 0;
  // The class's default text is the empty one.
  built.text.length = 0;
  // With the in-place capacity UnitsOf reads the string's own first bytes, so the terminator
  // written there is what makes the text empty.
  built.text.capacity = kWideStringInPlaceCapacity;
  GuestRef<be<uint16_t>>(text + uint32_t(offsetof(ElementText, text))) = 0;
  built.scroll_source = 0;
  built.flags = 0;
  // Clears the alignment to left and leaves the lower 29 bits as the memory held them, so the
  // caller has to supply zeroed memory if those matter.
  built.align_word = uint32_t(built.align_word) & ~kAlignMask;
  built.flags2 = uint8_t(built.flags2 & ~ElementTextFlags2::kReachesBottom);
  return text;
}

void ElementTextDtor(uint32_t text) {
  ElementText& t = Text(text);
  t.class_table = g_element_text_table.address();
  t.listener_table = g_element_text_listener_table.address();
  // Only a text that outgrew the in-place capacity owns a heap block. The string is then put back
  // to empty in place, so nothing refers to the freed block any more.
  if (t.text.capacity > kWideStringInPlaceCapacity) orvix::console::GuestOperatorDelete(t.text.text);
  t.text.length = 0;
  t.text.capacity = kWideStringInPlaceCapacity;
  GuestRef<be<uint16_t>>(text + uint32_t(offsetof(ElementText, text))) = 0;
  ElementBaseInit(text + uint32_t(offsetof(ElementText, style_storage)));
  ElementBaseInit(text);
}

uint32_t InterfaceTextCreate(uint32_t, uint32_t) {
  const uint32_t text = orvix::console::GuestOperatorNew(sizeof(InterfaceText));
  if (text == 0) return 0;
  // The constructor does not touch the three point fields, the low bits of the align word or the
  // other bits of flags2, so they get their starting 0 here. This has to come before the
  // constructor, whose tables and pointers it would otherwise wipe.
  orvix::console::GuestMemset(text, 0, sizeof(InterfaceText));
  return ElementTextCtor(text);
}
TARN_GUEST_FUNCTION(InterfaceTextCreate);

// The returned address is only a number once bit 0 was set, for the object behind it has been
// freed.
uint32_t ElementTextDeletingDtor(uint32_t text, uint32_t flags) {
  ElementTextDtor(text);
  if (flags & kFreeFlag) orvix::console::GuestOperatorDelete(text);
  return text;
}
TARN_GUEST_FUNCTION(ElementTextDeletingDtor);

int32_t ElementTextAlignment(uint32_t text) {
  // The shift is done on the signed value, so the top bit spreads: bits 011 give 3, but 111 give
  // -1 and 100 give -4.
  return int32_t(uint32_t(Text(text).align_word)) >> kAlignShift;
}

float ElementTextScale(uint32_t text) {
  const uint32_t font = Text(text).font;
  if (font == 0 || ElementCallSlot<uint32_t>(font, kFontSlotUsesSizeScaling) == 0) return kElementFullIntensity;
  // A style size of 12 in a font with a design size of 24 gives 0.5, which halves the advances
  // that the measuring, wrapping and justifying add up.
  return float(Style(text).size.get()) / float(GuestRef<ElementFont>(font).design_size);
}

float ElementTextSpacing(uint32_t text) {
  const uint32_t font = Text(text).font;
  if (font == 0) return kElementColourZeroBound;
  // With letter spacing 5, design size 24 and scale 0.5, k is 120 and the result 120 x 0.5 x 0.01
  // = 0.6 for each character.
  const float k = float(Style(text).letter_spacing.get()) * float(GuestRef<ElementFont>(font).design_size);
  return kElementFrameDuration * float(ElementTextScale(text) * k);
}

// Calls into the font without checking for 0. Measure returns before its loop when there is no
// font; the wrapping and justification leave that check to their callers.
uint32_t ElementTextAdvance(uint32_t text, uint16_t ch) {
  return ElementCallSlot<uint32_t>(Text(text).font, kFontSlotGlyphAdvance, uint32_t(ch));
}

uint32_t ElementTextGetBounds(uint32_t text, uint32_t out) {
  const ElementRect16 rect = Style(text).base.rect;
  ElementRect16& o = GuestRef<ElementRect16>(out);
  o.left = rect.left;
  o.top = rect.top;
  if ((Text(text).flags & ElementTextFlags::kAutoSize) == 0) {
    o.right = rect.right;
    o.bottom = rect.bottom;
    return out;
  }
  // The box starts with no extent at the rectangle's top left corner because Measure only ever
  // moves the right edge outward; starting from the full rectangle would hide a narrower text.
  // Without a font Measure changes nothing and the bounds stay empty.
  o.right = rect.left;
  o.bottom = rect.top;
  ElementTextMeasure(text, out);
  ElementRect16& m = GuestRef<ElementRect16>(out);
  const int32_t align = ElementTextAlignment(text);
  if (align == kTextAlignLeft || align == kTextAlignJustified) return out;
  const int16_t width = int16_t(m.right - m.left);
  // For a left edge of 100 and a text 50 wide, centring shifts by 25 to 75..125 and right
  // alignment by 50 to 50..100. Any alignment other than left, justified and centre, the negative
  // ones included, is shifted by the full width.
  const int16_t shift = align == kTextAlignCentre ? int16_t(width / 2) : width;
  m.left = int16_t(m.left - shift);
  m.right = int16_t(m.right - shift);
  return out;
}
TARN_GUEST_FUNCTION(ElementTextGetBounds);

// Counts only the breaks already in the text and does no wrapping itself. Unlike the wrapping, it
// adds the advance of a carriage return like that of any other character.
void ElementTextMeasure(uint32_t text, uint32_t box) {
  const Units units = MeasuredUnits(text);
  const float scale = ElementTextScale(text), spacing = ElementTextSpacing(text);
  if (Text(text).font == 0) return;
  int16_t lines = 1;
  float sum = 0.0f;
  uint32_t count = 0;
  const auto close = [&] {
    ElementRect16& b = GuestRef<ElementRect16>(box);
    const int16_t width = LineWidth(sum, count, scale, spacing);
    // The right edge moves only for a line that reaches past it, so after all lines the box is as
    // wide as the widest one, or as the caller made it.
    if (!(int16_t(b.left + width) < b.right)) b.right = int16_t(b.left + width);
  };
  for (uint32_t i = 0; i < units.length; ++i) {
    const uint16_t c = units[i];
    if (c == kTextLineFeed || c == kTextSoftBreak) {
      close();
      lines = int16_t(lines + 1);
      sum = 0.0f;
      count = 1;  // the break counts towards the next line
    } else {
      sum += float(ElementTextAdvance(text, c));
      ++count;
    }
  }
  // No break follows the last line, so it is closed here. An empty text therefore still counts as
  // one line of width 0, and three lines with a line spacing of 20 from top 10 end at 70.
  close();
  ElementRect16& b = GuestRef<ElementRect16>(box);
  b.bottom = int16_t(b.top + int16_t(lines * Style(text).line_spacing.get()));
}

void ElementTextOnScroll(uint32_t listener, int32_t position) {
  const uint32_t text = listener - kListenerOffset;
  const uint32_t source = Text(text).scroll_source;
  if (source == 0) return;
  const uint32_t bar = GuestRef<ElementChildLink>(source).target;
  // The linked element's target is looked up anew on each call, so its kind is checked before it
  // is read as a range.
  if (bar == 0 || TargetKind(bar) != kElementKindRange) return;
  const ElementRange& r = GuestRef<ElementRange>(bar);
  // Subtracted as unsigned numbers so that extreme ends wrap instead of overflowing. The test
  // below drops a range that comes out negative and keeps 0 from becoming the divisor.
  const int32_t range = int32_t(uint32_t(r.end.get()) - uint32_t(r.start.get()));
  if (range <= 0) return;
  // A whole-number quotient: inside the range the value is 0, at its end 1.
  GuestRef<ElementPartText>(Text(text).style).scroll = float(position / range);
}
TARN_GUEST_FUNCTION(ElementTextOnScroll);

uint32_t ElementTextWrap(uint32_t text, uint32_t string) {
  const int32_t box_width = int32_t(Style(text).base.rect.right.get()) - Style(text).base.rect.left.get();
  const float scale = ElementTextScale(text), spacing = ElementTextSpacing(text);
  // i is the character being looked at and line_start the first one of the current line. Both are
  // indexes, not addresses, so they stay usable when an insertion moves the string.
  uint32_t lines = 1, i = 0, line_start = 0;
  // Each read is checked against the string's length as it is now: breaks may grow and move it.
  const auto at = [&](uint32_t index, uint16_t& c) {
    const Units units = UnitsOf(string);
    // An index equal to the length is let through, since it reads the terminator that ends the
    // wrapping.
    if (index > units.length) {
      ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "text {:#010x}: index {} past its string's {} characters", text, index,
                               units.length);
      return false;
    }
    c = units[index];
    return true;
  };
  const auto set = [&](uint32_t index, uint16_t c) { GuestRef<be<uint16_t>>(UnitsOf(string).at + 2 * index) = c; };
  for (;;) {
    int64_t last_break = -1;
    float sum = 0.0f;
    for (;;) {
      uint16_t c = 0;
      if (!at(i, c) || c == 0) return lines;
      if (c == kTextLineFeed) {
        ++lines;
        line_start = ++i;
        break;
      }
      // A carriage return adds no advance, but it still counts in i - line_start and so brings one
      // letter spacing with it.
      if (c == kTextReturn) {
        ++i;
        continue;
      }
      sum += float(ElementTextAdvance(text, c));
      // The current character's own spacing is left out: the third character of a line is tested
      // with three advances and two spacings.
      const float width = sum * scale + float(i - line_start) * spacing;
      if (!(width > float(box_width))) {
        // Recorded only for a character that still fits, so a line broken behind it stays within
        // the box.
        if (BreakCandidate(c)) last_break = i;
        ++i;
        continue;
      }
      if (c == 32) {
        set(i, kTextSoftBreak);
        line_start = ++i;
      } else if (last_break > int64_t(line_start)) {
        // i goes back to just behind the break, and the characters after it are measured again as
        // the start of the next line.
        const uint32_t candidate = uint32_t(last_break);
        uint16_t there = 0;
        at(candidate, there);
        if (there == 32) {
          set(candidate, kTextSoftBreak);
          line_start = i = candidate + 1;
        } else {
          // In "ab-cd" overflowing at the d, the candidate is index 2: the break goes in at 3 and
          // the next line starts at 4, where the c now lies. If the string cannot grow, the breaks
          // made so far stay and their line count is returned.
          if (!WideStringInsertFill(string, candidate + 1, 1, kTextSoftBreak)) return lines;
          line_start = i = candidate + 2;
        }
      } else if (i > line_start) {
        // No candidate to use, so the word is split before the overflowing character, which moves
        // up by one and opens the next line.
        if (!WideStringInsertFill(string, i, 1, kTextSoftBreak)) return lines;
        line_start = ++i;
      } else {
        // Alone wider than the box: it stays on its line.
        ++i;
        continue;
      }
      ++lines;
      break;
    }
  }
}

float ElementTextJustifySpacing(uint32_t text, uint32_t string, uint32_t start) {
  const float scale = ElementTextScale(text), spacing = ElementTextSpacing(text);
  const Units units = UnitsOf(string);
  if (start > units.length) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "text {:#010x}: line start {} past its string's {} characters", text,
                             start, units.length);
    return kElementColourZeroBound;
  }
  float sum = 0.0f;
  uint32_t spaces = 0, i = start;
  for (; i < units.length; ++i) {
    const uint16_t c = units[i];
    if (c == 0 || c == kTextSoftBreak) break;
    if (c == kTextLineFeed) return kElementColourZeroBound;  // a line ending in a line feed keeps its width
    if (c == 32) ++spaces;
    sum += float(ElementTextAdvance(text, c));
  }
  // Also keeps the division at the end from dividing by 0.
  if (spaces == 0) return kElementColourZeroBound;
  bridge::GuestStackFrame frame;
  auto bounds = frame.Local<ElementRect16>();
  *bounds = ElementRect16{};
  TargetBounds(text, bounds.address());
  const ElementRect16 b = *bounds;
  const float box_width = float(int32_t(b.right.get()) - b.left.get());
  const float line_width = sum * scale + float(i - start) * spacing;
  // A box of 200, a line of 170 and three spaces give 10 more per space. A line wider than the box
  // gives a negative result.
  return (box_width - line_width) / float(spaces);
}

uint32_t ElementTextGetLink(uint32_t out, uint32_t source) {
  GuestRef<ElementLinkRecord>(out).id = Text(source - kListenerOffset).link_id;
  return out;
}
TARN_GUEST_FUNCTION(ElementTextGetLink);

void ElementTextSetLink(uint32_t source, uint32_t id) { Text(source - kListenerOffset).link_id = id; }
TARN_GUEST_FUNCTION(ElementTextSetLink);

void ElementTextSetLinkedElement(uint32_t source, uint32_t element) {
  const uint32_t text = source - kListenerOffset;
  // The old range must let go of this text before the link is overwritten, or it would go on
  // reporting its position here. Linking the same element again therefore leaves one entry, not
  // two. Ranges hold the second base's address, so source is passed and not text.
  if (const uint32_t old = RangeOf(Text(text).scroll_source); old != 0) ElementRangeClientRemove(old, source);
  Text(text).scroll_source = element;
  if (element == 0) {
    GuestRef<ElementPartText>(Text(text).style).scroll = kTextDefaultExtraSpace;
    return;
  }
  // On return scroll_source is either 0 or an element whose range has accepted this text as a
  // listener.
  const uint32_t range = RangeOf(element);
  // Only a range tells its listeners; a client it has no room for is not linked.
  if (range == 0 || !ElementRangeClientAdd(range, source)) Text(text).scroll_source = 0;
}
TARN_GUEST_FUNCTION(ElementTextSetLinkedElement);

void ElementTextResetLinkedRange(uint32_t text) {
  if (const uint32_t range = RangeOf(Text(text).scroll_source); range != 0) {
    ElementRangeReset(range, kLinkedRangeStart, kLinkedRangeEnd);
  }
}

uint32_t ElementTextKind(uint32_t) { return kElementKindText; }
TARN_GUEST_FUNCTION(ElementTextKind);

void ElementTextTablesStaticInit() {
  ElementClassTable& t = *g_element_text_table;
  // Slots not set below keep the basic target's operations, so the basic table has to be filled
  // before this runs.
  t = GuestRef<ElementClassTable>(g_element_basic_target_table.address());
  t.slots[kTargetSlotDelete] = TARN_GUEST_ADDRESS(ElementTextDeletingDtor);
  t.slots[kTargetSlotKind] = TARN_GUEST_ADDRESS(ElementTextKind);
  t.slots[kTargetSlotBounds] = TARN_GUEST_ADDRESS(ElementTextGetBounds);
  t.slots[kTargetSlotDraw] = TARN_GUEST_ADDRESS(ElementTextDraw);
  t.slots[kTargetSlotAccept] = TARN_GUEST_ADDRESS(ElementAcceptVisitorH);
  *g_element_text_cut_marker = ElementTextCutMarker{{uint16_t('.'), uint16_t('.'), uint16_t('.'), 0}};
  ElementClassTable& l = *g_element_text_listener_table;
  // Starts from an empty table, unlike the primary class: only the four operations below exist on
  // the second base, one for the range listener and three for the link source.
  l = ElementClassTable{};
  l.slots[kRangeListenerSlotPositionChanged] = TARN_GUEST_ADDRESS(ElementTextOnScroll);
  l.slots[kLinkSourceSlotGetLink] = TARN_GUEST_ADDRESS(ElementTextGetLink);
  l.slots[kLinkSourceSlotSetLink] = TARN_GUEST_ADDRESS(ElementTextSetLink);
  l.slots[kLinkSourceSlotSetLinked] = TARN_GUEST_ADDRESS(ElementTextSetLinkedElement);
}
TARN_GUEST_FUNCTION(ElementTextTablesStaticInit);

}  // namespace tarn::ui
