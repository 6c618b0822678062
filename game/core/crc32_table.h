// The standard reflected CRC-32 lookup table (polynomial 0x04C11DB7), filled once at core start-up
// for the resource file loader.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::core {

inline constexpr uint32_t kCrc32Polynomial = 0x04C11DB7;

struct Crc32TableRecord {
  orvix::be<uint32_t> entry[256];
};
static_assert(sizeof(Crc32TableRecord) == 1024);

extern bridge::PlacedGuestGlobal<Crc32TableRecord> g_crc32_table;  // Crc32Table

void Crc32TableInit();

}  // namespace tarn::core
