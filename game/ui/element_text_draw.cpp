// The text element's drawing: the working text (cut or wrapped), the colours of the main and shadow
// passes from the colour stack, each line placed by the alignments, clipped against the style
// rectangle and handed to the font, with the line modifier told about the text and each line.
#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/render/frame_step_records.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_colour.h"
#include "game/ui/element_draw_state.h"
#include "game/ui/element_font.h"
#include "game/ui/element_framework.h"
#include "game/ui/element_owner.h"
#include "game/ui/element_text.h"
#include "game/ui/element_wide_text.h"
#include "game/ui/text_draw.h"
#include "orvix/console/heaps.h"
#include "orvix/console/string_routines.h"
#include "orvix/log.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;

bridge::PlacedGuestGlobal<ElementTextCutMarker> g_element_text_cut_marker{"ui.element_text_cut_marker"};

namespace {

ElementText& Text(uint32_t text) { return GuestRef<ElementText>(text); }
const ElementPartText& Style(uint32_t text) { return GuestRef<ElementPartText>(Text(text).style); }

// Characters live inside the record itself while capacity is at most kWideStringInPlaceCapacity,
// and behind the text pointer beyond that. An insertion or assignment can move them from one place
// to the other, so callers ask for the address again instead of keeping it across such a call.
uint32_t UnitsAt(uint32_t string) {
  const ElementWideString& s = GuestRef<ElementWideString>(string);
  return s.capacity > kWideStringInPlaceCapacity ? uint32_t(s.text) : string;
}

// The two switch bytes double as the shadow's x and y offsets, read as signed: 0xFE moves it by
// -2. A shadow at offset 0,0 therefore cannot be asked for; it means no shadow.
bool Shadowed(const ElementPartText& style) { return style.effect_switches[0] != 0 || style.effect_switches[1] != 0; }
int8_t ShadowDx(const ElementPartText& style) { return int8_t(style.effect_switches[0]); }
int8_t ShadowDy(const ElementPartText& style) { return int8_t(style.effect_switches[1]); }
uint8_t Alpha(uint32_t colour) { return uint8_t(colour >> 24); }

// Text flag bits 5 and 6 change places on their way to the font.
uint8_t RunFlags(uint8_t flags) {
  // Bit 7 passes unchanged and bits 0 to 4 are dropped, so 0xA1 becomes 0xC0.
  return uint8_t((flags & 0x80) | ((flags & 0x20) << 1) | ((flags & 0x40) >> 1));
}

// The current colour entry times colour, packed; the stack as it was after.
uint32_t ModulatedColour(uint32_t state, uint32_t colour, uint32_t word) {
  // The push makes the product the entry at color_depth, so the depth has to be read after it. The
  // packed result goes to the caller's word, which the pop leaves alone.
  ElementColourPush(state, colour);
  const ElementDrawState& s = GuestRef<ElementDrawState>(state);
  const uint32_t entry = state + uint32_t(offsetof(ElementDrawState, colors)) +
                         uint32_t(s.color_depth) * uint32_t(sizeof(InterfaceColourVector));
  ElementColorFromFloat4(word, entry);
  ElementColourPop(state);
  return GuestRef<be<uint32_t>>(word);
}

// The font's run: its sixth word is not read (the extra space goes in the first float register).
void DrawRun(uint32_t font, uint32_t line, int32_t x, int32_t y, uint32_t style, float extra, int32_t count) {
  ElementCallSlot(font, kFontSlotDrawRun, line, x, y, style, uint32_t{0}, count, extra);
}

}  // namespace

// Cuts the string in place to one line ending in the marker, and reports one line whether or not a
// cut was needed. With a box 100 wide, a marker of 12, scale 1, no letter spacing and characters
// 10 wide, the room is 88: index 8 brings the sum to 90, so eight characters stay and the marker
// follows.
uint32_t ElementTextTruncate(uint32_t text, uint32_t string) {
  const uint32_t font = Text(text).font;
  const ElementRect16 rect = Style(text).base.rect;
  const uint32_t marker = g_element_text_cut_marker.address();
  const int32_t room = int32_t(rect.right.get()) - rect.left.get() -
                       int32_t(ElementCallSlot<uint32_t>(font, kFontSlotTextAdvance, marker));
  const float scale = ElementTextScale(text), spacing = ElementTextSpacing(text);
  const uint32_t length = GuestRef<ElementWideString>(string).length;
  uint32_t sum = 0;
  for (uint32_t i = 0; i < length; ++i) {
    const uint16_t c = GuestRef<be<uint16_t>>(UnitsAt(string) + 2 * i);
    if (c == 0) break;
    sum += ElementTextAdvance(text, c);
    // The i + 3 gaps allow for letter spacing beyond the i gaps between the characters read so
    // far.
    const float need = float(float(sum) * scale) + float(i + 3) * spacing;
    // A line feed forces the cut even when there is room left, since the result must be a single
    // line.
    if (need > float(room) || c == kTextLineFeed) {
      // The rest from i becomes the marker.
      const uint32_t marker_length = orvix::console::GuestWcslen(marker);
      // Length and terminator are set before the insertion, so a failed insertion still leaves a
      // well-formed string, cut but without its marker.
      GuestRef<ElementWideString>(string).length = i;
      GuestRef<be<uint16_t>>(UnitsAt(string) + 2 * i) = 0;
      if (!WideStringInsertFill(string, i, marker_length, 0)) return 1;
      for (uint32_t k = 0; k < marker_length; ++k) {
        GuestRef<be<uint16_t>>(UnitsAt(string) + 2 * (i + k)) = GuestRef<be<uint16_t>>(marker + 2 * k).get();
      }
      return 1;
    }
  }
  return 1;
}

