#include "tests/support/fixed_font.h"

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "orvix/console/memory_routines.h"
#include "orvix/registration/guest_function.h"

namespace tarn::test {

using core::GuestRef;

uint32_t FixedFontGlyphAdvance(uint32_t font, uint32_t ch) {
  const FixedFont& f = GuestRef<FixedFont>(font);
  const uint16_t c = uint16_t(ch);
  return c < sizeof(f.own) && f.own[c] != 0 ? f.own[c] : uint32_t(f.advance);
}
TARN_GUEST_FUNCTION(FixedFontGlyphAdvance);
uint32_t FixedFontUsesSizeScaling(uint32_t font) { return GuestRef<FixedFont>(font).scaled; }
TARN_GUEST_FUNCTION(FixedFontUsesSizeScaling);

uint32_t FixedFontCreate(uint32_t advance, uint8_t line_height) {
  const uint32_t font = core::NewLockedZeroed(sizeof(FixedFont));
  const uint32_t table = core::NewLockedZeroed(sizeof(ui::ElementClassTable));
  if (font == 0 || table == 0) return 0;
  GuestRef<ui::ElementClassTable>(table).slots[ui::kFontSlotGlyphAdvance] = TARN_GUEST_ADDRESS(FixedFontGlyphAdvance);
  GuestRef<ui::ElementClassTable>(table).slots[ui::kFontSlotUsesSizeScaling] =
      TARN_GUEST_ADDRESS(FixedFontUsesSizeScaling);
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
