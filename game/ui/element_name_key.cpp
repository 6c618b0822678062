#include "game/ui/element_name_key.h"

#include <string>

#include "game/core/crc32_table.h"
#include "game/core/guest_ref.h"
#include "orvix/console/formatted_text.h"
#include "orvix/memory/byte_order.h"

namespace tarn::ui {

uint32_t ElementNameKey(std::string_view name) {
  if (name.empty()) return 0;
  // Filled once by the core's start-up, before any interface runs: no first-use build to race.
  const core::Crc32TableRecord& table = *core::g_crc32_table;
  uint32_t crc = 0xFFFFFFFF;
  for (const char c : name) crc = table.entry[(crc ^ uint8_t(c)) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void ElementNameCrc32(uint32_t out, uint32_t text) {
  core::GuestRef<orvix::be<uint32_t>>(out) = ElementNameKey(orvix::console::ReadGuestText(text).value_or(std::string()));
}

}  // namespace tarn::ui