// Gives the line's x relative to the style rectangle's left edge. In a box 200 wide a line of 80
// starts at 60 when centred and at 120 when right-aligned. Auto-sized text has no box to divide,
// so the same line gets -40 or -80 and hangs around the anchor. Justified lines start at 0 because
// their widened spaces fill the box.
int32_t ElementTextLineOffset(uint32_t text, uint32_t line, float extra_space) {
  const uint32_t font = Text(text).font;
  const int32_t align = ElementTextAlignment(text);
  if (font == 0 || align == kTextAlignLeft || align == kTextAlignJustified) return 0;
  const uint32_t measure = ElementCallSlot<uint32_t>(font, kFontSlotTextAdvance, line, extra_space);
  const int32_t n = WideTextLineLength(line, 0);
  // Letter spacing falls only between characters, so n characters have n - 1 gaps.
  const float w = float(n - 1) * ElementTextSpacing(text) + ElementTextScale(text) * float(measure);
  const int32_t width = math::TruncateToInt32Saturated(double(w));
  const bool centred = align == kTextAlignCentre;
  if (Text(text).flags & ElementTextFlags::kAutoSize) return centred ? -(width / 2) : -width;
  const int32_t box = int32_t(Style(text).base.rect.right.get()) - Style(text).base.rect.left.get();
  return centred ? (box - width) / 2 : box - width;
}

