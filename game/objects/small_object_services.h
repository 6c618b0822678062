// Small services on game-layer records: the keyed byte values of a record and a game object's
// extension block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::objects {

using orvix::be;

// An element of a ByteKeyList (a core::PairVector16 of them).
struct ByteKeyEntry {
  uint8_t key;
  uint8_t padding1[3];
  be<uint32_t> value;
};
static_assert(offsetof(ByteKeyEntry, value) == 4 && sizeof(ByteKeyEntry) == 8);

// Where the owner record holds its ByteKeyList (the sound emitter's values).
inline constexpr uint32_t kByteKeyListOffset = 40;

// Stores value under key in the owner's list: in the first entry with that key, else appended
// (refused, logged, when the list cannot grow).
void SetByteKeyValue(uint32_t owner, uint8_t key, uint32_t value);

// Sets the object's state bit 0x10 and gives it a zeroed ObjectExtension when it has none. False
// (logged) when the heap has no room for one.
bool GameObjectEnsureExtension(uint32_t object);

}  // namespace tarn::objects
