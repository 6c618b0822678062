#include "game/ui/element_font.h"

#include "game/core/guest_ref.h"
#include "game/core/least_form_calls.h"
#include "orvix/console/heaps.h"

namespace tarn::ui {

using core::GuestRef;

bridge::PlacedGuestGlobal<ElementClassTable> g_element_font_table{"ui.element_font_table"};

uint16_t CharMapLookup(uint32_t map, uint16_t code) {
  if (map == 0) return 0;
  const uint32_t page = GuestRef<orvix::be<uint32_t>>(map + 4 * (uint32_t(code) / kCharMapPageEntries));
  if (page == 0) return 0;
  return GuestRef<orvix::be<uint16_t>>(page + 2 * (uint32_t(code) % kCharMapPageEntries));
}

void ElementFontCtor(uint32_t font) {
  core::LeastFormCallRecord("ElementFontCtor", font);
  GuestRef<ElementFont>(font) = {};
  GuestRef<ElementFont>(font).class_table = g_element_font_table.address();
}

void ElementFontDtor(uint32_t font) {
  core::LeastFormCallRecord("ElementFontDtor", font);
  ElementFont& f = GuestRef<ElementFont>(font);
  f.class_table = g_element_font_table.address();
  if (f.data != 0) orvix::console::GuestFree(f.data);
  f.data = 0u;
}

}  // namespace tarn::ui