// Colours are taken from the element's own style, while position, size and shadow offsets come
// from a copy that the drawing state's stack has adjusted. Mixing up own and copy changes which of
// the two a pass obeys.
void ElementTextDraw(uint32_t text) {
  const uint32_t font = Text(text).font;
  const uint32_t state = *g_element_draw_state;
  if (font == 0 || state == 0) return;
  const ElementPartText own = Style(text);
  const bool own_shadow = Shadowed(own);
  const uint32_t shadow_colour = own_shadow ? uint32_t(own.effect_colour) : 0xFFFFFFFFu;
  // Leaves before any string is built when neither pass could show: the main colour has zero alpha
  // and the shadow is absent or has zero alpha too.
  if (Alpha(own.base.base.colour) == 0 && (!own_shadow || Alpha(own.effect_colour) == 0)) return;

  bridge::GuestStackFrame frame;
  auto copy = frame.Local<ElementPartText>();
  ElementPartCtorA(copy.address());
  ElementStackApplyTop(state, copy.address(), Text(text).style);

  auto working = frame.Local<ElementWideString>();
  *working = ElementWideString{};
  // With the in-place capacity set, the zeroed record is a valid empty string, and release will
  // not try to free a pointer it never had.
  working->capacity = kWideStringInPlaceCapacity;
  const uint32_t override_text = GuestRef<ElementDrawState>(state).override_text;
  const uint32_t source = override_text != 0 ? override_text : UnitsAt(text + uint32_t(offsetof(ElementText, text)));
  const uint32_t source_length =
      override_text != 0 ? orvix::console::GuestWcslen(override_text) : uint32_t(Text(text).text.length);
  if (!ElementWideStringAssign(working.address(), source, source_length)) {
    ORVIX_LOG_ERROR(core::CoreLog(), "text {:#010x}: no room for its working text; not drawn", text);
    return;
  }
  const auto release = [&] {
    if (working->capacity > kWideStringInPlaceCapacity) orvix::console::GuestOperatorDelete(working->text);
  };

  const uint8_t flags = Text(text).flags;
  const bool auto_size = (flags & ElementTextFlags::kAutoSize) != 0;
  // This total must agree with the numbering in the draw loop: it decides which line is the last,
  // which one justification leaves alone, and how far scroll moves the text. Text neither cut nor
  // wrapped has one line more than its line feeds.
  uint32_t lines = 1;
  if ((flags & ElementTextFlags::kTruncate) != 0 && !auto_size) {
    lines = ElementTextTruncate(text, working.address());
  } else if ((flags & ElementTextFlags::kWordWrap) != 0 && !auto_size) {
    lines = ElementTextWrap(text, working.address());
  } else {
    for (uint32_t i = 0; i < working->length; ++i) {
      if (GuestRef<be<uint16_t>>(UnitsAt(working.address()) + 2 * i) == kTextLineFeed) ++lines;
    }
  }
  const uint32_t modifier = Text(text).line_modifier;
  // Called before spacing, rectangle and size are read from the copy, so whatever the modifier
  // changes there applies to the whole text.
  if (modifier != 0) ElementCallSlot(modifier, kLineModifierSlotText, copy.address());
  const int32_t spacing_l = copy->line_spacing;
  if (Text(text).scroll_source != 0) {
    // Top minus bottom is negative, so this offset lowers the text and the scroll term in the loop
    // raises it. With a box 100 high, ten lines of spacing 20 and scroll 1, the two give -100 +
    // 200: the text rises by 100, exactly the part that did not fit.
    const float height = float(int32_t(copy->base.rect.top.get()) - copy->base.rect.bottom.get());
    copy->vertical_offset = int16_t(math::TruncateToInt32Saturated(double(height * float(copy->scroll))));
  }

  // The run styles of the two passes.
  auto main = frame.Local<TextStyle>();
  auto shadow = frame.Local<TextStyle>();
  auto word = frame.Local<be<uint32_t>>();
  const bool scaled = ElementCallSlot<uint32_t>(font, kFontSlotUsesSizeScaling) != 0;
  const int32_t h = scaled ? int32_t(copy->size.get()) : int32_t(GuestRef<ElementFont>(font).design_size);
  *main = TextStyle{};
  main->letter_spacing = ElementTextSpacing(text);
  main->colour = ModulatedColour(state, own.base.base.colour, word.address());
  main->size = ElementTextScale(text);
  main->flags = RunFlags(flags);
  *shadow = *main;
  const bool shadow_pass = Shadowed(*copy);
  // When only the stacked copy has a shadow, shadow_colour is opaque white, so the shadow takes
  // the colour entry as it is.
  if (shadow_pass) shadow->colour = ModulatedColour(state, shadow_colour, word.address());

  const int32_t screen_height = GuestRef<ElementDrawState>(state).screen_height;
  const ElementRect16 rect = copy->base.rect;
  const int32_t size = copy->size.get();
  const int32_t align = ElementTextAlignment(text);
  const bool clip = (flags & ElementTextFlags::kClip) != 0 && !auto_size;
  int32_t y = 0;
  {
    const OwnerTextLock lock(*render::g_element_owner);
    uint32_t n = 1, i = 0;
    // Each read is checked against the working text's length (its terminator may be read).
    const auto at = [&](uint32_t index) -> int32_t {
      if (index > working->length) return -1;
      return GuestRef<be<uint16_t>>(UnitsAt(working.address()) + 2 * index).get();
    };
    for (;;) {
      uint32_t breaks = 0;
      while (at(i) == kTextLineFeed || at(i) == kTextSoftBreak) {
        ++n;
        ++i;
        ++breaks;
      }
      if (at(i) <= 0) break;
      const uint32_t start = i;
      for (int32_t c = at(i); c > 0 && c != kTextLineFeed && c != kTextSoftBreak; c = at(i)) ++i;
      const uint32_t line = UnitsAt(working.address()) + 2 * start;
      float extra = kTextDefaultExtraSpace;
      // The last line keeps the default spacing, so a short ending is not stretched across the
      // box.
      if (align == kTextAlignJustified && n < lines) extra = ElementTextJustifySpacing(text, working.address(), start);
      const int16_t x = int16_t(rect.left + ElementTextLineOffset(text, line, extra));
      const int32_t t = screen_height - spacing_l * int32_t(n - 1) - (size + rect.top);
      const float yf =
          float(copy->vertical_offset.get()) + (float(spacing_l) * float(lines)) * float(copy->scroll) + float(t);
      y = int16_t(math::TruncateToInt32Saturated(double(yf)));
      if (clip) {
        const int32_t top_edge = screen_height - rect.top - h, bottom_edge = screen_height - rect.bottom;
        if (y > top_edge) {
          if (y >= bottom_edge) continue;
          break;
        }
        if (y < bottom_edge) break;
      }
      // x and y are already fixed here, but the shadow offsets are still read from the copy
      // afterwards, so a change to those affects this very line.
      if (modifier != 0) {
        ElementCallSlot(modifier, breaks < 2 ? kLineModifierSlotLine : kLineModifierSlotLineAfterGap, copy.address());
      }
      const int32_t count = int32_t(i - start);
      if (shadow_pass) {
        // The shadow goes first so that the main run covers it.
        DrawRun(font, line, x + ShadowDx(*copy), y + ShadowDy(*copy), shadow.address(), extra, count);
      }
      DrawRun(font, line, x, y, main.address(), extra, count);
      // Rewritten for each line drawn, so the flag ends up telling whether the final line got
      // through the clip. If no line is drawn it keeps its earlier value.
      Text(text).flags = uint8_t(n == lines ? Text(text).flags | ElementTextFlags::kLastLineDrawn
                                            : Text(text).flags & ~ElementTextFlags::kLastLineDrawn);
    }
  }
  // y belongs to the last line placed, even one the clip refused. The flag is set when less than h
  // remains between that y and the rectangle's bottom edge.
  const bool reaches = y < h + screen_height - rect.bottom;
  Text(text).flags2 = uint8_t(reaches ? Text(text).flags2 | ElementTextFlags2::kReachesBottom
                                      : Text(text).flags2 & ~ElementTextFlags2::kReachesBottom);
  release();
}
TARN_GUEST_FUNCTION(ElementTextDraw);

}  // namespace tarn::ui
