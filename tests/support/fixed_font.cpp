/*
 * Builds fonts and line modifiers in the game heap whose class tables point at the routines here,
 * so code calling through those slots gets predictable widths and leaves a record of its drawing.
 * Draws and modifier calls append to two global lists, each entry with the state of the owner's
 * text lock at that moment. Nothing here empties the lists, so a test that counts entries has to
 * start from empty ones.
 */
#include "tests/support/fixed_font.h"

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/frame_step_records.h"
#include "game/ui/text_draw.h"
#include "orvix/console/memory_routines.h"
#include "orvix/registration/guest_function.h"

namespace tarn::test {

using core::GuestRef;

// The code is cut to 16 bits before the lookup, so 0x10041 counts as 0x41. An own entry of 0 means
// unset and falls back to the shared advance.
uint32_t FixedFontGlyphAdvance(uint32_t font, uint32_t ch) {
  const FixedFont& f = GuestRef<FixedFont>(font);
  const uint16_t c = uint16_t(ch);
  return c < sizeof(f.own) && f.own[c] != 0 ? f.own[c] : uint32_t(f.advance);
}
TARN_GUEST_FUNCTION(FixedFontGlyphAdvance);
std::vector<FixedFontRun> g_fixed_font_runs;
std::vector<LineModifierCall> g_line_modifier_calls;

namespace {
// False while there is no owner; nested holds count as held.
bool TextLockHeld() {
  const uint32_t owner = *render::g_element_owner;
  return owner != 0 && GuestRef<render::ElementOwner>(owner).text_lock.recursion_count > 0;
}
}  // namespace

// Stops at the first code below 32, so a line break ends the sum just as the terminating zero
// does. With a shared advance of 10 and an own advance of 4 for 'i', "ai" gives 10 + 4 = 14.
uint32_t FixedFontTextAdvance(uint32_t font, uint32_t text) {
  uint32_t sum = 0;
  for (uint32_t i = 0;; ++i) {
    const uint16_t c = GuestRef<orvix::be<uint16_t>>(text + 2 * i);
    if (c < 32) return sum;
    sum += FixedFontGlyphAdvance(font, c);
  }
}
TARN_GUEST_FUNCTION(FixedFontTextAdvance);

// Takes count codes without looking for a terminator; a count of 0 still adds a run, with empty
// text. The style's fields are copied, so later changes to the style don't alter the run.
void FixedFontDrawRun(uint32_t, uint32_t codes, int32_t x, int32_t y, uint32_t style, uint32_t, int32_t count,
                      float extra) {
  const ui::TextStyle& st = GuestRef<ui::TextStyle>(style);
  FixedFontRun run{{}, x, y, st.colour, st.size, st.letter_spacing, extra, st.flags, TextLockHeld()};
  for (int32_t i = 0; i < count; ++i) run.text.push_back(char16_t(GuestRef<orvix::be<uint16_t>>(codes + 2 * i).get()));
  g_fixed_font_runs.push_back(run);
}
TARN_GUEST_FUNCTION(FixedFontDrawRun);

// The first number recorded is the table slot this routine fills. The style is kept as an address,
// so its fields read later are those of that later time.
void LineModifierText(uint32_t, uint32_t style) { g_line_modifier_calls.push_back({0, style, TextLockHeld()}); }
TARN_GUEST_FUNCTION(LineModifierText);
void LineModifierLineAfterGap(uint32_t, uint32_t style) {
  g_line_modifier_calls.push_back({1, style, TextLockHeld()});
}
TARN_GUEST_FUNCTION(LineModifierLineAfterGap);
void LineModifierLine(uint32_t, uint32_t style) { g_line_modifier_calls.push_back({2, style, TextLockHeld()}); }
TARN_GUEST_FUNCTION(LineModifierLine);

uint32_t RecordingLineModifierCreate() {
  const uint32_t modifier = core::NewLockedZeroed(8);
  const uint32_t table = core::NewLockedZeroed(sizeof(ui::ElementClassTable));
  if (modifier == 0 || table == 0) return 0;
  auto& slots = GuestRef<ui::ElementClassTable>(table).slots;
  slots[0] = TARN_GUEST_ADDRESS(LineModifierText);
  slots[1] = TARN_GUEST_ADDRESS(LineModifierLineAfterGap);
  slots[2] = TARN_GUEST_ADDRESS(LineModifierLine);
  GuestRef<orvix::be<uint32_t>>(modifier) = table;
  return modifier;
}

void RecordingLineModifierDestroy(uint32_t modifier) {
  if (modifier == 0) return;
  // The table is reachable only through the modifier's first word, so it is freed before the
  // modifier.
  core::HeapFreeLocked(GuestRef<orvix::be<uint32_t>>(modifier));
  core::HeapFreeLocked(modifier);
}

uint32_t FixedFontUsesSizeScaling(uint32_t font) { return GuestRef<FixedFont>(font).scaled; }
TARN_GUEST_FUNCTION(FixedFontUsesSizeScaling);

// Slot 0, for a document whose name index holds the font and destroys it with the document.
uint32_t FixedFontDelete(uint32_t font, uint32_t) {
  // Frees the class table this call came through as well, so the returned address is just a number
  // afterwards.
  FixedFontDestroy(font);
  return font;
}
TARN_GUEST_FUNCTION(FixedFontDelete);

uint32_t FixedFontCreate(uint32_t advance, uint8_t line_height) {
  const uint32_t font = core::NewLockedZeroed(sizeof(FixedFont));
  const uint32_t table = core::NewLockedZeroed(sizeof(ui::ElementClassTable));
  if (font == 0 || table == 0) return 0;
  GuestRef<ui::ElementClassTable>(table).slots[ui::kFontSlotGlyphAdvance] = TARN_GUEST_ADDRESS(FixedFontGlyphAdvance);
  GuestRef<ui::ElementClassTable>(table).slots[ui::kFontSlotUsesSizeScaling] =
      TARN_GUEST_ADDRESS(FixedFontUsesSizeScaling);
  GuestRef<ui::ElementClassTable>(table).slots[ui::kFontSlotTextAdvance] = TARN_GUEST_ADDRESS(FixedFontTextAdvance);
  GuestRef<ui::ElementClassTable>(table).slots[ui::kFontSlotDrawRun] = TARN_GUEST_ADDRESS(FixedFontDrawRun);
  GuestRef<ui::ElementClassTable>(table).slots[ui::kFontSlotDelete] = TARN_GUEST_ADDRESS(FixedFontDelete);
  FixedFont& f = GuestRef<FixedFont>(font);
  f.base.class_table = table;
  f.base.design_size = line_height;
  f.advance = advance;
  return font;
}

void FixedFontDestroy(uint32_t font) {
  if (font == 0) return;
  core::HeapFreeLocked(GuestRef<FixedFont>(font).base.class_table);
  core::HeapFreeLocked(font);
}

}  // namespace tarn::test
