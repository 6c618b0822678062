// Effect chains of the manager: a count byte and an array of heap copies of the caller's items
// (the first 8 bytes of each), built and released for API group A's chain entries.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

inline constexpr uint32_t kSoundEffectChainItemBytes = 8;

struct SoundEffectChainRecord {
  uint8_t count;  // 1 to 255
  uint8_t reserved[3];
  be<uint32_t> items;  // count addresses, each of an 8-byte item copy
};
static_assert(offsetof(SoundEffectChainRecord, items) == 4 && sizeof(SoundEffectChainRecord) == 8);

// Writes 0 to the word at out, then builds the chain of the low 8 bits of count items whose
// addresses the array at items holds: 0 with the record's address at out, or 0x80004005 (nothing
// kept) for no array, a count byte of 0, an item or the out word outside guest memory, or no room.
uint32_t SoundEffectChainBuild(uint32_t manager, uint32_t count, uint32_t items, uint32_t out);
// Frees the chain's item copies, its array and the record: 0, or 0x80004005 (nothing freed) for a
// record of 0, or one whose array word or count byte is 0.
uint32_t SoundEffectChainRelease(uint32_t manager, uint32_t record);

}  // namespace tarn::sound
