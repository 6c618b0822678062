#include "game/core/crc32_table.h"

namespace tarn::core {
namespace {

uint32_t Reflect(uint32_t value, int bits) {
  uint32_t out = 0;
  for (int i = 0; i < bits; ++i) out |= ((value >> i) & 1u) << (bits - 1 - i);
  return out;
}

// Entry i: the reversed byte i in the top byte, eight most-significant-bit-first division steps,
// the result reversed.
uint32_t TableEntry(uint32_t i) {
  uint32_t r = Reflect(i, 8) << 24;
  for (int step = 0; step < 8; ++step) r = (r & 0x80000000u) ? (r << 1) ^ kCrc32Polynomial : r << 1;
  return Reflect(r, 32);
}

}  // namespace

bridge::PlacedGuestGlobal<Crc32TableRecord> g_crc32_table{"core.crc32_table"};

void Crc32TableInit() {
  for (uint32_t i = 0; i < 256; ++i) g_crc32_table->entry[i] = TableEntry(i);
}

}  // namespace tarn::core
